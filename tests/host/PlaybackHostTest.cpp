// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostFixture.h"

using namespace marovane::host;

namespace
{
// 44100 Hz, 512-sample blocks, 120 bpm: a bar is 172.27 blocks, so chord
// changes at bars 1, 2 and 3 land in blocks 173, 345 and 517.
//
// The host processes offline, as a DAW rendering a mixdown: a loaded state
// and every change play from the block they reach the plug-in in, so these
// tests need no waiting for the plug-in's threads.
struct HostedPlayback : HostedMarovane
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<BlockRunner> runner;

    void loadState (const juce::String& xml, Processing processing = Processing::offline)
    {
        runner.reset();
        plugin.reset();
        juce::String error;
        plugin = loadPlugin (juce::File (MAROVANE_VST3_BUNDLE), sampleRate, blockSize, error, processing);
        ASSERT_NE (plugin, nullptr) << error;
        setPluginChunk (*plugin, chunkFromXml (xml));
        runner = std::make_unique<BlockRunner> (*plugin, sampleRate, blockSize);
    }

    // Sets a host parameter; the next block applies it.
    std::vector<HostedEvent> setAndPlay (const char* parameterName, const juce::String& value)
    {
        auto* parameter = findParameter (*plugin, parameterName);
        EXPECT_NE (parameter, nullptr) << parameterName;
        if (parameter == nullptr || ! setParameter (*parameter, value))
            return {};
        return runner->processBlock();
    }

    static std::vector<juce::String> lines (const std::vector<HostedEvent>& events)
    {
        std::vector<juce::String> result;
        for (const auto& e : events)
            result.push_back (e.describe().fromFirstOccurrenceOf (" ", false, false)); // without the block number
        return result;
    }
};

std::vector<juce::String> eventsInBlock (const std::vector<HostedEvent>& events, int block)
{
    std::vector<juce::String> result;
    for (const auto& e : events)
        if (e.block == block)
            result.push_back (e.describe().fromFirstOccurrenceOf (" ", false, false));
    return result;
}

std::set<int> blocksWithEvents (const std::vector<HostedEvent>& events)
{
    std::set<int> blocks;
    for (const auto& e : events)
        blocks.insert (e.block);
    return blocks;
}

using Lines = std::vector<juce::String>;
}

TEST_F (HostedPlayback, FourChordsFromBarZero)
{
    loadState (R"(<MarovaneState><PersistentState progression="C F G Am"/></MarovaneState>)");
    const auto events = runner->processBlocks (runner->blocksForBars (4));

    EXPECT_EQ (blocksWithEvents (events), (std::set<int> { 0, 173, 345, 517 }));

    // C: Bass 60 (not legato: sample 1), Body 60 64 67 (legato: sample 0).
    EXPECT_EQ (eventsInBlock (events, 0), (Lines { "0 on 1 60 110", "0 on 1 64 110", "0 on 1 67 110",
                                                   "0 on 3 60 110", "0 on 3 64 110", "0 on 3 67 110", "1 on 2 60 110" }));

    // F: Bass 65, Body 60 65 69; the body's C is held, on channel 1 too.
    EXPECT_EQ (eventsInBlock (events, 173), (Lines { "0 off 1 64 0", "0 off 1 67 0", "0 off 2 60 0", "0 off 3 64 0", "0 off 3 67 0",
                                                     "0 on 1 65 110", "0 on 1 69 110", "0 on 3 65 110", "0 on 3 69 110", "1 on 2 65 110" }));

    // G: Bass 67, Body 62 67 71: nothing of F is kept.
    EXPECT_EQ (eventsInBlock (events, 345), (Lines { "0 off 1 60 0", "0 off 1 65 0", "0 off 1 69 0", "0 off 2 65 0",
                                                     "0 off 3 60 0", "0 off 3 65 0", "0 off 3 69 0",
                                                     "0 on 1 62 110", "0 on 1 67 110", "0 on 1 71 110",
                                                     "0 on 3 62 110", "0 on 3 67 110", "0 on 3 71 110", "1 on 2 67 110" }));

    // Am: Bass 69, Body 60 64 69.
    EXPECT_EQ (eventsInBlock (events, 517), (Lines { "0 off 1 62 0", "0 off 1 67 0", "0 off 1 71 0", "0 off 2 67 0",
                                                     "0 off 3 62 0", "0 off 3 67 0", "0 off 3 71 0",
                                                     "0 on 1 60 110", "0 on 1 64 110", "0 on 1 69 110",
                                                     "0 on 3 60 110", "0 on 3 64 110", "0 on 3 69 110", "1 on 2 69 110" }));
}

TEST_F (HostedPlayback, OutputLayerAndLegatoWhilePlaying)
{
    loadState (R"(<MarovaneState><PersistentState progression="C F"/></MarovaneState>)");
    runner->processBlocks (50);

    // "Bass" on channel 1: the body leaves it; the bass note, no longer held
    // by the legato body there, is struck again, as on channel 2.
    EXPECT_EQ (lines (setAndPlay ("Output Layer", "Bass")),
               (Lines { "0 off 1 60 0", "0 off 1 64 0", "0 off 1 67 0", "0 off 2 60 0", "1 on 1 60 110", "1 on 2 60 110" }));

    EXPECT_TRUE (setAndPlay ("Bass Legato", "On").empty()) << "a held bass changes nothing until the next chord";

    // The held bass starts at sample 0 at the next chord.
    std::vector<HostedEvent> change;
    while (change.empty() && runner->currentBlock() < 400)
        change = runner->processBlock();
    EXPECT_EQ (lines (change), (Lines { "0 off 1 60 0", "0 off 2 60 0", "0 off 3 64 0", "0 off 3 67 0",
                                        "0 on 1 65 110", "0 on 2 65 110", "0 on 3 65 110", "0 on 3 69 110" }));
}

TEST_F (HostedPlayback, SectionParameterSwitchesAtOnceAndBackOnTheNextBoundary)
{
    loadState (R"(<MarovaneState><PersistentState progression="C" selectedSectionViewIndex="0">
                    <Sections><SectionChain>
                      <Section name="A" progression="C"/>
                      <Section name="B" progression="Am"/>
                    </SectionChain></Sections>
                  </PersistentState></MarovaneState>)");
    runner->processBlocks (30); // section A plays C

    // The host names B while A is selected: it plays at once.
    const auto toB = setAndPlay ("Section", "B");
    EXPECT_EQ (lines (toB), (Lines { "0 off 1 67 0", "0 off 2 60 0", "0 off 3 67 0",
                                     "0 on 1 69 110", "0 on 3 69 110", "1 on 2 69 110" }));

    // Back to the selected section: queued for the next multiple of four
    // quarter notes (8.0, block 345 at this tempo).
    runner->playHead.ppq = 5.0;
    auto* section = findParameter (*plugin, "Section");
    ASSERT_TRUE (setParameter (*section, "A"));

    std::vector<HostedEvent> events;
    int switchBlock = -1;
    for (int i = 0; i < 300 && switchBlock < 0; ++i)
    {
        const auto ppqBefore = runner->playHead.ppq;
        const auto block = runner->processBlock();
        if (! block.empty())
        {
            switchBlock = i;
            EXPECT_GE (ppqBefore, 8.0);
            EXPECT_LT (ppqBefore, 8.0 + blockSize / sampleRate * 2.0);
            events = block;
        }
    }
    EXPECT_EQ (lines (events), (Lines { "0 off 1 69 0", "0 off 2 69 0", "0 off 3 69 0",
                                        "0 on 1 67 110", "0 on 3 67 110", "1 on 2 60 110" }));
}

// A bounce hears the host's choice of a section as it was heard in real
// time: at once, also when another parameter changes in the same block.
// Before, rendering offline, Bridge chosen at block 360 together with a Body
// Voicing or a Bass Legato change was queued for the next four-beat line
// (block 517), and at block 174 for a whole bar.
TEST_F (HostedPlayback, TheHostsSectionChoicePlaysAtOnceWithAnotherChangeInItsBlock)
{
    const auto project = juce::File (MAROVANE_SOURCE_DIR "/tests/host/projects/chorus-chosen-by-host.xml").loadFileAsString();

    struct Case
    {
        int block;
        const char* otherParameter; // set in the same block, or nothing
        const char* otherValue;
        int bass; // Bridge's chord there: Am (A) in its first bar, Em (E) in its second
    };
    const Case cases[] = {
        { 360, nullptr, nullptr, 69 },
        { 360, "Body Voicing", "Jazz", 69 },
        { 360, "Bass Legato", "On", 69 },
        { 174, "Body Voicing", "Jazz", 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.block) + " " + (c.otherParameter != nullptr ? c.otherParameter : "alone"));
        loadState (project);
        runner->processBlocks (c.block);

        ASSERT_TRUE (setParameter (*findParameter (*plugin, "Section"), "Bridge"));
        if (c.otherParameter != nullptr)
        {
            ASSERT_TRUE (setParameter (*findParameter (*plugin, c.otherParameter), c.otherValue));
        }

        // Bridge's chord: the Bass plays it and the Body starts, in this block.
        const auto events = runner->processBlock();
        EXPECT_TRUE (std::any_of (events.begin(), events.end(), [&] (const HostedEvent& e) {
            return e.message.isNoteOn() && e.message.getChannel() == 2 && e.message.getNoteNumber() == c.bass;
        }));
        EXPECT_TRUE (std::any_of (events.begin(), events.end(), [] (const HostedEvent& e) {
            return e.message.isNoteOn() && e.message.getChannel() == 3;
        }));
    }
}

TEST_F (HostedPlayback, StoppingReleasesEverything)
{
    loadState (R"(<MarovaneState><PersistentState progression="C"/></MarovaneState>)");
    runner->processBlocks (10);
    runner->playHead.playing = false;
    EXPECT_EQ (lines (runner->processBlock()), (Lines { "0 off 1 60 0", "0 off 1 64 0", "0 off 1 67 0", "0 off 2 60 0",
                                                        "0 off 3 60 0", "0 off 3 64 0", "0 off 3 67 0" }));
    EXPECT_TRUE (runner->processBlocks (10).empty());
}

// A host that sets "Section" right after it restored a project (a DAW
// opening a session, then its automation) must hear that section, however
// soon the plug-in's own threads get to the rest of the restore; and a later
// change of another parameter must not take the choice back.
TEST_F (HostedPlayback, ASectionChosenRightAfterARestoreStaysChosen)
{
    const auto demo = juce::File (MAROVANE_SOURCE_DIR).getChildFile ("examples/demo-project.xml").loadFileAsString();
    ASSERT_TRUE (demo.contains ("B - Chorus"));

    // The chorus's bass: F, G, Em7 at bars 0, 1, 2. The verse, selected in
    // the demo, would start on Am7 (69) and go on with F and G/B (65, 71).
    constexpr int chorusBass = 65;
    const auto bassNotes = [] (const std::vector<HostedEvent>& events) {
        std::set<int> notes;
        for (const auto& e : events)
            if (e.message.isNoteOn() && e.message.getChannel() == 2)
                notes.insert (e.message.getNoteNumber());
        return notes;
    };

    for (const auto processing : { Processing::offline, Processing::realtime })
    {
        for (int run = 0; run < 6; ++run)
        {
            SCOPED_TRACE ((processing == Processing::offline ? "offline, run " : "real time, run ") + juce::String (run));
            loadState (demo, processing);
            ASSERT_TRUE (setParameter (*findParameter (*plugin, "Section"), "B - Chorus"));

            // Every other run gives the plug-in's threads time before the
            // first block, and in real time the compile needs it anyway.
            if (run % 2 == 1 || processing == Processing::realtime)
                settle (150);

            auto first = runner->processBlocks (4);
            // In real time the plug-in stays silent until its compile of the
            // restored project is done, which on a loaded machine (or under a
            // sanitizer) can take longer than the wait above: start the
            // transport again from the top until it plays. What it plays
            // first must be the chorus, never the verse.
            for (int retry = 0; processing == Processing::realtime && bassNotes (first).empty() && retry < 40; ++retry)
            {
                settle (250);
                runner = std::make_unique<BlockRunner> (*plugin, sampleRate, blockSize);
                first = runner->processBlocks (4);
            }
            EXPECT_EQ (bassNotes (first), (std::set<int> { chorusBass }));
        }

        // Another parameter changed later (applied offline in the block,
        // in real time by the plug-in's message thread): the chorus goes on
        // past the next bar line, where a switch back would happen.
        auto* outputLayer = findParameter (*plugin, "Output Layer");
        ASSERT_TRUE (setParameter (*outputLayer, "Bass"));
        runner->processBlock();
        settle (200);
        runner->processBlock(); // applied by now in either mode: the bass is struck again
        const auto rest = runner->processBlocks (runner->blocksForBars (2));
        EXPECT_EQ (bassNotes (rest), (std::set<int> { 67, 64 }));
        auto* section = findParameter (*plugin, "Section");
        EXPECT_EQ (section->getText (section->getValue(), 64), juce::String ("B - Chorus"));
    }
}
