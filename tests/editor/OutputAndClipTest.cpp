// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorFixture.h"
#include "MouseEvents.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/VirtualDisplay.h"
#include "editor/OutputLayerControls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
using Access = EditorTestAccess;

enum Mode
{
    All,
    Bass,
    Body,
    Shimmer,
    BassBody,
    BassShimmer,
    BodyShimmer
};

struct OutputFixture : EditorFixture
{
    // Four chords whose Shimmer layer is empty unless a shimmer mode is on.
    void compile (bool topNote, bool colorNotes, const juce::String& progression = "Cmaj9 Am7 D7 G13")
    {
        processor->setProgression (progression);
        processor->setArrangeShimmerTopNoteEnabled (topNote);
        processor->setArrangeShimmerColorNotesEnabled (colorNotes);
        ASSERT_TRUE (waitForCompile());
    }

    // Which pills are lit, as the mode they spell ("All" alone, or the layers).
    std::array<bool, 4> litPills()
    {
        return { Access::outputPill (*editor, 0).getToggleState(), Access::outputPill (*editor, 1).getToggleState(),
                 Access::outputPill (*editor, 2).getToggleState(), Access::outputPill (*editor, 3).getToggleState() };
    }

    // The Bass clip of four chords, as Save to Disk holds it when the chooser
    // returns, and an empty folder to save it in.
    juce::MemoryBlock clipToSave()
    {
        compile (true, true);
        open();
        juce::MemoryBlock bytes;
        EXPECT_TRUE (editor->createMidiClipFile (&Access::clipButton (*editor, 1)).loadFileAsData (bytes));
        EXPECT_TRUE (saveFolder.createDirectory());
        return bytes;
    }

    const juce::TemporaryFile scratch;
    const juce::File saveFolder = scratch.getFile();
    ~OutputFixture() override { saveFolder.deleteRecursively(); }

    static std::array<bool, 4> pillsOf (int mode)
    {
        return { mode == All, OutputLayers::containsLayer (mode, 1) && mode != All,
                 OutputLayers::containsLayer (mode, 2) && mode != All, OutputLayers::containsLayer (mode, 3) && mode != All };
    }
};

// What a standard reader finds in a clip file.
struct ReadClip
{
    bool valid = false;
    int type = -1;
    int ticksPerQuarter = 0;
    int tracks = 0;
    std::set<int> channels;
    int noteOns = 0;
};

ReadClip readClip (const juce::File& file)
{
    ReadClip clip;
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in, true, &clip.type))
        return clip;

    clip.valid = true;
    clip.ticksPerQuarter = midi.getTimeFormat();
    clip.tracks = midi.getNumTracks();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (event->message.isNoteOn())
            {
                ++clip.noteOns;
                clip.channels.insert (event->message.getChannel());
            }
    return clip;
}
} // namespace

//==============================================================================
TEST_F (OutputFixture, EveryCellOfThePillToggleTable)
{
    compile (true, true);
    open();
    ASSERT_TRUE (editor->hasShimmerNotes());

    // Rows: the current mode; columns: pressing Bass, Body, Shimmer.
    const int table[7][3] = {
        /* All */ { Bass, Body, Shimmer },
        /* Bass */ { All, BassBody, BassShimmer },
        /* Body */ { BassBody, All, BodyShimmer },
        /* Shimmer */ { BassShimmer, BodyShimmer, All },
        /* Bass + Body */ { Body, Bass, All },
        /* Bass + Shim. */ { Shimmer, All, Bass },
        /* Body + Shim. */ { All, Shimmer, Body },
    };

    for (int current = 0; current < 7; ++current)
        for (int layer = 1; layer <= 3; ++layer)
        {
            SCOPED_TRACE ("mode " + juce::String (current) + ", layer " + juce::String (layer));
            processor->setOutputLayerMode (current);
            editor->toggleOutputLayer (layer);
            const auto expected = table[current][layer - 1];
            EXPECT_EQ (processor->getOutputLayerMode(), expected);
            EXPECT_EQ (litPills(), pillsOf (expected));
            EXPECT_EQ (Access::pianoRollLayerMode (*editor), expected);
        }

    processor->setOutputLayerMode (BodyShimmer);
    editor->setOutputLayerMode (All);
    EXPECT_EQ (processor->getOutputLayerMode(), All);
    EXPECT_EQ (litPills(), pillsOf (All));
}

TEST_F (OutputFixture, PillAndShimmerModeClicksReachTheirActions)
{
    compile (false, false);
    open();

    processor->setOutputLayerMode (All);
    editor->buttonClicked (&Access::outputPill (*editor, 2));
    EXPECT_EQ (processor->getOutputLayerMode(), Body);
    editor->buttonClicked (&Access::outputPill (*editor, 1));
    EXPECT_EQ (processor->getOutputLayerMode(), BassBody);
    editor->buttonClicked (&Access::outputPill (*editor, 0));
    EXPECT_EQ (processor->getOutputLayerMode(), All);

    // Shimmer modes: Off, Top, Color, Halo as the two arrangement flags.
    const std::pair<bool, bool> flags[] = { { false, false }, { true, false }, { false, true }, { true, true } };
    for (int mode : { 3, 1, 2, 0, 3 })
    {
        editor->buttonClicked (&Access::shimmerModeButton (*editor, mode));
        EXPECT_EQ (processor->getArrangeShimmerTopNoteEnabled(), flags[mode].first) << mode;
        EXPECT_EQ (processor->getArrangeShimmerColorNotesEnabled(), flags[mode].second) << mode;
        for (int button = 0; button < 4; ++button)
            EXPECT_EQ (Access::shimmerModeButton (*editor, button).getToggleState(), button == mode) << mode;
    }
}

TEST_F (OutputFixture, WithoutShimmerNotesShimmerModesPlayAsAll)
{
    compile (false, false);
    open();
    ASSERT_FALSE (editor->hasShimmerNotes());

    auto& shimmerPill = Access::outputPill (*editor, 3);
    auto& shimmerClip = Access::clipButton (*editor, 3);
    EXPECT_FALSE (shimmerPill.isEnabled());
    EXPECT_NEAR (shimmerPill.getAlpha(), 0.45f, 0.01f);
    EXPECT_FALSE (shimmerClip.isEnabled());
    EXPECT_NEAR (shimmerClip.getAlpha(), 0.3f, 0.01f);
    for (int layer = 0; layer < 3; ++layer)
        EXPECT_TRUE (Access::clipButton (*editor, layer).isEnabled()) << layer;

    // Every mode with Shimmer in it is stored as All when chosen...
    for (int mode : { Shimmer, BassShimmer, BodyShimmer })
    {
        processor->setOutputLayerMode (Bass);
        editor->setOutputLayerMode (mode);
        EXPECT_EQ (processor->getOutputLayerMode(), All) << mode;
    }
    processor->setOutputLayerMode (Body);
    editor->toggleOutputLayer (3);
    EXPECT_EQ (processor->getOutputLayerMode(), All);
    editor->setOutputLayerMode (BassBody);
    EXPECT_EQ (processor->getOutputLayerMode(), BassBody);

    // ... while a stored one (from the host, say) is left as it is: the
    // pills and the roll show All, which is what channel 1 plays.
    processor->setOutputLayerMode (BodyShimmer);
    editor->timerCallback (MarovaneEditor::pollTimer);
    EXPECT_EQ (processor->getOutputLayerMode(), BodyShimmer);
    EXPECT_EQ (litPills(), pillsOf (All));
    EXPECT_EQ (Access::pianoRollLayerMode (*editor), All);

    // A press acts on the pills as they show: from All, Bass alone.
    editor->toggleOutputLayer (1);
    EXPECT_EQ (processor->getOutputLayerMode(), Bass);
    processor->setOutputLayerMode (BodyShimmer);
    editor->timerCallback (MarovaneEditor::pollTimer);

    // Once the compile has Shimmer notes, Shimmer is there to choose.
    editor->setShimmerMode (1);
    ASSERT_TRUE (waitForCompile());
    editor->timerCallback (MarovaneEditor::pollTimer);
    ASSERT_TRUE (editor->hasShimmerNotes());
    EXPECT_TRUE (shimmerPill.isEnabled());
    EXPECT_FLOAT_EQ (shimmerPill.getAlpha(), 1.0f);
    EXPECT_TRUE (shimmerClip.isEnabled());
    EXPECT_EQ (litPills(), pillsOf (BodyShimmer));
    editor->toggleOutputLayer (3);
    EXPECT_EQ (processor->getOutputLayerMode(), Body);
}

// The host's "Output Layer" set to a mix with Shimmer on a section without
// Shimmer notes: the open window shows the mix as it sounds (All) and leaves
// the parameter as the host set it, however many ticks pass; the Shimmer
// comes back into the mix with its notes.
TEST_F (OutputFixture, TheWindowLeavesAHostsShimmerMixAsItWasSet)
{
    compile (false, false);
    open();

    for (const auto mode : { Shimmer, BassShimmer })
    {
        setHostParameter ("outputLayerMode", (float) mode / 6.0f);
        for (int tick = 0; tick < 90; ++tick) // 3 s of the 33 ms poll
            poll();
        EXPECT_EQ (parameter ("outputLayerMode").convertFrom0to1 (parameter ("outputLayerMode").getValue()), (float) mode);
        EXPECT_EQ (processor->getOutputLayerMode(), mode);
        EXPECT_EQ (litPills(), pillsOf (All)) << mode;
        EXPECT_EQ (Access::pianoRollLayerMode (*editor), All) << mode;
    }

    editor->setShimmerMode (1);
    ASSERT_TRUE (waitForCompile());
    poll();
    EXPECT_EQ (processor->getOutputLayerMode(), BassShimmer);
    EXPECT_EQ (litPills(), pillsOf (BassShimmer));
    EXPECT_EQ (Access::pianoRollLayerMode (*editor), BassShimmer);

    // Switching the Shimmer off again is no choice of mix either.
    editor->setShimmerMode (0);
    ASSERT_TRUE (waitForCompile());
    poll();
    EXPECT_EQ (processor->getOutputLayerMode(), BassShimmer);
    EXPECT_EQ (litPills(), pillsOf (All));
}

TEST_F (OutputFixture, NothingPlayableLeavesNoClipToTake)
{
    compile (true, true, "R R");
    open();
    for (int layer = 0; layer < 4; ++layer)
    {
        EXPECT_FALSE (Access::clipButton (*editor, layer).isEnabled()) << layer;
        EXPECT_NEAR (Access::clipButton (*editor, layer).getAlpha(), 0.3f, 0.01f) << layer;
    }
}

TEST_F (OutputFixture, AFollowerKeepsThePillsButNotTheClipsOrShimmerModes)
{
    compile (true, true);
    open();
    ASSERT_TRUE (processor->setSyncMode (2));
    editor->timerCallback (MarovaneEditor::pollTimer);

    for (int layer = 0; layer < 4; ++layer)
        EXPECT_FALSE (Access::clipButton (*editor, layer).isEnabled()) << layer;
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_FALSE (Access::shimmerModeButton (*editor, mode).isEnabled()) << mode;
    for (int pill = 0; pill < 4; ++pill)
        EXPECT_TRUE (Access::outputPill (*editor, pill).isEnabled()) << pill;

    editor->setShimmerMode (0);
    EXPECT_TRUE (processor->getArrangeShimmerTopNoteEnabled());
    editor->toggleOutputLayer (1);
    EXPECT_EQ (processor->getOutputLayerMode(), Bass);

    // A disabled clip button starts no drag.
    std::vector<juce::File> drags;
    Access::recordExternalDrags (*editor, drags);
    auto& clip = Access::clipButton (*editor, 1);
    editor->mouseDrag (mouseEventAt (clip, { 5, 5 }));
    EXPECT_TRUE (drags.empty());
    processor->setSyncMode (0);
}

//==============================================================================
TEST_F (OutputFixture, EachClipIsWrittenIntoTheUsersOwnFolderOnItsChannels)
{
    compile (true, true);
    open();
    processor->setOutputLayerMode (Bass);

    // The instance's own folder inside the user's.
    const auto folder = processor->makeMidiClipFolder();
    ASSERT_TRUE (folder.isDirectory());
    const auto usersFolder = folder.getParentDirectory();
    EXPECT_EQ (usersFolder.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
#if ! JUCE_WINDOWS
    EXPECT_EQ (usersFolder.getFileName(), "marovane-" + juce::String ((int) geteuid()));
#endif

    const struct
    {
        const char* fileName;
        std::set<int> channels;
    } clips[] = { { "progression.mid", { 1, 2, 3, 4 } }, { "bass.mid", { 2 } }, { "body.mid", { 3 } }, { "shimmer.mid", { 4 } } };

    for (int layer = 0; layer < 4; ++layer)
    {
        SCOPED_TRACE (clips[layer].fileName);
        const auto file = editor->createMidiClipFile (&Access::clipButton (*editor, layer));
        EXPECT_EQ (file, folder.getChildFile (clips[layer].fileName));
        const auto read = readClip (file);
        ASSERT_TRUE (read.valid);
        EXPECT_EQ (read.type, 1);
        EXPECT_EQ (read.ticksPerQuarter, 128);
        EXPECT_EQ (read.tracks, 1);
        EXPECT_EQ (read.channels, clips[layer].channels);
        EXPECT_GT (read.noteOns, 0);
    }

    // The "All" clip switched the live output to All on its way.
    EXPECT_EQ (processor->getOutputLayerMode(), All);
    EXPECT_EQ (litPills(), pillsOf (All));

    // Anything that is not a clip button writes nothing.
    EXPECT_EQ (editor->createMidiClipFile (&Access::outputPill (*editor, 0)), juce::File());
    EXPECT_EQ (editor->createMidiClipFile (nullptr), juce::File());
}

TEST_F (OutputFixture, ADragStartsOneExternalDragPerPress)
{
    compile (true, true);
    open();
    std::vector<juce::File> drags;
    Access::recordExternalDrags (*editor, drags);
    auto& bodyClip = Access::clipButton (*editor, 2);

    editor->mouseDown (mouseEventAt (bodyClip, { 4, 4 }));
    for (int x = 5; x < 12; ++x)
        editor->mouseDrag (mouseEventAt (bodyClip, { x, 4 }));
    ASSERT_EQ (drags.size(), 1u);
    EXPECT_EQ (drags[0].getFileName(), "body.mid");
    EXPECT_TRUE (Access::dragInProgress (*editor));

    // Released: the next press drags again.
    editor->mouseUp (mouseEventAt (bodyClip, { 12, 4 }));
    EXPECT_FALSE (Access::dragInProgress (*editor));
    editor->mouseDown (mouseEventAt (Access::clipButton (*editor, 0), { 4, 4 }));
    editor->mouseDrag (mouseEventAt (Access::clipButton (*editor, 0), { 9, 4 }));
    ASSERT_EQ (drags.size(), 2u);
    EXPECT_EQ (drags[1].getFileName(), "progression.mid");

    // Drags of other controls and right-button drags start nothing.
    editor->mouseUp (mouseEventAt (bodyClip, { 0, 0 }));
    editor->mouseDrag (mouseEventAt (Access::outputPill (*editor, 1), { 9, 4 }));
    editor->mouseDrag (mouseEventAt (bodyClip, { 9, 4 }, rightButton));
    EXPECT_EQ (drags.size(), 2u);
}

// A clip that cannot be written (here a folder in the way of the Bass clip's
// file; as the super-user too) is said, and no drag starts. Before, the drag
// did nothing and the hint line said nothing.
TEST_F (OutputFixture, ADragWhoseClipCannotBeWrittenSaysSo)
{
    compile (true, true);
    open();
    std::vector<juce::File> drags;
    Access::recordExternalDrags (*editor, drags);
    const auto blocked = processor->makeMidiClipFolder().getChildFile ("bass.mid");
    ASSERT_TRUE (blocked.createDirectory());

    auto& bassClip = Access::clipButton (*editor, 1);
    editor->mouseDown (mouseEventAt (bassClip, { 4, 4 }));
    editor->mouseDrag (mouseEventAt (bassClip, { 9, 4 }));
    EXPECT_TRUE (drags.empty());
    EXPECT_EQ (Access::hint (*editor), juce::String ("Could not drag MIDI clip"));
    EXPECT_TRUE (blocked.isDirectory());

    // Once the clip can be written, the next drag takes the message away.
    ASSERT_TRUE (blocked.deleteRecursively());
    editor->mouseUp (mouseEventAt (bassClip, { 9, 4 }));
    editor->mouseDown (mouseEventAt (bassClip, { 4, 4 }));
    editor->mouseDrag (mouseEventAt (bassClip, { 9, 4 }));
    ASSERT_EQ (drags.size(), 1u);
    EXPECT_TRUE (readClip (drags[0]).valid);
    EXPECT_EQ (Access::hint (*editor), juce::String());
}

// Two instances in one host: each writes its clips into a folder of its own,
// under the same names, so a clip one of them put on the clipboard or
// dropped somewhere is never replaced by the other's. Before, the second
// instance's drag replaced the first one's copied clip.
TEST_F (OutputFixture, TwoInstancesNeverReplaceEachOthersClips)
{
    compile (false, false, "Cmaj7 Am7");
    open();

    auto other = std::make_unique<MarovaneProcessor>();
    other->getTelemetryClient().markWelcomeSeen();
    other->setProgression ("F#m7b5 B7 Em");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! other->isGenerationPending(); }));
    std::unique_ptr<MarovaneEditor> otherEditor (dynamic_cast<MarovaneEditor*> (other->createEditor()));
    otherEditor->timerCallback (MarovaneEditor::pollTimer);

    for (int layer = 0; layer < 4; ++layer)
    {
        SCOPED_TRACE (layer);
        if (layer == 3)
            continue; // no Shimmer notes here

        // The first copies its clip, the second drags its own.
        const auto first = editor->createMidiClipFile (&Access::clipButton (*editor, layer));
        juce::MemoryBlock copied;
        ASSERT_TRUE (first.loadFileAsData (copied));

        std::vector<juce::File> drags;
        Access::recordExternalDrags (*otherEditor, drags);
        auto& otherClip = Access::clipButton (*otherEditor, layer);
        otherEditor->mouseDown (mouseEventAt (otherClip, { 4, 4 }));
        otherEditor->mouseDrag (mouseEventAt (otherClip, { 9, 4 }));
        otherEditor->mouseUp (mouseEventAt (otherClip, { 9, 4 }));
        ASSERT_EQ (drags.size(), 1u);

        EXPECT_EQ (drags[0].getFileName(), first.getFileName());
        EXPECT_NE (drags[0], first);
        EXPECT_EQ (drags[0].getParentDirectory().getParentDirectory(), first.getParentDirectory().getParentDirectory());
        juce::MemoryBlock dragged, stillCopied;
        ASSERT_TRUE (drags[0].loadFileAsData (dragged) && first.loadFileAsData (stillCopied));
        EXPECT_NE (dragged, copied);
        EXPECT_EQ (stillCopied, copied);
    }

    // The instance's clips stay after it goes: a clip on the clipboard may
    // still be pasted.
    const auto otherFolder = other->makeMidiClipFolder();
    otherEditor.reset();
    other.reset();
    EXPECT_TRUE (otherFolder.getChildFile ("bass.mid").existsAsFile());
}

TEST_F (OutputFixture, SavingUnderAnotherExtensionWritesTheClipAsMidAndAsksBeforeReplacing)
{
    const auto bytes = clipToSave();
    const auto& folder = saveFolder;
    auto& dialog = Access::confirmation (*editor);

    // A new name, with another extension and with none.
    editor->writeSavedMidiClip (bytes, folder.getChildFile ("groove.txt"));
    editor->writeSavedMidiClip (bytes, folder.getChildFile ("line"));
    for (const auto* name : { "groove.mid", "line.mid" })
    {
        juce::MemoryBlock saved;
        ASSERT_TRUE (folder.getChildFile (name).loadFileAsData (saved)) << name;
        EXPECT_EQ (saved, bytes) << name;
    }
    EXPECT_FALSE (folder.getChildFile ("groove.txt").exists());
    EXPECT_FALSE (dialog.isVisible());

    // "groove.mid" exists now: saving "groove.txt" asks first and writes
    // only once the user confirms.
    ASSERT_TRUE (folder.getChildFile ("groove.mid").replaceWithText ("keep me"));
    editor->writeSavedMidiClip (bytes, folder.getChildFile ("groove.txt"));
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (dialog.message.contains ("groove.mid"));
    EXPECT_EQ (folder.getChildFile ("groove.mid").loadFileAsString(), "keep me");
    ASSERT_TRUE (dialog.onConfirm != nullptr);
    dialog.onConfirm();
    juce::MemoryBlock replaced;
    ASSERT_TRUE (folder.getChildFile ("groove.mid").loadFileAsData (replaced));
    EXPECT_EQ (replaced, bytes);

    // The chosen name itself was asked about by the file chooser.
    ASSERT_TRUE (folder.getChildFile ("line.mid").replaceWithText ("old"));
    dialog.setVisible (false);
    editor->writeSavedMidiClip (bytes, folder.getChildFile ("line.mid"));
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (folder.getChildFile ("line.mid").getSize(), (juce::int64) bytes.getSize());
}

// The chooser has closed when the clip is written: a write that fails says
// so on the hint line, at once or after the question, and the next save that
// works takes the message away.
TEST_F (OutputFixture, ASaveThatCannotBeWrittenSaysSoOnTheHintLine)
{
    const auto bytes = clipToSave();
    const auto& folder = saveFolder;
    const juce::String failed ("Could not save MIDI clip");

    // A folder that has gone while the chooser was open (unlike a folder
    // without write permission, this stops the super-user too).
    editor->writeSavedMidiClip (bytes, folder.getChildFile ("gone").getChildFile ("line.mid"));
    EXPECT_EQ (Access::hint (*editor), failed);

    // JUCE's own chooser closes over the piano roll: the chord then under the
    // pointer does not wipe the message at once.
    editor->updateChordHover (0);
    EXPECT_EQ (Access::hint (*editor), failed);

    // A disk that takes only part of the clip (here a file-size limit, as a
    // nearly full disk would cut it): the file saved there before stays whole.
    const auto line = folder.getChildFile ("line.mid");
    ASSERT_TRUE (line.replaceWithText ("an older clip"));
    {
        FileSizeLimit limit (bytes.getSize() / 2);
        ASSERT_TRUE (limit.isActive());
        editor->writeSavedMidiClip (bytes, line);
    }
    EXPECT_EQ (Access::hint (*editor), failed);
    EXPECT_EQ (line.loadFileAsString(), juce::String ("an older clip"));

    editor->writeSavedMidiClip (bytes, line);
    juce::MemoryBlock saved;
    EXPECT_TRUE (line.loadFileAsData (saved) && saved == bytes);
    EXPECT_EQ (Access::hint (*editor), juce::String());

    // "groove.txt" is saved as "groove.mid", which is a folder: the question
    // comes first, then the write fails and leaves the folder alone.
    ASSERT_TRUE (folder.getChildFile ("groove.mid").createDirectory());
    editor->writeSavedMidiClip (bytes, folder.getChildFile ("groove.txt"));
    auto& dialog = Access::confirmation (*editor);
    ASSERT_TRUE (dialog.isVisible());
    EXPECT_EQ (Access::hint (*editor), juce::String());
    ASSERT_TRUE (dialog.onConfirm != nullptr);
    dialog.onConfirm();
    EXPECT_EQ (Access::hint (*editor), failed);
    EXPECT_TRUE (folder.getChildFile ("groove.mid").isDirectory());
}

//==============================================================================
// The system clipboard needs an X display: these run under xvfb-run (a test
// of their own in tests/CMakeLists.txt) and are skipped elsewhere, unless
// MAROVANE_REQUIRE_DISPLAY demands that they run.
namespace
{
bool clipboardCanBeChecked()
{
    return virtualDisplayUsable (true);
}

// The save chooser starts where the clip can be written: a home without a
// documents folder (common on Linux) used to offer a folder that did not
// exist, and the chosen file was silently not saved.
TEST (ClipSaveStart, IsTheDocumentsFolderWhenThereIsOneElseTheHomeFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // The test program's home is a temporary folder of its own.
    ASSERT_TRUE (home.getFullPathName().contains ("marovane-editor-tests-home-"));
    ASSERT_TRUE (documents.isAChildOf (home));

    documents.deleteRecursively();
    EXPECT_EQ (midiClipSaveStart ("body.mid"), home.getChildFile ("body.mid"));

    ASSERT_TRUE (documents.createDirectory());
    EXPECT_EQ (midiClipSaveStart ("body.mid"), documents.getChildFile ("body.mid"));
    documents.deleteRecursively();
}

// The tests that need a display; tests/CMakeLists.txt runs "*OnDisplay.*"
// under xvfb-run.
using OutputOnDisplay = OutputFixture;
} // namespace

TEST_F (OutputOnDisplay, ClipboardCopyOfEachClipPastesItsFileLink)
{
    if (! clipboardCanBeChecked())
        GTEST_SKIP() << "needs an X display and xclip";

    compile (true, true);
    open();
    processor->setOutputLayerMode (BodyShimmer);

    const char* const names[] = { "progression.mid", "bass.mid", "body.mid", "shimmer.mid" };
    for (int layer = 3; layer >= 0; --layer)
    {
        SCOPED_TRACE (names[layer]);
        const auto expected = processor->makeMidiClipFolder().getChildFile (names[layer]);
        expected.deleteFile();
        editor->runMidiClipMenuItem (1, &Access::clipButton (*editor, layer));
        EXPECT_TRUE (readClip (expected).valid);
        // Reading it here also sends the ownership claim to the X server, as
        // any later traffic of a window would.
        EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "file://" + expected.getFullPathName());
        EXPECT_EQ (pasteElsewhere(), "file://" + expected.getFullPathName());
    }
    // Copying the "All" clip made the live output All.
    EXPECT_EQ (processor->getOutputLayerMode(), All);
}

// A Copy whose clip cannot be written (a disk that takes only part of it)
// says so and leaves nothing on the clipboard that was not copied: before,
// the clipboard kept the link to the clip's file, which still held the
// earlier clip, and a paste gave the older progression without a word.
TEST_F (OutputOnDisplay, ACopyWhoseClipCannotBeWrittenSaysSoAndPastesNothingOlder)
{
    if (! clipboardCanBeChecked())
        GTEST_SKIP() << "needs an X display and xclip";

    compile (true, true);
    open();
    auto& bassClip = Access::clipButton (*editor, 1);
    editor->runMidiClipMenuItem (1, &bassClip);
    const auto clip = processor->makeMidiClipFolder().getChildFile ("bass.mid");
    ASSERT_EQ (pasteElsewhere(), "file://" + clip.getFullPathName());
    juce::MemoryBlock earlier;
    ASSERT_TRUE (clip.loadFileAsData (earlier));

    processor->setProgression ("Dm7 G7 Cmaj7");
    ASSERT_TRUE (waitForCompile());
    {
        FileSizeLimit limit (8);
        ASSERT_TRUE (limit.isActive());
        editor->runMidiClipMenuItem (1, &bassClip);
    }
    EXPECT_EQ (Access::hint (*editor), juce::String ("Could not copy MIDI clip"));
    EXPECT_EQ (pasteElsewhere(), juce::String());

    // The clip that could not be written stayed as it was, and a copy that
    // works takes the message away.
    juce::MemoryBlock kept;
    ASSERT_TRUE (clip.loadFileAsData (kept));
    EXPECT_EQ (kept, earlier);
    editor->runMidiClipMenuItem (1, &bassClip);
    EXPECT_EQ (pasteElsewhere(), "file://" + clip.getFullPathName());
    EXPECT_EQ (Access::hint (*editor), juce::String());
}

TEST_F (OutputOnDisplay, RightClickOnAClipButtonOpensCopyAndSave)
{
    if (! clipboardCanBeChecked())
        GTEST_SKIP() << "needs an X display";

    compile (true, true);
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);

    auto& bassClip = Access::clipButton (*editor, 1);
    editor->mouseDown (mouseEventAt (bassClip, { 4, 4 }));
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    editor->mouseDown (mouseEventAt (bassClip, { 4, 4 }, rightButton));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    editor->removeFromDesktop();
}
