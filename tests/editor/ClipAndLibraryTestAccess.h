// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/MarovaneEditor.h"

// Reaches what the output, clip and project-library tests drive directly.
class ClipAndLibraryTestAccess
{
public:
    // Layer 0 is the progression's own clip button; layers from 1 up index layerClipButtons from
    // zero, so layer 2 reaches layerClipButtons[1]. The layer must match an existing button.
    static juce::Component& clipButton (MarovaneEditor& e, int layer)
    {
        return layer == 0 ? *e.progressionClipButton : *e.layerClipButtons[(size_t) layer - 1];
    }
    // The index must lie within the editor's pills; the same holds for shimmerModeButton.
    static juce::TextButton& outputPill (MarovaneEditor& e, int index) { return e.outputPills[(size_t) index]; }
    static juce::TextButton& shimmerModeButton (MarovaneEditor& e, int index) { return e.shimmerModeButtons[(size_t) index]; }
    static ConfirmationDialog& confirmationDialog (MarovaneEditor& e) { return e.confirmationDialog; }
    static ProjectLibraryOverlay& projectLibrary (MarovaneEditor& e) { return e.projectLibrary; }
    static const juce::File& currentProjectFile (const MarovaneEditor& e) { return e.currentProjectFile; }
    static const juce::String& currentProjectHash (const MarovaneEditor& e) { return e.currentProjectHash; }
    static bool dragInProgress (const MarovaneEditor& e) { return e.dragInProgress; }
    static int pianoRollLayerMode (const MarovaneEditor& e) { return e.pianoRoll.getOutputLayerMode(); }

    // Replaces the editor's drag start so each clip drag only appends its file to drags; the
    // lambda holds drags by reference, so the vector must outlive any drag the editor starts.
    static void recordExternalDrags (MarovaneEditor& e, std::vector<juce::File>& drags)
    {
        e.startExternalClipDrag = [&drags] (const juce::File& file, juce::Component&) { drags.push_back (file); };
    }

    // The reference points into the editor's history and stays usable only while the editor lives.
    static const HistorySnapshot& historyBaseline (const MarovaneEditor& e) { return e.history.getBaseline(); }
    // Forwards with a default-constructed fourth argument, so tests give only target, project,
    // name and whether the file existed.
    static void saveProjectChecked (MarovaneEditor& e, const juce::File& target, const juce::var& project,
                                    const juce::String& name, bool existed)
    {
        e.saveProjectChecked (target, project, name, {}, existed);
    }

    static void deleteProject (MarovaneEditor& e, const juce::File& file) { e.deleteProject (file); }
    static void loadProject (MarovaneEditor& e, const juce::File& file) { e.loadProject (file); }
    static void saveProjectRequested (MarovaneEditor& e, const juce::String& name, const juce::String& description)
    {
        e.saveProjectRequested (name, description);
    }
};
