// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/MarovaneEditor.h"

#include <map>

// Reaches the window's children by their member names, for the layout tests.
class EditorTestAccess
{
public:
    static juce::Component& child (MarovaneEditor& e, const juce::String& name)
    {
        const std::map<juce::String, juce::Component*> children {
            { "makerLabel", &e.makerLabel },          { "productLabel", &e.productLabel },
            { "helpButton", &e.helpButton },          { "jsonButton", &e.jsonButton },
            { "projectsButton", &e.projectsButton },  { "moodButton", &e.moodButton },
            { "keyLabel", &e.keyLabel },              { "keyBox", &e.keyBox },
            { "scaleLabel", &e.scaleLabel },          { "scaleBox", &e.scaleBox },
            { "bpmCaption", &e.bpmCaption },          { "bpmLabel", &e.bpmLabel },
            { "syncLabel", &e.syncLabel },            { "syncOff", &e.syncButtons[0] },
            { "syncLeader", &e.syncButtons[1] },      { "syncFollower", &e.syncButtons[2] },
            { "sectionsLabel", &e.sectionsLabel },    { "sectionHoverLabel", &e.sectionHoverLabel },
            { "sectionRow", &e.sectionRow },          { "activeSectionLabel", &e.activeSectionLabel },
            { "outputsLabel", &e.outputsLabel },      { "outputHintLabel", &e.outputHintLabel },
            { "pillAll", &e.outputPills[0] },         { "pillBass", &e.outputPills[1] },
            { "pillBody", &e.outputPills[2] },        { "pillShimmer", &e.outputPills[3] },
            { "progressionClipButton", e.progressionClipButton.get() },
            { "bassClip", e.layerClipButtons[0].get() }, { "bodyClip", e.layerClipButtons[1].get() },
            { "shimmerClip", e.layerClipButtons[2].get() },
            { "roleTabBass", &e.roleTabBass },        { "roleTabBody", &e.roleTabBody },
            { "roleTabShimmer", &e.roleTabShimmer },
            { "bodyOctaveLabel", &e.bodyOctaveLabel }, { "bodyOctaveKnob", &e.bodyOctaveKnob },
            { "bodyVoicingLabel", &e.bodyVoicingLabel }, { "bodyVoicingKnob", &e.bodyVoicingKnob },
            { "bodyVoicingBox", &e.bodyVoicingBox },  { "shimmerVoicingLabel", &e.shimmerVoicingLabel },
            { "shimmerVoicingBox", &e.shimmerVoicingBox },
            { "bodyAddRootToggle", &e.bodyAddRootToggle }, { "bodyAddFifthToggle", &e.bodyAddFifthToggle },
            { "bodyWithShimmerToggle", &e.bodyWithShimmerToggle }, { "legatoToggle", &e.legatoToggle },
            { "bassOctaveBox", &e.bassOctaveBox },    { "bassOctaveKnob", &e.bassOctaveKnob },
            { "shimmerOctaveBox", &e.shimmerOctaveBox }, { "shimmerOctaveKnob", &e.shimmerOctaveKnob },
            { "pianoRollLabel", &e.pianoRollLabel },  { "chordInfoLabel", &e.chordInfoLabel },
            { "pianoRollViewport", &e.pianoRollViewport }, { "pianoRoll", &e.pianoRoll },
            { "hintLabel", &e.hintLabel },            { "chordEditPopover", &e.chordEditPopover },
            { "moodPanel", &e.moodPanel },            { "helpPanel", &e.helpPanel },
            { "modalScrim", &e.modalScrim },          { "scaleResetCorner", e.scaleResetCorner.get() },
        };
        const auto found = children.find (name);
        jassert (found != children.end());
        return *found->second;
    }

    static juce::Rectangle<int> editHighlightArea (const MarovaneEditor& e) { return e.editHighlightArea; }
    static int selectedRoleTab (const MarovaneEditor& e) { return e.selectedRoleTab; }
};
