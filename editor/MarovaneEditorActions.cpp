// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's controls and children do when they are used.
//
// The window is built and wired completely; the actions of chord editing,
// section management, the arrangement controls, the overlays and the kit
// dialogs are not implemented yet, and their handlers below do nothing. A
// handler that does nothing leaves the processor untouched.
#include "MarovaneEditor.h"

#include "processor/MarovaneProcessor.h"

//==============================================================================
// Listener overrides.
void MarovaneEditor::mouseEnter (const juce::MouseEvent&) {}
void MarovaneEditor::mouseExit (const juce::MouseEvent&) {}
bool MarovaneEditor::keyPressed (const juce::KeyPress&) { return false; }
void MarovaneEditor::buttonClicked (juce::Button* button)
{
    if (button == &projectsButton)
        return openProjectLibrary();
    for (size_t i = 0; i < outputPills.size(); ++i)
        if (button == &outputPills[i])
            return i == 0 ? setOutputLayerMode (0) : toggleOutputLayer ((int) i);
    for (size_t i = 0; i < shimmerModeButtons.size(); ++i)
        if (button == &shimmerModeButtons[i])
            return setShimmerMode ((int) i);
}
void MarovaneEditor::textEditorTextChanged (juce::TextEditor&) {}
void MarovaneEditor::textEditorReturnKeyPressed (juce::TextEditor&) {}
void MarovaneEditor::comboBoxChanged (juce::ComboBox*) {}
void MarovaneEditor::sliderValueChanged (juce::Slider*) {}
void MarovaneEditor::sliderDragEnded (juce::Slider*) {}

//==============================================================================
// Section row.
void MarovaneEditor::selectSectionFromRow (int index)
{
    if (isSyncFollower())
        return;
    const auto sections = processor.getSections();
    if (index < 0 || index >= (int) sections.size())
        return;
    processor.setSelectedSectionViewIndex (index);
    processor.applySection (sections[(size_t) index]);
    refreshFromProcessor (true);
}

void MarovaneEditor::storeReorderedSections()
{
    if (isSyncFollower())
        return;
    processor.setSections (sectionRow.sections, true);
    processor.setSelectedSectionViewIndex (sectionRow.activeIndex);
    refreshSectionRow();
}

void MarovaneEditor::addEmptySection() {}
void MarovaneEditor::showSectionContextMenu (int, juce::Component*, juce::Point<int>) {}
void MarovaneEditor::renameSection (int, const juce::String&) {}

//==============================================================================
// Chord pointer actions and chord-edit drafts.
void MarovaneEditor::beginChordPress (int, juce::Component*, juce::Point<int>) {}
void MarovaneEditor::trackChordPress (int, juce::Component*, juce::Point<int>) {}

void MarovaneEditor::endChordPress (int, juce::Component*, juce::Point<int>)
{
    // Whatever started sounding under a press ends with its release.
    processor.stopPreview();
}

void MarovaneEditor::updateChordHover (int index)
{
    if (pianoRoll.hoveredIndex == index)
        return;
    pianoRoll.hoveredIndex = index;
    pianoRoll.repaint();
}

void MarovaneEditor::showChordContextMenu (int, juce::Component*, juce::Point<int>) {}
void MarovaneEditor::addChordAtEnd() {}
void MarovaneEditor::applyChordDraftFromPopover() {}
void MarovaneEditor::cancelChordDraftFromPopover() {}
void MarovaneEditor::showDraftEdit (int, const juce::String&) {}
void MarovaneEditor::undoOrRedoDraft (bool) {}

//==============================================================================
// Arrangement knobs, mood panel, overlays, help and kit dialogs.
void MarovaneEditor::showKnobQuickChoices (ArrangementKnob&, juce::ComboBox&) {}
void MarovaneEditor::applyMoodSections (const SectionList&) {}
void MarovaneEditor::storeMoodSettings() {}
void MarovaneEditor::applyJsonPreset (const ChordPreset&) {}
void MarovaneEditor::importSectionPalette (const std::vector<ChordPreset>&) {}
void MarovaneEditor::setUsageDataEnabled (bool) {}
void MarovaneEditor::contactSupport() {}
