// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MarovaneProcessor;

// Paints the plug-in window of a processor into an image, as it looks at the
// given scale once its first poll has run. A view name first opens one of the
// window's questions, states or overlays:
// "delete-section", "delete-only-section", "rename-section", "take-over" (the
// take-over question), "follower" (the instance made a sync follower),
// "projects" (the project library), "projects-confirm" (its question before
// deleting the first project), "projects-error" (a save refused for its
// name), "mood" (the mood generator panel), "json" (the JSON preset overlay
// on the sections), "json-error" (the overlay refusing a palette with an
// item that has no progression), "chord-edit-rest" (the chord edit popover
// on the first rest),
// "chord-edit-roots" and "chord-edit-qualities" (the popover on the first
// chord outside the key and scale, its root or quality list open),
// "chord-edit-none" (the popover with no chord after "Remove all chords"),
// "progression-text" (the progression text panel). Returns an invalid image
// for an unknown view. Message thread only.
juce::Image renderEditorSnapshot (MarovaneProcessor& processor, double scale, const juce::String& view = {});

// The view names renderEditorSnapshot knows.
juce::StringArray editorSnapshotViews();

/* A diagnostic entry point of the plug-in module (the other one is in
   EditorInspection.h), used by the project's
   headless host (tools/host, --editor-shot and --editor-view) to look at the
   window without a DAW: it builds a processor from the given state chunk,
   waits for its first compile, paints its window at the scale with the view
   (UTF-8; null or empty for the plain window) and writes the picture as a PNG
   file. Runs the work on the module's own message thread. Returns 1 on
   success, 0 with a message in the error buffer otherwise. */
extern "C"
#if defined(_WIN32)
    __declspec(dllexport)
#else
    __attribute__ ((visibility ("default")))
#endif
        int marovaneRenderEditorView (const void* stateData, int stateSize, double scale, const char* viewUtf8,
                                      const char* pngPathUtf8, char* errorBuffer, int errorBufferSize);
