// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaybackFixture.h"
#include "RealtimeProbe.h"
#include "processor/LatestValueExchange.h"
#include "tests/support/PlayingTransport.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>

#include <semaphore.h>

using namespace marovane;

// What the audio thread does besides its work is counted by the probe linked
// into this program: allocations and frees always, lock acquisitions where
// the build lets it wrap the pthread locks (not under a sanitizer).
namespace
{
void expectNothingBesidesWork (const rtprobe::Counts& counts, const char* where)
{
    EXPECT_EQ (counts.allocations, 0) << where;
    EXPECT_EQ (counts.frees, 0) << where;
    if (rtprobe::seesLocksAndCHeap())
    {
        EXPECT_EQ (counts.locks, 0) << where;
        EXPECT_EQ (counts.waits, 0) << where;
        EXPECT_EQ (counts.posts, 0) << where;
    }
}

template <typename Action>
rtprobe::Counts countsOf (Action&& action)
{
    rtprobe::Scope scope;
    action();
    return scope.counts();
}

const char* const progressions[] = { "C F G Am Dm7 G7 Cmaj7 R", "Am F C G Em Am Dm E7", "Dm7 G7 Cmaj7 A7 Dm9 G13 Cmaj9 C6/9" };
}

using RealtimeSafety = PlaybackFixture;

// The audio thread plays through chord changes, queued and immediate section
// switches and recompiles of the playing section, with auditions and host
// parameter changes, while the message thread edits and a host thread saves
// and loads the state.
TEST_F (RealtimeSafety, ProcessCallNeitherLocksNorAllocatesNorFreesWhileOthersEdit)
{
    processor->setSections ({ section ("A", progressions[0]), section ("B", progressions[1]),
                              section ("C", progressions[2]), section ("D", "Em7 A7 Dm7 G7") },
                            true);
    selectSectionNowAt (*processor, 0);
    ASSERT_TRUE (waitForCompile());
    const auto saved = chunk();

    PlayingTransport transport;
    processor->setPlayHead (&transport);
    auto& outputLayer = parameter ("outputLayerMode");
    auto& bodyLegato = parameter ("bodyLegato");

    std::atomic<bool> running { true };
    rtprobe::Counts processCall, delivery;
    int blocksWithEvents = 0, blocks = 0;

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (1 << 16);
        for (int block = 0; running.load() || block < 400; ++block)
        {
            midi.clear();
            transport.ppq = block * 0.25; // a chord change every few blocks, a four-beat boundary every 16

            if (block % 40 == 20)
            {
                // As JUCE's VST3 wrapper delivers a host change inside the process call.
                rtprobe::Scope scope;
                outputLayer.setValue ((float) ((block / 40) % 7) / 6.0f);
                outputLayer.sendValueChangedMessageToListeners (outputLayer.getValue());
                bodyLegato.setValue ((block / 40) % 2 == 0 ? 0.0f : 1.0f);
                bodyLegato.sendValueChangedMessageToListeners (bodyLegato.getValue());
                delivery += scope.counts();
            }

            {
                rtprobe::Scope scope;
                processor->processBlock (buffer, midi);
                processCall += scope.counts();
            }
            blocksWithEvents += midi.isEmpty() ? 0 : 1;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    std::thread host ([&] {
        for (int i = 0; running.load(); ++i)
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            if (i % 3 == 2)
                processor->setStateInformation (saved.getData(), (int) saved.getSize());
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    for (int edit = 0; edit < 300; ++edit)
    {
        auto sections = processor->getSections();
        switch (edit % 5)
        {
            case 0:
                if (! sections.empty())
                {
                    sections[0].progression = progressions[(edit / 5) % 3];
                    processor->setSections (sections, true);
                }
                break;
            case 1: selectSectionNowAt (*processor, (edit / 5) % 4); break;
            case 2: processor->previewCompiledChord (edit % 8, 90); break;
            case 3: processor->getSectionParameter()->setValueNotifyingHost ((float) ((edit / 5) % 4) / 3.0f); break;
            case 4: processor->setProgression (progressions[(edit / 5) % 3]); break;
        }
        pumpMessagesUntil ([] { return false; }, 2);
    }

    running = false;
    audio.join();
    host.join();

    expectNothingBesidesWork (processCall, "process call");
    // JUCE's own listener lists lock there; nothing may be allocated or
    // posted.
    EXPECT_EQ (delivery.allocations, 0);
    EXPECT_EQ (delivery.posts, 0);
    EXPECT_GT (blocksWithEvents, blocks / 20) << "the audio thread should have played chords";
}

TEST_F (RealtimeSafety, FirstBlockAfterThePlayingSectionIsRecompiledFreesNothing)
{
    processor->setSectionsAndSelect ({ section ("A", "C F G Am"), section ("B", "Dm7 G7") }, 0);
    ASSERT_TRUE (waitForCompile());
    EXPECT_FALSE (blockAt (0.5).empty());

    // Every chord of the playing section changes; the old snapshot's last
    // holder used to be the audio thread.
    processor->setSections ({ section ("A", "Am F C G"), section ("B", "Dm7 G7") }, true);
    ASSERT_TRUE (waitForCompile());

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    playHead.ppq = 0.6;
    {
        rtprobe::Scope scope;
        processor->processBlock (audio, midi);
        expectNothingBesidesWork (scope.counts(), "first block of the new bank");
    }
    const auto events = eventsOf (midi);
    EXPECT_TRUE (std::any_of (events.begin(), events.end(), [] (const Event& e) { return e.on && e.channel == 2 && e.note % 12 == 9; }))
        << "the A minor of the new first chord should sound";
}

// Host changes that arrive on another thread than the message thread are
// stored and nothing else; the message thread applies them on its next tick.
TEST_F (RealtimeSafety, HostChangesOffTheMessageThreadOnlyStore)
{
    rtprobe::Counts callback;
    const juce::String bodyVoicing ("bodyVoicing"), outputLayerMode ("outputLayerMode"); // JUCE passes its own ids
    std::thread audio ([&] {
        rtprobe::Scope scope;
        processor->getHostParameters().parameterChanged (bodyVoicing, 4.0f);
        processor->getHostParameters().parameterChanged (outputLayerMode, 3.0f);
        callback = scope.counts();
    });
    audio.join();

    expectNothingBesidesWork (callback, "parameter callback");
    EXPECT_EQ (processor->getBodyVoicing(), 2) << "applied on the message thread, not on the caller's";
    EXPECT_TRUE (pumpMessagesUntil ([&] { return processor->getBodyVoicing() == 4 && processor->getOutputLayerMode() == 3; }));
}

// The tests above prove something only if the probe sees what it counts.
TEST (RealtimeProbe, SeesAllocationsLocksWaitsAndPosts)
{
    static std::atomic<int*> escaped { nullptr }; // so the compiler keeps the allocation
    const auto allocation = countsOf ([] {
        escaped.store (new int (1));
        delete escaped.exchange (nullptr);
    });
    EXPECT_EQ (allocation.allocations, 1);
    EXPECT_EQ (allocation.frees, 1);
    if (! rtprobe::seesLocksAndCHeap())
        return;

    std::mutex mutex;
    const auto lock = countsOf ([&] { const std::lock_guard<std::mutex> held (mutex); });
    EXPECT_EQ (lock.locks, 1);
    EXPECT_EQ (lock.posts, 0);

    const auto conditionWait = countsOf ([&] {
        std::condition_variable condition;
        std::unique_lock<std::mutex> held (mutex);
        condition.wait_for (held, std::chrono::microseconds (100));
    });
    EXPECT_GE (conditionWait.waits, 1);

    const auto atomicWait = countsOf ([] {
        std::binary_semaphore taken (0); // a futex wait through syscall()
        EXPECT_FALSE (taken.try_acquire_for (std::chrono::milliseconds (2)));
    });
    EXPECT_GE (atomicWait.waits, 1);

    sem_t semaphore;
    sem_init (&semaphore, 0, 0);
    const auto semaphoreWait = countsOf ([&] {
        timespec until {};
        clock_gettime (CLOCK_REALTIME, &until);
        sem_timedwait (&semaphore, &until);
    });
    sem_destroy (&semaphore);
    EXPECT_EQ (semaphoreWait.waits, 1);

    const auto sleep = countsOf ([] { juce::Thread::sleep (1); });
    EXPECT_EQ (sleep.waits, 1);

    const auto post = countsOf ([] { juce::MessageManager::callAsync ([] {}); });
    EXPECT_EQ (post.posts, 1);
    EXPECT_GE (post.allocations, 1);
}

TEST (LatestValueExchange, TheReaderTakesWholeValuesNewestFirst)
{
    struct Value
    {
        std::int64_t sequence = 0;
        std::int64_t copies[31] {};
    };

    LatestValueExchange<Value> exchange;
    constexpr std::int64_t last = 200000;

    std::thread writer ([&] {
        for (std::int64_t n = 1; n <= last; ++n)
        {
            Value v;
            v.sequence = n;
            std::fill (std::begin (v.copies), std::end (v.copies), n);
            exchange.publish (v);
        }
    });

    std::int64_t seen = 0;
    int torn = 0, backwards = 0;
    while (seen < last)
    {
        Value v;
        if (! exchange.take (v))
            continue;
        torn += std::count (std::begin (v.copies), std::end (v.copies), v.sequence) == 31 ? 0 : 1;
        backwards += v.sequence > seen ? 0 : 1;
        seen = v.sequence;
    }
    writer.join();

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    Value none;
    EXPECT_FALSE (exchange.take (none)) << "each value is taken once";
}

TEST (ProcessorTeardown, DestroyingDuringLongCompilesReturnsPromptly)
{
    // A long project: 32 sections of 16 four-note chords in a search voicing.
    SectionMode::SectionList sections;
    for (int i = 0; i < 32; ++i)
    {
        SectionMode::SectionData s;
        s.name = juce::String (i);
        s.progression = "Cmaj9 Am11 Dm9 G13 Em9 A7b9 Dm11 G7#9 Cmaj13 F#m7b5 B7alt Em11 A13 Dm9 G9sus4 C6/9";
        s.bodyVoicing = "Jazz";
        s.shimmerVoicing = "Pianist";
        s.baseOctave = i % 9;
        sections.push_back (s);
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 20; ++i)
    {
        auto processor = std::make_unique<MarovaneProcessor>();
        processor->setSections (sections, true);
        juce::Thread::sleep (2);
        processor.reset();
    }
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    // Generous: a forced-kill timeout would cost 2 s per processor.
    EXPECT_LT (elapsed, 20 * 1500.0);
}
