// SPDX-License-Identifier: GPL-3.0-or-later
// The channel-1 output mix (the output pills), the shimmer modes and MIDI
// clip export: drag a clip button out, or right-click it to copy the clip to
// the clipboard or save it.
#include "MarovaneEditor.h"

#include "OutputLayerControls.h"
#include "kit/files/LinkedFile.h"
#include "processor/MarovaneProcessor.h"

namespace
{
// Said on the hint line whenever a clip could not be written: for Save to
// Disk, its file; for Copy and a drag, the clip itself. A clip action that
// works takes the message away.
const juce::String clipNotSavedMessage ("Could not save MIDI clip");
const juce::String clipNotCopiedMessage ("Could not copy MIDI clip");
const juce::String clipNotDraggedMessage ("Could not drag MIDI clip");

bool isClipFailure (const juce::String& text)
{
    return text == clipNotSavedMessage || text == clipNotCopiedMessage || text == clipNotDraggedMessage;
}
} // namespace

void MarovaneEditor::clipActionWorked()
{
    if (isClipFailure (hintLabel.getText()))
        hintLabel.setText ({}, juce::dontSendNotification);
}

//==============================================================================
void MarovaneEditor::setOutputLayerMode (int mode)
{
    mode = OutputLayers::effectiveMode (mode, hasShimmerNotes());
    processor.setOutputLayerMode (mode);
    refreshPianoRollLayerMode();
    refreshOutputControls (mode, true);
}

void MarovaneEditor::toggleOutputLayer (int layer)
{
    const auto shimmerNotes = hasShimmerNotes();
    if (layer == 3 && ! shimmerNotes)
    {
        processor.setOutputLayerMode (0);
        refreshPianoRollLayerMode();
        refreshOutputControls (0, true);
        return;
    }

    // A press acts on the pills as they show: a stored mix that sounds as
    // All (its Shimmer has no notes) toggles from All.
    const auto shown = OutputLayers::effectiveMode (processor.getOutputLayerMode(), shimmerNotes);
    setOutputLayerMode (OutputLayers::toggledMode (shown, layer));
}

void MarovaneEditor::setShimmerMode (int mode)
{
    if (isSyncFollower())
        return;

    editShownSection ([mode] (SectionData& s) {
        s.arrangeShimmerTopNoteEnabled = mode == 1 || mode == 3;
        s.arrangeShimmerColorNotesEnabled = mode == 2 || mode == 3;
    });
    refreshShimmerAndClipControls();
}

//==============================================================================
// 0 for the whole arrangement, 1..3 for a layer, -1 for anything that is not
// a clip button.
int MarovaneEditor::midiClipLayer (const juce::Component* source) const
{
    if (source == nullptr)
        return -1;
    if (source == progressionClipButton.get())
        return 0;
    for (size_t i = 0; i < layerClipButtons.size(); ++i)
        if (source == layerClipButtons[i].get())
            return (int) i + 1;
    return -1;
}

juce::File MarovaneEditor::createMidiClipFile (juce::Component* source)
{
    const auto layer = midiClipLayer (source);
    if (layer < 0)
        return {};

    const auto folder = processor.makeMidiClipFolder();
    if (folder == juce::File())
        return {};

    if (layer == 0)
    {
        // The clip carries every layer on channel 1, and so does the live
        // output from now on.
        setOutputLayerMode (0);
        return processor.writeProgressionMidiFile (folder);
    }
    return processor.writeLayerMidiFile (folder, layer);
}

void MarovaneEditor::mouseDown (const juce::MouseEvent& e)
{
    // A new press means the previous one was released, whatever became of
    // the mouse-up while an external drag ran.
    dragInProgress = false;

    auto* source = e.originalComponent;
    if (midiClipLayer (source) >= 0 && source->isEnabled() && e.mods.isRightButtonDown())
        showMidiClipMenu (source);
}

void MarovaneEditor::mouseDrag (const juce::MouseEvent& e)
{
    auto* source = e.originalComponent;
    if (midiClipLayer (source) < 0 || ! source->isEnabled() || ! e.mods.isLeftButtonDown() || dragInProgress)
        return;

    // One clip per press: the guard holds until the button is released,
    // because on Linux the external drag runs after this call has returned
    // and the mouse keeps sending drag events meanwhile.
    dragInProgress = true;
    const auto file = createMidiClipFile (source);
    if (! file.existsAsFile())
    {
        showHintMessage (clipNotDraggedMessage);
        return;
    }

    clipActionWorked();
    if (startExternalClipDrag)
        startExternalClipDrag (file, *source);
    else
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, source, nullptr);
}

void MarovaneEditor::mouseUp (const juce::MouseEvent&)
{
    dragInProgress = false;
}

void MarovaneEditor::showMidiClipMenu (juce::Component* source)
{
    if (midiClipLayer (source) < 0)
        return;

    juce::PopupMenu menu;
    menu.addItem (1, "Copy");
    menu.addItem (2, "Save to Disk");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (source),
                        [editor = juce::Component::SafePointer<MarovaneEditor> (this),
                         button = juce::Component::SafePointer<juce::Component> (source)] (int result) {
                            if (editor == nullptr || button == nullptr || result == 0)
                                return;
                            editor->runMidiClipMenuItem (result, button.getComponent());
                        });
}

void MarovaneEditor::runMidiClipMenuItem (int item, juce::Component* source)
{
    static const char* const roles[] = { "All", "Bass", "Body", "Shimmer" };
    const auto layer = midiClipLayer (source);
    if (layer < 0)
        return;

    const auto clip = createMidiClipFile (source);
    if (! clip.existsAsFile())
    {
        // The clip could not even be written into the temporary folder. What
        // the clipboard held (maybe a link to this clip's file, which still
        // holds an older clip) would paste something that was not copied.
        if (item == 1)
        {
            clipboardFileDrop.clear();
            showHintMessage (clipNotCopiedMessage);
        }
        else if (item == 2)
            showHintMessage (clipNotSavedMessage);
        return;
    }

    if (item == 1)
    {
        clipboardFileDrop.copyFile (clip);
        clipActionWorked();
    }
    else if (item == 2)
        saveMidiClip (clip, roles[layer]);
}

void MarovaneEditor::saveMidiClip (const juce::File& clip, const juce::String& role)
{
    juce::MemoryBlock bytes;
    if (! clip.loadFileAsData (bytes) || bytes.isEmpty())
    {
        showHintMessage (clipNotSavedMessage);
        return;
    }

    const auto start = midiClipSaveStart (clip.getFileName());
    midiClipChooser = std::make_unique<juce::FileChooser> ("Save " + role + " MIDI clip", start, "*.mid", true, false, this);

    const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting;
    midiClipChooser->launchAsync (chooserFlags, [editor = juce::Component::SafePointer<MarovaneEditor> (this), bytes] (const juce::FileChooser& chooser) {
        if (editor == nullptr)
            return;
        const auto chosen = chooser.getResult();
        if (chosen == juce::File())
            return;
        editor->writeSavedMidiClip (bytes, chosen);
    });
}

void MarovaneEditor::writeSavedMidiClip (const juce::MemoryBlock& bytes, const juce::File& chosen)
{
    const auto target = chosen.withFileExtension (".mid");

    // The chooser has closed by now, so the hint line is where a failed write
    // (a folder without write permission, a full disk) is said; a later save
    // that works takes the message away.
    auto write = [this, bytes, target] {
        if (tulvex::LinkedFile::write (target, bytes.getData(), bytes.getSize()).failed())
            showHintMessage (clipNotSavedMessage);
        else
            clipActionWorked();
    };

    // The file chooser asked about the name that was chosen; a clip saved
    // under another extension would replace a different file without a word.
    if (target != chosen && target.exists())
    {
        confirmationDialog.ask ("Replace File", "\"" + target.getFileName() + "\" already exists. Do you want to replace it?",
                                "Replace", std::move (write));
        updateLayout();
        return;
    }

    write();
}
