// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaybackFixture.h"

using Playback = PlaybackFixture;

namespace
{
constexpr int blockSize = PlaybackFixture::blockSize;
const double quarterPerBlock = blockSize / PlaybackFixture::sampleRate * 2.0; // at 120 bpm
}

TEST_F (Playback, FirstBlockStrikesTheChordHeldLayersAtZeroOthersAtOne)
{
    compile ("C F G Am");
    const auto events = blockAt (0.0);

    // Channel 1 holds a note when any layer putting it there is legato: Body
    // and Shimmer are legato by default, Bass is not.
    std::vector<Event> expected;
    const auto& c = chord (0);
    marovane::buildOutputNoteMap (c, marovane::OutputLayerMode::all, snapshot()->section).forEach ([&] (int channel, int note, bool held) {
        expected.push_back ({ held ? 0 : 1, true, channel, note, 110 });
    });
    // The buffer keeps events in sample order, each sample's in map order.
    std::stable_sort (expected.begin(), expected.end(), [] (const Event& a, const Event& b) { return a.sample < b.sample; });
    EXPECT_EQ (events, expected);
    EXPECT_FALSE (events.empty());

    for (const auto& e : events)
    {
        if (e.channel == 2)
        {
            EXPECT_EQ (e.sample, 1); // bass: not legato
        }
        if (e.channel == 3 || e.channel == 4)
        {
            EXPECT_EQ (e.sample, 0);
        }
    }
    EXPECT_TRUE (processor->hasActiveNotes());
}

TEST_F (Playback, NothingIsSentUntilTheChordChanges)
{
    compile ("C F G Am");
    blockAt (0.0);
    for (double ppq = quarterPerBlock; ppq < 4.0 - quarterPerBlock; ppq += quarterPerBlock)
        EXPECT_TRUE (blockAt (ppq).empty()) << ppq;

    const auto change = blockAt (4.0);
    const auto sounding = marovane::buildOutputNoteMap (chord (0), marovane::OutputLayerMode::all, snapshot()->section);
    const auto wanted = marovane::buildOutputNoteMap (chord (1), marovane::OutputLayerMode::all, snapshot()->section);
    std::set<std::pair<int, int>> struck;
    wanted.forEach ([&] (int ch, int n, bool held) {
        if (! sounding.contains (ch, n) || ! held)
            struck.emplace (ch, n);
    });
    EXPECT_EQ (keysOf (change, true), struck);
    for (const auto& e : change)
        EXPECT_EQ (e.sample, e.on && ! marovane::buildOutputNoteMap (chord (1), marovane::OutputLayerMode::all, snapshot()->section).isHeld (e.channel, e.note) ? 1 : 0) << e;
}

TEST_F (Playback, StoppingReleasesEverythingAndStartingStrikesAgain)
{
    compile ("C F");
    const auto started = blockAt (0.0);
    playHead.playing = false;
    const auto stopped = blockAt (0.5);

    EXPECT_EQ (keysOf (stopped, false), keysOf (started, true));
    for (const auto& e : stopped)
    {
        EXPECT_FALSE (e.on);
        EXPECT_EQ (e.sample, 0);
        EXPECT_EQ (e.velocity, 0);
    }
    EXPECT_FALSE (processor->hasActiveNotes());
    EXPECT_FALSE (processor->getPlaybackInfo().isPlaying);

    playHead.playing = true;
    EXPECT_EQ (keysOf (blockAt (4.5), true), keysOf (chord (1), 0));
}

TEST_F (Playback, NegativeMissingPositionsAndNoPlayHead)
{
    compile ("C F");
    const auto started = blockAt (0.0);

    playHead.hasPpq = false;
    EXPECT_TRUE (blockAt (1.0).empty()); // no quarter-note position: notes stay
    EXPECT_TRUE (processor->hasActiveNotes());
    playHead.hasPpq = true;

    EXPECT_EQ (keysOf (blockAt (-0.5), false), keysOf (started, true));
    EXPECT_FALSE (processor->getPlaybackInfo().isPlaying);

    blockAt (0.0);
    processor->setPlayHead (nullptr);
    EXPECT_EQ (keysOf (block(), false), keysOf (started, true));
    processor->setPlayHead (&playHead);

    blockAt (0.0);
    playHead.hasPosition = false;
    EXPECT_EQ (keysOf (block(), false), keysOf (started, true));
}

TEST_F (Playback, LoopPositionWrapsInTheSection)
{
    compile ("C:2 F:2 G:2 Am:2"); // 32 quarter notes
    const auto events = blockAt (35.0);
    EXPECT_DOUBLE_EQ (processor->getPlaybackInfo().loopPositionBars, 0.75);
    EXPECT_DOUBLE_EQ (processor->getPlaybackInfo().ppqPosition, 35.0);
    EXPECT_EQ (keysOf (events, true), keysOf (chord (0), 0));
}

TEST_F (Playback, EmptySectionPlaysNothing)
{
    compile ("C");
    blockAt (0.0);
    compile ("");
    const auto events = blockAt (1.0);
    EXPECT_EQ (processor->getPlaybackInfo().loopPositionBars, 0.0);
    EXPECT_FALSE (events.empty());
    for (const auto& e : events)
        EXPECT_FALSE (e.on);
    EXPECT_TRUE (blockAt (2.0).empty());
}

TEST_F (Playback, LegatoHoldsKeptNotesAndRestrikesTheOthers)
{
    // C major to A minor keeps C and E; with body legato on and shimmer legato
    // off, kept body notes stay silent on channel 3 while kept shimmer notes
    // are struck again on channel 4.
    processor->setShimmerLegato (false);
    processor->setArrangeShimmerTopNoteEnabled (true);
    compile ("C Am");
    blockAt (0.0);
    const auto change = blockAt (4.0);

    const auto& before = chord (0);
    const auto& after = chord (1);
    for (const auto note : after.layerNotes (1))
    {
        const auto kept = std::find (before.layerNotes (1).begin(), before.layerNotes (1).end(), note) != before.layerNotes (1).end();
        const auto sent = std::count_if (change.begin(), change.end(), [&] (const Event& e) { return e.channel == 3 && e.note == note; });
        EXPECT_EQ (sent, kept ? 0 : 1) << note;
    }
    for (const auto note : after.layerNotes (2))
    {
        const auto kept = std::find (before.layerNotes (2).begin(), before.layerNotes (2).end(), note) != before.layerNotes (2).end();
        if (kept)
        {
            EXPECT_NE (std::find (change.begin(), change.end(), Event { 0, false, 4, note, 0 }), change.end()) << note;
            EXPECT_NE (std::find (change.begin(), change.end(), Event { 1, true, 4, note, 110 }), change.end()) << note;
        }
    }
}

TEST_F (Playback, OutputLayerChangeMovesChannelOne)
{
    // C with the default switches: Bass 60, Body 60 64 67, no Shimmer.
    compile ("C");
    ASSERT_EQ (chord (0).layerNotes (0), (marovane::NoteList { 60 }));
    ASSERT_EQ (chord (0).layerNotes (1), (marovane::NoteList { 60, 64, 67 }));
    blockAt (0.0);

    processor->setOutputLayerMode (1); // "Bass"
    const auto events = blockAt (0.5);

    // Body notes leave channel 1; the bass note there is no longer held by the
    // legato Body, so it is struck again, as on channel 2; channel 3 is kept.
    const std::vector<Event> expected {
        { 0, false, 1, 60, 0 },
        { 0, false, 1, 64, 0 },
        { 0, false, 1, 67, 0 },
        { 0, false, 2, 60, 0 },
        { 1, true, 1, 60, 110 },
        { 1, true, 2, 60, 110 },
    };
    EXPECT_EQ (events, expected);

    processor->setBassLegato (true);
    ASSERT_TRUE (waitForCompile());
    processor->setOutputLayerMode (4); // "Bass + Body"
    EXPECT_EQ (blockAt (1.0), (std::vector<Event> { { 0, true, 1, 64, 110 }, { 0, true, 1, 67, 110 } }));
}

// Without Shimmer notes every mix with the Shimmer in it plays as All on
// channel 1 (the stored mode stays as set); with them it plays as chosen.
TEST_F (Playback, ShimmerMixesWithoutShimmerNotesPlayAllOnChannelOne)
{
    compile ("C"); // no Shimmer notes with the default switches
    ASSERT_TRUE (chord (0).layerNotes (2).empty());

    const struct
    {
        int stored, heard;
    } cases[] = { { 3, 0 }, { 5, 0 }, { 6, 0 }, { 1, 1 }, { 4, 4 } };
    for (const auto& c : cases)
    {
        playHead.playing = false;
        block();
        playHead.playing = true;
        processor->setOutputLayerMode (c.stored);
        EXPECT_EQ (applyEvents ({}, blockAt (0.0)), keysOf (chord (0), c.heard)) << c.stored;
        EXPECT_EQ (processor->getOutputLayerMode(), c.stored);
    }

    // From Body + Shimmer to All, both heard as All: nothing is struck anew.
    processor->setOutputLayerMode (6);
    blockAt (0.5);
    processor->setOutputLayerMode (0);
    EXPECT_TRUE (blockAt (1.0).empty());

    // An audition's channel 1 sounds as playback does.
    processor->setOutputLayerMode (5);
    processor->previewLayerNotes ({ 48 }, { 60, 64 }, {}, 1);
    playHead.playing = false;
    EXPECT_EQ (keysOf (block(), true), (std::set<std::pair<int, int>> { { 1, 48 }, { 1, 60 }, { 1, 64 }, { 2, 48 }, { 3, 60 }, { 3, 64 } }));
    processor->stopPreview();
    block();

    // With Shimmer notes, Bass + Shimmer is what channel 1 plays.
    playHead.playing = true;
    processor->setArrangeShimmerTopNoteEnabled (true);
    ASSERT_TRUE (waitForCompile());
    ASSERT_FALSE (chord (0).layerNotes (2).empty());
    EXPECT_EQ (applyEvents ({}, blockAt (0.0)), keysOf (chord (0), 5));
}

TEST_F (Playback, QueuedSectionSwitchesAtTheNextFourQuarterBoundary)
{
    processor->setSectionsAndSelect ({ section ("A", "C"), section ("B", "Am") }, 0);
    ASSERT_TRUE (waitForCompile());

    blockAt (5.0);
    EXPECT_EQ (processor->getActiveSectionIndex(), 0);

    selectSectionNowAt (*processor, 1);
    processor->getSectionParameter()->setValue (1.0f); // what the host holds after the selection
    blockAt (5.5);
    EXPECT_EQ (processor->getActiveSectionIndex(), 0);
    blockAt (7.99);
    EXPECT_EQ (processor->getActiveSectionIndex(), 0);
    processor->getActiveSectionChangedFlag().store (false);
    blockAt (8.0);
    EXPECT_EQ (processor->getActiveSectionIndex(), 1);
    EXPECT_TRUE (processor->getActiveSectionChangedFlag().exchange (false));

    // A selection made exactly on a boundary waits for the next one.
    selectSectionNowAt (*processor, 0);
    blockAt (12.0);
    EXPECT_EQ (processor->getActiveSectionIndex(), 1);
    blockAt (15.9);
    EXPECT_EQ (processor->getActiveSectionIndex(), 1);
    blockAt (16.0);
    EXPECT_EQ (processor->getActiveSectionIndex(), 0);
}

// The host's choice through "Section" plays at once, however it reaches the
// process call: read there, or taken in as the selection before the block by
// a change of another parameter applied in an offline block, by the window's
// poll or by a save. Before, a choice taken in before the block was queued
// for the next four-beat line like a selection of the window's.
TEST_F (Playback, HostSectionParameterSwitchesAtOnce)
{
    enum class Before
    {
        nothing,
        otherChangeOffline,
        windowPoll,
        save
    };

    for (const auto before : { Before::nothing, Before::otherChangeOffline, Before::windowPoll, Before::save })
    {
        SCOPED_TRACE ((int) before);
        processor->setNonRealtime (before == Before::otherChangeOffline);
        processor->setSectionsAndSelect ({ section ("A", "C"), section ("B", "Am") }, 0);
        ASSERT_TRUE (waitForCompile());

        const auto sounding = keysOf (blockAt (1.0), true);
        processor->getSectionParameter()->setValueNotifyingHost (1.0f);
        if (before == Before::otherChangeOffline)
            parameter ("bassLegato").setValueNotifyingHost (1.0f);
        else if (before == Before::windowPoll)
            EXPECT_TRUE (processor->syncSelectionFromSectionParameter());
        else if (before == Before::save)
            chunk();

        const auto events = blockAt (1.5);
        EXPECT_EQ (processor->getActiveSectionIndex(), 1);
        ASSERT_TRUE (waitForCompile());
        EXPECT_EQ (applyEvents (sounding, events), keysOf (processor->loadCompiledBank()->sections.at (1)->chords.at (0), 0));
        EXPECT_EQ (processor->getSelectedSectionViewIndex(), before == Before::nothing ? 0 : 1);

        blockAt (-1.0); // stops, so the next round starts afresh
    }
}

TEST_F (Playback, OneSampleBlocksRestrikeAtZeroAndEmptyBlocksDoNothing)
{
    compile ("C C");
    EXPECT_TRUE (blockAt (0.0, 0).empty());
    EXPECT_FALSE (processor->hasActiveNotes());

    for (const auto& e : blockAt (0.0, 1))
        EXPECT_EQ (e.sample, 0);

    const auto change = blockAt (4.0, 1);
    EXPECT_FALSE (change.empty());
    for (const auto& e : change)
        EXPECT_EQ (e.sample, 0);
    // The bass is struck again: its note-off comes before its note-on.
    const auto bass = chord (1).layerNotes (0).front();
    const auto off = std::find (change.begin(), change.end(), Event { 0, false, 2, bass, 0 });
    const auto on = std::find (change.begin(), change.end(), Event { 0, true, 2, bass, 110 });
    ASSERT_NE (off, change.end());
    ASSERT_NE (on, change.end());
    EXPECT_LT (off, on);
}

TEST_F (Playback, PrepareAndBypassEndSoundingNotes)
{
    compile ("C");
    const auto started = blockAt (0.0);

    processor->prepareToPlay (sampleRate, blockSize);
    const auto afterPrepare = blockAt (0.5);
    EXPECT_EQ (keysOf (afterPrepare, false), keysOf (started, true));
    EXPECT_EQ (keysOf (afterPrepare, true), keysOf (started, true)); // and the chord strikes again

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    processor->previewLayerNotes ({ 40 }, {}, {}, 90);
    processor->processBlockBypassed (audio, midi);
    const auto bypassed = eventsOf (midi);
    EXPECT_EQ (keysOf (bypassed, false), keysOf (started, true));
    EXPECT_TRUE (keysOf (bypassed, true).empty());
    EXPECT_FALSE (processor->hasActiveNotes());
}

TEST_F (Playback, AuditionPlaysAndStopReleases)
{
    processor->setOutputLayerMode (0);
    processor->previewLayerNotes ({ 48 }, { 48, 60, 64 }, { 79 }, 0);
    playHead.playing = false;
    const auto events = block();

    // Bass 48 also in the body: once on channel 1, again on channels 2 and 3.
    const std::vector<Event> expected {
        { 0, true, 1, 48, 1 },
        { 0, true, 1, 60, 1 },
        { 0, true, 1, 64, 1 },
        { 0, true, 1, 79, 1 },
        { 0, true, 2, 48, 1 },
        { 0, true, 3, 48, 1 },
        { 0, true, 3, 60, 1 },
        { 0, true, 3, 64, 1 },
        { 0, true, 4, 79, 1 },
    };
    EXPECT_EQ (events, expected);
    EXPECT_TRUE (block().empty());

    processor->stopPreview();
    const auto stopped = block();
    EXPECT_EQ (keysOf (stopped, false), keysOf (expected, true));
    EXPECT_TRUE (keysOf (stopped, true).empty());

    processor->stopPreview();
    EXPECT_TRUE (block().empty());
}

TEST_F (Playback, AuditionKeepsTheLowestThirtyTwoPairsAndOnlyTheNewestRequest)
{
    marovane::NoteList many;
    for (int n = 40; n < 52; ++n)
        many.push_back (n);
    processor->previewLayerNotes (many, many, many, 200); // 12 x 5 = 60 pairs
    const auto events = block();
    ASSERT_EQ (events.size(), 32u);
    EXPECT_EQ (events.front(), (Event { 0, true, 1, 40, 127 }));
    for (const auto& e : events)
        EXPECT_LT (e.channel, 4); // channel 4 is dropped first

    processor->previewLayerNotes ({ 36 }, {}, {}, 100);
    processor->previewLayerNotes ({ 38 }, {}, {}, 100);
    const auto replaced = block();
    EXPECT_EQ (keysOf (replaced, false).size(), 32u);
    EXPECT_EQ (keysOf (replaced, true), (std::set<std::pair<int, int>> { { 1, 38 }, { 2, 38 } }));

    const auto sequenceBefore = block();
    processor->previewCompiledChord (-1, 100);
    processor->previewCompiledChord (99, 100);
    EXPECT_TRUE (block().empty());
}

// Rendering offline, the first block after a load or an edit plays it; before,
// it played whatever the background compile had published by then.
TEST_F (Playback, OfflineRenderingPlaysWhatWasJustLoadedOrEdited)
{
    processor->setNonRealtime (true);

    MarovaneProcessor source;
    source.setSectionsAndSelect ({ section ("A", "Am F C G"), section ("B", "Dm7 G7") }, 0);
    juce::MemoryBlock saved;
    source.getStateInformation (saved);

    for (int round = 0; round < 20; ++round)
    {
        processor->setStateInformation (saved.getData(), (int) saved.getSize());
        const auto events = blockAt (0.0);
        EXPECT_TRUE (std::any_of (events.begin(), events.end(), [] (const Event& e) { return e.on && e.channel == 2 && e.note % 12 == 9; }))
            << "round " << round << ": the A minor of the loaded project";

        processor->setSections ({ section ("A", "Em"), section ("B", "Dm7 G7") }, true);
        const auto edited = blockAt (0.1);
        EXPECT_TRUE (std::any_of (edited.begin(), edited.end(), [] (const Event& e) { return e.on && e.channel == 2 && e.note % 12 == 4; }))
            << "round " << round << ": the E minor of the edit";
        blockAt (-1.0); // stops, so the next round starts afresh
    }
}
