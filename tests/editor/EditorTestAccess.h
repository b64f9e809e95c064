// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/MarovaneEditor.h"

#include <map>
#include <vector>

// Reaches the window's children by their member names, and what the tests
// drive directly.
class EditorTestAccess
{
public:
    // Resolves a test's member name to the live child of the given editor; a name that is not a
    // key below stops at the jassert.
    static juce::Component& child (MarovaneEditor& e, const juce::String& name)
    {
        // The map is rebuilt on every call, so its addresses always belong to the editor passed
        // in. Array members give fixed names by index, for example syncButtons 0, 1 and 2 for Off,
        // Leader and Follower. Members held through pointers, the clip buttons and the scale reset
        // corner, contribute get().
        const std::map<juce::String, juce::Component*> children {
            { "makerLabel", &e.makerLabel },
            { "productLabel", &e.productLabel },
            { "helpButton", &e.helpButton },
            { "jsonButton", &e.jsonButton },
            { "projectsButton", &e.projectsButton },
            { "moodButton", &e.moodButton },
            { "keyLabel", &e.keyLabel },
            { "keyBox", &e.keyBox },
            { "scaleLabel", &e.scaleLabel },
            { "scaleBox", &e.scaleBox },
            { "bpmCaption", &e.bpmCaption },
            { "bpmLabel", &e.bpmLabel },
            { "syncLabel", &e.syncLabel },
            { "syncOff", &e.syncButtons[0] },
            { "syncLeader", &e.syncButtons[1] },
            { "syncFollower", &e.syncButtons[2] },
            { "sectionsLabel", &e.sectionsLabel },
            { "sectionHoverLabel", &e.sectionHoverLabel },
            { "sectionRow", &e.sectionRow },
            { "activeSectionLabel", &e.activeSectionLabel },
            { "outputsLabel", &e.outputsLabel },
            { "outputHintLabel", &e.outputHintLabel },
            { "pillAll", &e.outputPills[0] },
            { "pillBass", &e.outputPills[1] },
            { "pillBody", &e.outputPills[2] },
            { "pillShimmer", &e.outputPills[3] },
            { "progressionClipButton", e.progressionClipButton.get() },
            { "bassClip", e.layerClipButtons[0].get() },
            { "bodyClip", e.layerClipButtons[1].get() },
            { "shimmerClip", e.layerClipButtons[2].get() },
            { "roleTabBass", &e.roleTabBass },
            { "roleTabBody", &e.roleTabBody },
            { "roleTabShimmer", &e.roleTabShimmer },
            { "bodyOctaveLabel", &e.bodyOctaveLabel },
            { "bodyOctaveKnob", &e.bodyOctaveKnob },
            { "bodyVoicingLabel", &e.bodyVoicingLabel },
            { "bodyVoicingKnob", &e.bodyVoicingKnob },
            { "bodyVoicingBox", &e.bodyVoicingBox },
            { "shimmerVoicingLabel", &e.shimmerVoicingLabel },
            { "shimmerVoicingBox", &e.shimmerVoicingBox },
            { "bodyAddRootToggle", &e.bodyAddRootToggle },
            { "bodyAddFifthToggle", &e.bodyAddFifthToggle },
            { "bodyWithShimmerToggle", &e.bodyWithShimmerToggle },
            { "legatoToggle", &e.legatoToggle },
            { "bassOctaveBox", &e.bassOctaveBox },
            { "bassOctaveKnob", &e.bassOctaveKnob },
            { "shimmerOctaveBox", &e.shimmerOctaveBox },
            { "shimmerOctaveKnob", &e.shimmerOctaveKnob },
            { "pianoRollLabel", &e.pianoRollLabel },
            { "chordInfoLabel", &e.chordInfoLabel },
            { "pianoRollViewport", &e.pianoRollViewport },
            { "pianoRoll", &e.pianoRoll },
            { "hintLabel", &e.hintLabel },
            { "chordEditPopover", &e.chordEditPopover },
            { "moodPanel", &e.moodPanel },
            { "helpPanel", &e.helpPanel },
            { "modalScrim", &e.modalScrim },
            { "scaleResetCorner", e.scaleResetCorner.get() },
            { "bassAddOctaveToggle", &e.bassAddOctaveToggle },
            { "bassAddFifthToggle", &e.bassAddFifthToggle },
            { "bassOctaveLabel", &e.bassOctaveLabel },
            { "bodyOctaveBox", &e.bodyOctaveBox },
            { "shimmerOctaveLabel", &e.shimmerOctaveLabel },
            { "shimmerVoicingKnob", &e.shimmerVoicingKnob },
            { "shimmerOff", &e.shimmerModeButtons[0] },
            { "shimmerTop", &e.shimmerModeButtons[1] },
            { "shimmerColor", &e.shimmerModeButtons[2] },
            { "shimmerHalo", &e.shimmerModeButtons[3] },
            { "progressionEditor", &e.progressionEditor },
            { "progressionPanel", &e.progressionPanel },
            { "progressionCloseButton", &e.progressionCloseButton },
            { "confirmationDialog", &e.confirmationDialog },
            { "sectionRenameDialog", &e.sectionRenameDialog },
        };
        const auto found = children.find (name);
        jassert (found != children.end());
        // Returns a reference, so tests drive and inspect the real component, never a copy.
        return *found->second;
    }

    static juce::Rectangle<int> editHighlightArea (const MarovaneEditor& e) { return e.editHighlightArea; }
    // Exposes the editor's stored role tab index as the editor holds it.
    static int selectedRoleTab (const MarovaneEditor& e) { return e.selectedRoleTab; }

    template <typename T>
    static T& as (MarovaneEditor& e, const juce::String& name)
    {
        // Casting to a reference throws std::bad_cast when the named child is not a T, so a wrong
        // type fails loudly instead of yielding null.
        return dynamic_cast<T&> (child (e, name));
    }

    // Reads the shown label text, so tests compare exactly what the user sees on the hint line.
    static juce::String hint (MarovaneEditor& e) { return e.hintLabel.getText(); }
    // dontSendNotification empties the line without firing the label's listeners.
    static void clearHint (MarovaneEditor& e) { e.hintLabel.setText ({}, juce::dontSendNotification); }
    static juce::String outputHint (MarovaneEditor& e) { return e.outputHintLabel.getText(); }
    static ProgressionHistory& history (MarovaneEditor& e) { return e.history; }
    static SectionRowComponent& sectionRow (MarovaneEditor& e) { return e.sectionRow; }
    static ConfirmationDialog& confirmation (MarovaneEditor& e) { return e.confirmationDialog; }
    static SectionRenameDialog& renameDialog (MarovaneEditor& e) { return e.sectionRenameDialog; }
    static ChordEditDraft& chordDraft (MarovaneEditor& e) { return e.chordDraft; }
    // These accessors return references, so a test can change what the editor remembers and then
    // poll to watch its reaction.
    static MarovaneEditor::SeenProcessorValues& seen (MarovaneEditor& e) { return e.seenProcessorValues; }
    static std::uint64_t& lastImportCount (MarovaneEditor& e) { return e.lastImportCount; }
    static bool& restoringHistory (MarovaneEditor& e) { return e.restoringHistory; }
    // True between asking the take-over question and answering it.
    static bool takeOverPromptPending (const MarovaneEditor& e) { return e.takeOverPromptPending; }
    // Takes a timer id such as MarovaneEditor::pollTimer.
    static bool isTimerRunning (MarovaneEditor& e, int id) { return e.isTimerRunning (id); }

    // Output pills, shimmer modes and MIDI clips.
    static juce::Component& clipButton (MarovaneEditor& e, int layer)
    {
        // Layer 0 is the progression's clip; layers 1 to 3 index layerClipButtons one lower, so
        // layer 2 gives index 1, the body clip. The index is not range-checked.
        return layer == 0 ? *e.progressionClipButton : *e.layerClipButtons[(size_t) layer - 1];
    }
    // Index 0 is All, then Bass, Body and Shimmer, matching the pill names in the map; it is not
    // range-checked.
    static juce::TextButton& outputPill (MarovaneEditor& e, int index) { return e.outputPills[(size_t) index]; }
    // Index 0 is Off, then Top, Color and Halo.
    static juce::TextButton& shimmerModeButton (MarovaneEditor& e, int index) { return e.shimmerModeButtons[(size_t) index]; }
    static bool dragInProgress (const MarovaneEditor& e) { return e.dragInProgress; }
    static int pianoRollLayerMode (const MarovaneEditor& e) { return e.pianoRoll.getOutputLayerMode(); }
    static void recordExternalDrags (MarovaneEditor& e, std::vector<juce::File>& drags)
    {
        // The lambda keeps a reference to the caller's vector, which must outlive every drag the
        // editor starts. Files are recorded in call order instead of starting a real drag.
        e.startExternalClipDrag = [&drags] (const juce::File& file, juce::Component&) { drags.push_back (file); };
    }

    // The help panel and the kit's dialogs.
    static HelpComponent& helpPanel (MarovaneEditor& e) { return e.helpPanel; }
    // Dereferences the held dialog, so it must exist when this is called.
    static tulvex::SupportDialog& supportDialog (MarovaneEditor& e) { return *e.supportDialog; }
    // Likewise dereferences the held welcome dialog, which must exist.
    static tulvex::WelcomeDialog& welcomeDialog (MarovaneEditor& e) { return *e.welcomeDialog; }

    // The project library.
    static ProjectLibraryOverlay& projectLibrary (MarovaneEditor& e) { return e.projectLibrary; }
    // Returns a reference into the editor, valid only while that editor lives.
    static const juce::File& currentProjectFile (const MarovaneEditor& e) { return e.currentProjectFile; }
    static const juce::String& currentProjectHash (const MarovaneEditor& e) { return e.currentProjectHash; }
    static void saveProjectChecked (MarovaneEditor& e, const juce::File& target, const juce::var& project,
                                    const juce::String& name, bool existed)
    {
        // Passes an empty value for the fourth argument; tests supply only target, project, name
        // and whether the file existed.
        e.saveProjectChecked (target, project, name, {}, existed);
    }
    static void saveProjectRequested (MarovaneEditor& e, const juce::String& name, const juce::String& description)
    {
        e.saveProjectRequested (name, description);
    }
    static void loadProject (MarovaneEditor& e, const juce::File& file) { e.loadProject (file); }
    static void deleteProject (MarovaneEditor& e, const juce::File& file) { e.deleteProject (file); }
};
