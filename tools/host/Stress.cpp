// SPDX-License-Identifier: GPL-3.0-or-later
#include "Stress.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace marovane::host
{
namespace
{
    // The largest block any instance is prepared for, in load and in changeSampleRate.
    // pickBlockSize never exceeds it: its widest case is 1 + nextInt (2048), at most 2048, and 64
    // << 4 is 1024.
    constexpr int maxBlockSize = 2048;
    // changeSampleRate draws from this table uniformly, and may draw the rate already in use. The
    // run itself starts at the rate field's 44100, so 22050, 88200 and 96000 come only from a
    // later change.
    constexpr double sampleRates[] = { 44100.0, 48000.0, 96000.0, 22050.0, 88200.0 };

    // Every line the run prints says when, in seconds since the run began,
    // so that a log shows what took long and what came in which order.
    class Log
    {
    public:
        // The time is taken before the lock, so a line that waits for the other thread's line
        // shows when it was asked for. For example, 1234.5 ms after the start it prints "stress:
        // 1.235 s: text", the seconds padded to 8 characters.
        void say (const juce::String& text) const
        {
            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
            const std::lock_guard<std::mutex> guard (lock);
            // std::endl flushes every line, so whatever was logged is already out if the process
            // ends abruptly right after it.
            std::cout << "stress: " << juce::String (seconds, 3).paddedLeft (' ', 8) << " s: " << text << std::endl;
        }

    private:
        // Set when the Log is built, as the last member of StressRun, so every time is counted
        // from the construction of the run.
        const double startedMs = juce::Time::getMillisecondCounterHiRes();
        // mutable so that the const say and print can still take it.
        mutable std::mutex lock;
    };

    // What a run did and found. The audio thread and the message thread keep
    // their own fields, so nothing here needs a lock.
    struct Counts
    {
        // audio thread
        juce::int64 blocks = 0, zeroBlocks = 0, oneSampleBlocks = 0, noteOns = 0, noteOffs = 0, strayNoteOffs = 0;
        // stopsChecked counts the first block with samples after each random stop, and every block
        // played by stopEverything.
        juce::int64 stopsChecked = 0, seeks = 0, loopWraps = 0, loopChanges = 0, tempoChanges = 0;
        // message thread
        juce::int64 parameterChanges = 0, stateRestores = 0, damagedRestores = 0, rateChanges = 0, editorOpens = 0;
    };

    // Collects failures from both threads under one lock. Only the first 20 texts are kept, but
    // every failure is counted: with 25 failures, print shows 20 while total() gives 25, and run's
    // exit code follows total().
    class Failures
    {
    public:
        void add (const juce::String& text)
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (texts.size() < 20)
                texts.add (text);
            ++count;
        }

        int total() const
        {
            const std::lock_guard<std::mutex> guard (lock);
            return count;
        }

        void print (const Log& log) const
        {
            const std::lock_guard<std::mutex> guard (lock);
            for (const auto& text : texts)
                log.say ("FAILED: " + text);
        }

    private:
        mutable std::mutex lock;
        juce::StringArray texts;
        int count = 0;
    };

    // The notes one instance holds down, from the events it sent.
    class NoteTracker
    {
    public:
        // Each event must be a note-on or note-off on channels 1 to 4; anything else is a failure
        // and is skipped. A key is the pair (channel, note). In JUCE, a note-on with velocity 0 is
        // not isNoteOn, so it is counted as a note-off here.
        void take (int instance, const std::vector<HostedEvent>& events, Counts& counts, Failures& failures)
        {
            for (const auto& event : events)
            {
                const auto& m = event.message;
                if (! m.isNoteOnOrOff() || m.getChannel() < 1 || m.getChannel() > 4)
                {
                    failures.add ("instance " + juce::String (instance) + " sent " + event.describe());
                    continue;
                }

                const auto key = std::make_pair (m.getChannel(), m.getNoteNumber());
                if (m.isNoteOn())
                {
                    ++counts.noteOns;
                    // insert reports false in .second when the key is already down: a second
                    // note-on without a note-off in between.
                    if (! sounding.insert (key).second)
                        failures.add ("instance " + juce::String (instance) + " struck a sounding note again: " + event.describe());
                }
                else
                {
                    ++counts.noteOffs;
                    // A note-off for a key that is not down is only counted as stray and does not
                    // fail the run.
                    if (sounding.erase (key) == 0)
                        ++counts.strayNoteOffs;
                }
            }
        }

        // The notes still down, as "channel/key" texts.
        juce::String describeSounding() const
        {
            juce::StringArray notes;
            for (const auto& [channel, note] : sounding)
                notes.add (juce::String (channel) + "/" + juce::String (note));
            return notes.joinIntoString (" ");
        }

        bool isSilent() const { return sounding.empty(); }

    private:
        // Ordered by channel, then note, so describeSounding lists them that way, e.g. "1/60 1/64
        // 2/48".
        std::set<std::pair<int, int>> sounding;
    };

    // Members are destroyed in reverse order, so a window still held here goes before the runner
    // and the plug-in.
    struct Instance
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        std::unique_ptr<BlockRunner> runner;
        NoteTracker notes;
        bool stopPending = false; // stopped; the next block of samples must end every note
        std::unique_ptr<EditorWindow> window;
    };

    // Used in order: construction, load(), then run(). The audio thread draws only from
    // audioRandom and the message thread only from messageRandom, so a given seed repeats the
    // audio thread's block sizes and transport moves. Which message step meets which round still
    // depends on timing.
    class StressRun
    {
    public:
        explicit StressRun (const StressOptions& o)
            : options (o)
            , audioRandom (o.seed)
            , messageRandom (o.seed * 7919 + 1)
        {}

        // Loads every instance at the current rate, each with its own BlockRunner. The first
        // plug-in that fails to load ends this with false. The initial chunk goes to instance 0
        // before the roles are set, and the wait for followers records a failure but still returns
        // true.
        bool load()
        {
            log.say ("loading " + juce::String (options.instances) + " instances");
            for (int i = 0; i < options.instances; ++i)
            {
                juce::String error;
                auto plugin = loadPlugin (options.bundle, rate, maxBlockSize, error, Processing::realtime);
                if (plugin == nullptr)
                {
                    std::cerr << "error: " << error << "\n";
                    return false;
                }
                // Earlier Instances may move when the vector grows. The plug-ins behind the
                // unique_ptrs stay put, so the runner's reference to its plug-in survives.
                auto& instance = instances.emplace_back();
                instance.plugin = std::move (plugin);
                instance.runner = std::make_unique<BlockRunner> (*instance.plugin, rate, maxBlockSize);
            }
            log.say ("loaded");

            if (! options.initialChunk.isEmpty())
                setPluginChunk (*instances[0].plugin, options.initialChunk);

            // The first leads, the others follow; with a state of its own for the
            // leader, every follower must have taken its sections before playing.
            for (size_t i = 0; i < instances.size(); ++i)
                if (auto* sync = findParameter (*instances[i].plugin, "Sync Mode"))
                    setParameter (*sync, i == 0 ? "Leader" : "Follower");
            log.say ("instance 0 asked to lead, the others to follow");
            waitForFollowers();
            return true;
        }

        // Waits until every follower holds the leader's sections, saying when
        // each step happened: the roles each instance shows, the leader's
        // record in the shared file, each follower taking the sections. The
        // bound is far beyond what a busy machine needs; reaching it fails
        // the run with what was seen.
        void waitForFollowers()
        {
            static constexpr double boundMs = 60000.0;
            // Read once, after the roles are set. With no state of its own the leader may report
            // no sections; a follower with none then matches at once, because two empty lists are
            // equal.
            const auto leaderSections = sectionNames (persistentState (*instances[0].plugin).get());
            const auto syncFile = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                      .getChildFile ("TULVEX/Marovane/leader-sync.json");

            // The roles start empty, so the first pass logs every instance's role.
            std::vector<juce::String> roles (instances.size());
            std::vector<bool> following (instances.size(), false);
            juce::String record;
            int followers = 0;
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + boundMs;

            for (;;)
            {
                for (size_t i = 0; i < instances.size(); ++i)
                {
                    const auto state = persistentState (*instances[i].plugin);
                    const auto role = describeRole (*instances[i].plugin, state.get());
                    if (role != roles[i])
                        log.say ("instance " + juce::String ((int) i) + ": " + role);
                    roles[i] = role;

                    // following latches, so each follower is counted once. Instance 0 is the
                    // leader and is never counted.
                    if (i > 0 && ! following[i] && sectionNames (state.get()) == leaderSections)
                    {
                        following[i] = true;
                        ++followers;
                        log.say ("instance " + juce::String ((int) i) + " has the leader's sections");
                    }
                }

                // Only the first text is compared, and it includes the write time in ms, so each
                // rewrite is logged even when its content is unchanged. The second text carries an
                // age that changes on every pass.
                if (const auto [seen, text] = describeRecord (syncFile, leaderSections); seen != record)
                {
                    record = seen;
                    log.say ("shared file: " + text);
                }

                // With a single instance, 0 followers are needed, so the loop ends on its first
                // pass.
                if (followers == (int) instances.size() - 1 || juce::Time::getMillisecondCounterHiRes() > deadline)
                    break;
                // This is the message thread. Dispatching for 50 ms between passes lets the
                // plug-in's message-thread work, and with it the following, go on.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            }

            log.say ("followers with the leader's sections before playing " + juce::String (followers) + " of "
                     + juce::String ((int) instances.size() - 1));
            // Only with a state given to the leader does a slow follower fail the run, since
            // without one the default sections may match from the start.
            if (! options.initialChunk.isEmpty() && followers != (int) instances.size() - 1)
                failures.add ("the followers did not take the leader's sections within "
                              + juce::String (boundMs / 1000.0, 0) + " s");
        }

        // An instance's own record in its state (null when it has none).
        static std::unique_ptr<juce::XmlElement> persistentState (juce::AudioPluginInstance& plugin)
        {
            const auto chunk = getPluginChunk (plugin);
            // Gives null for a chunk that is not JUCE's binary-wrapped XML, and then this returns
            // null too.
            auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
            const auto* state = xml != nullptr ? xml->getChildByName ("PersistentState") : nullptr;
            // The child is copied, because xml owns it and is freed on return.
            return state != nullptr ? std::make_unique<juce::XmlElement> (*state) : nullptr;
        }

        // The names of the sections in a record, in order.
        static juce::StringArray sectionNames (const juce::XmlElement* state)
        {
            juce::StringArray names;
            const auto* sections = state != nullptr ? state->getChildByName ("Sections") : nullptr;
            // Only the first child of Sections is walked; its children are the sections. For
            // <Sections><L><S name="A"/><S name="B"/></L></Sections> this gives A, B.
            if (const auto* chain = sections != nullptr ? sections->getFirstChildElement() : nullptr)
                for (const auto* section : chain->getChildIterator())
                    names.add (section->getStringAttribute ("name"));
            return names;
        }

        // "Sync Mode <the parameter>, stored role <the record's>".
        static juce::String describeRole (juce::AudioPluginInstance& plugin, const juce::XmlElement* state)
        {
            // With neither a parameter nor a state it reads "Sync Mode missing, stored role no
            // state".
            auto* parameter = findParameter (plugin, "Sync Mode");
            return "Sync Mode " + (parameter != nullptr ? parameter->getCurrentValueAsText() : juce::String ("missing"))
                   + ", stored role " + (state != nullptr ? state->getStringAttribute ("syncMode", "none") : juce::String ("no state"));
        }

        // Whose record the shared file holds, when it was written and whether
        // its sections are the leader's; the first text names the record, the
        // second adds its age.
        static std::pair<juce::String, juce::String> describeRecord (const juce::File& file, const juce::StringArray& leaderSections)
        {
            // A missing file gives "none" and a file that is not a JSON object gives "unreadable",
            // the same in both texts, so each is logged once.
            if (! file.existsAsFile())
                return { "none", "none" };
            const auto parsed = juce::JSON::parse (file.loadFileAsString());
            if (! parsed.isObject())
                return { "unreadable", "unreadable" };
            juce::StringArray names;
            if (const auto* sections = parsed["payload"]["sections"].getArray())
                for (const auto& section : *sections)
                    names.add (section["name"].toString());
            // A missing updatedAtMs converts to 0.
            const auto written = (juce::int64) parsed["updatedAtMs"];
            // The leader id is cut at its first ':'; an id with no ':' is kept whole.
            const auto record = "leader " + parsed["leaderId"].toString().upToFirstOccurrenceOf (":", false, false) + ", "
                                + (names == leaderSections ? juce::String ("the leader's sections") : "sections (" + names.joinIntoString (", ") + ")");
            return { record + " " + juce::String (written),
                     record + ", written " + juce::String ((juce::Time::currentTimeMillis() - written) / 1000.0, 2) + " s ago" };
        }

        // The audio thread plays every round while this thread runs random message steps until it
        // is done. Then one final stop check is made under the lock, the windows are closed, the
        // instances are unloaded and the counts and failures are printed. The result is 0 only
        // when no failure was recorded.
        int run()
        {
            // Atomic, so the flag set by the audio thread is seen by the loop below.
            std::atomic<bool> audioDone { false };
            std::thread audio ([&] {
                for (int round = 0; round < options.blocks; ++round)
                {
                    {
                        // Held for a whole round, so changeSampleRate, which takes the same lock,
                        // falls only between rounds and never between two instances of one round.
                        const std::lock_guard<std::mutex> guard (processLock);
                        for (size_t i = 0; i < instances.size(); ++i)
                            playOneBlock ((int) i);
                    }
                    // Faster than real time, but slow enough for the plug-in's
                    // own threads and the message thread to act between rounds.
                    std::this_thread::sleep_for (std::chrono::microseconds (500));
                    // Every 1000th round; counts.noteOns is read here on the audio thread, which
                    // owns it.
                    if ((round + 1) % 1000 == 0)
                        log.say ("round " + juce::String (round + 1) + " of " + juce::String (options.blocks) + ", note-ons so far "
                                 + juce::String (counts.noteOns));
                }
                audioDone = true;
            });

            // Each pass makes one random step, then dispatches messages for 1 to 10 ms.
            while (! audioDone)
            {
                messageThreadStep();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1 + messageRandom.nextInt (10));
            }
            // Joined before the audio thread's counts are read.
            audio.join();

            {
                const std::lock_guard<std::mutex> guard (processLock);
                // The audio thread has ended, but playBlock still runs under processLock, as its
                // rule requires.
                stopEverything ("at the end");
            }
            for (auto& instance : instances)
                closeEditorWindow (std::move (instance.window));
            // Waits for the windows just closed, and any earlier ones still closing, before the
            // plug-ins go.
            if (! finishClosingEditorWindows())
                failures.add ("editor windows were not closed");
            // Lets messages still queued, e.g. from the closed windows, run while the plug-ins are
            // still loaded.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
            // What the framework inside the module does when its last instance
            // goes (its shutdown, on this thread) is told apart in the log.
            log.say ("unloading");
            for (auto& instance : instances)
            {
                instance.plugin->releaseResources();
                // The runner goes before the plug-in it was built on.
                instance.runner.reset();
                instance.plugin.reset();
            }

            printCounts();
            failures.print (log);
            return failures.total() == 0 ? 0 : 1;
        }

    private:
        StressOptions options;
        std::vector<Instance> instances;
        std::mutex processLock;
        double rate = 44100.0;
        juce::Random audioRandom, messageRandom;
        Counts counts;
        Failures failures;
        Log log;

        //==============================================================================
        // The audio thread (or the message thread, while it holds processLock).
        int pickBlockSize()
        {
            // Of 100 rolls: 0-5 give an empty block (6%), 6-11 a single sample (6%), 12-29 give 1
            // to 64 (18%), 30-89 a power of two from 64 to 1024 (60%), and 90-99 give 1 to 2048
            // (10%).
            const auto roll = audioRandom.nextInt (100);
            if (roll < 6)
                return 0;
            if (roll < 12)
                return 1;
            if (roll < 30)
                return 1 + audioRandom.nextInt (64);
            if (roll < 90)
                return 64 << audioRandom.nextInt (5); // 64 .. 1024
            return 1 + audioRandom.nextInt (maxBlockSize);
        }

        void moveTransport (Instance& instance)
        {
            auto& head = instance.runner->playHead;
            // Per thousand blocks: 0-5 toggle playing, 6-13 seek, 14-21 change the tempo, 22-25
            // change the loop; the other 974 leave the transport alone.
            const auto roll = audioRandom.nextInt (1000);
            if (roll < 6)
            {
                head.playing = ! head.playing;
                // A stop arms the check and a start disarms it. A stop and a start before any
                // block with samples therefore check nothing.
                instance.stopPending = ! head.playing;
            }
            else if (roll < 14)
            {
                ++counts.seeks;
                // Anywhere in a long song, now and then before its start or very far on.
                const auto where = audioRandom.nextInt (20);
                // where 0 gives a position 1 to 9 quarters before the start (5%), where 1 gives
                // 1e7 to 1.1e7 (5%), and the rest give 0 to 512 (90%).
                head.ppq = where == 0   ? -1.0 - audioRandom.nextDouble() * 8.0
                           : where == 1 ? 1.0e7 + audioRandom.nextDouble() * 1.0e6
                                        : audioRandom.nextDouble() * 512.0;
            }
            else if (roll < 22)
            {
                ++counts.tempoChanges;
                // 40 to 400 bpm.
                head.bpm = 40.0 + audioRandom.nextDouble() * 360.0;
            }
            else if (roll < 26)
            {
                ++counts.loopChanges;
                head.looping = ! head.looping;
                // The loop start falls on a bar line, 0 to 60 quarters, while looping is toggled,
                // so the new bounds may come with looping switched off.
                head.loopStart = 4.0 * audioRandom.nextInt (16);
                // Whole bars mostly, an odd length now and then.
                head.loopEnd = head.loopStart + (audioRandom.nextBool() ? 4.0 * (1 + audioRandom.nextInt (8)) : 0.25 + audioRandom.nextDouble() * 6.0);
            }
        }

        void playOneBlock (int index)
        {
            auto& instance = instances[(size_t) index];
            moveTransport (instance);
            playBlock (index, pickBlockSize());
        }

        void playBlock (int index, int numSamples)
        {
            auto& instance = instances[(size_t) index];
            auto& head = instance.runner->playHead;
            // Taken after moveTransport, so a backward seek is not counted as a loop wrap; only a
            // position that moves back while processing a looping block is.
            const auto before = head.ppq;
            const auto events = instance.runner->processBlock (numSamples);

            ++counts.blocks;
            counts.zeroBlocks += numSamples == 0 ? 1 : 0;
            counts.oneSampleBlocks += numSamples == 1 ? 1 : 0;
            counts.loopWraps += head.looping && head.ppq < before ? 1 : 0;
            // Events are checked after every block, so the tracker follows the plug-in's output
            // across blocks and instances.
            instance.notes.take (index, events, counts, failures);

            // An empty block leaves the check armed for the next block with samples.
            if (instance.stopPending && numSamples > 0)
            {
                instance.stopPending = false;
                ++counts.stopsChecked;
                if (! instance.notes.isSilent())
                    failures.add ("instance " + juce::String (index) + " kept notes sounding after the transport stopped: "
                                  + instance.notes.describeSounding());
            }
        }

        // Stops every transport and plays one block: every note must end.
        void stopEverything (const juce::String& when)
        {
            for (size_t i = 0; i < instances.size(); ++i)
            {
                auto& instance = instances[i];
                instance.runner->playHead.playing = false;
                // Disarmed first, so playBlock does not check and count this stop a second time;
                // the check follows here instead.
                instance.stopPending = false;
                // 256 samples, so the block has samples whatever the random sizes were.
                playBlock ((int) i, 256);
                ++counts.stopsChecked;
                if (! instance.notes.isSilent())
                    failures.add ("instance " + juce::String ((int) i) + " kept notes sounding " + when + ": "
                                  + instance.notes.describeSounding());
            }
        }

        //==============================================================================
        // The message thread.
        void messageThreadStep()
        {
            // The instance is drawn anew for each step. The roll 0-54 automates (55%), 55-74
            // restores a state (20%), 75-79 changes the rate (5%), and 80-89 toggles an editor
            // (10%) only with editors on; otherwise nothing happens.
            auto& instance = instances[(size_t) messageRandom.nextInt ((int) instances.size())];
            const auto roll = messageRandom.nextInt (100);
            if (roll < 55)
                automate (*instance.plugin);
            else if (roll < 75)
                restoreState (instance);
            else if (roll < 80)
                changeSampleRate();
            else if (roll < 90 && options.editors)
                toggleEditor (instance);
        }

        void automate (juce::AudioPluginInstance& plugin)
        {
            const auto& parameters = plugin.getParameters();
            // A parameter of the plug-in, drawn uniformly.
            auto* parameter = parameters[messageRandom.nextInt (parameters.size())];
            // Ends, middles and every step alike.
            const auto roll = messageRandom.nextInt (4);
            // 0 and 1 each a quarter of the time, a random value between them otherwise.
            const auto value = roll == 0 ? 0.0f : roll == 1 ? 1.0f
                                                            : messageRandom.nextFloat();
            // The change is wrapped in a gesture, as a host wraps a single edit.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (value);
            parameter->endChangeGesture();
            ++counts.parameterChanges;
        }

        // Another instance's state, this one's own, or a damaged copy of either,
        // while the audio thread plays on.
        void restoreState (Instance& target)
        {
            // The source may be the target itself.
            auto& source = instances[(size_t) messageRandom.nextInt ((int) instances.size())];
            auto chunk = getPluginChunk (*source.plugin);
            ++counts.stateRestores;

            // Measured on the source's chunk, so damage stays within the bytes before the
            // wrapper's tail.
            const auto ours = (int) pluginOwnBytes (chunk);
            // One restore in four is damaged, and only when the chunk has bytes of its own.
            if (messageRandom.nextInt (4) == 0 && ours > 0)
            {
                ++counts.damagedRestores;
                if (messageRandom.nextBool())
                    chunk.setSize ((size_t) messageRandom.nextInt (ours));
                else
                    for (int i = 0; i < 8; ++i)
                        static_cast<char*> (chunk.getData())[messageRandom.nextInt (ours)] = (char) messageRandom.nextInt (256);
            }
            // No lock is taken, so the state arrives while the audio thread keeps playing.
            setPluginChunk (*target.plugin, chunk);
        }

        // JUCE's VST3 wrapper appends data of its own to the plug-in's state:
        // eight zero bytes, a value tree, its size as 64 bits and a marker. It
        // trusts that size when it reads the state back, and reads out of bounds
        // when the size is damaged (JUCE 7.0.5), which no code of the plug-in
        // can prevent; damage is kept to the plug-in's own bytes before it.
        static size_t pluginOwnBytes (const juce::MemoryBlock& chunk)
        {
            // The marker is compared without its terminating zero, 15 characters.
            static constexpr char marker[] = "JUCEPrivateData";
            const auto markerSize = sizeof (marker) - 1;
            const auto size = chunk.getSize();
            const auto* bytes = static_cast<const char*> (chunk.getData());
            // Below 31 bytes the size field cannot be there. Without the marker the whole chunk
            // counts as the plug-in's own.
            if (size < markerSize + 16 || std::memcmp (bytes + size - markerSize, marker, markerSize) != 0)
                return size;

            juce::uint64 privateSize = 0;
            std::memcpy (&privateSize, bytes + size - markerSize - 8, 8);
            // 16 covers the eight zero bytes and the 8-byte size. For a 1000-byte chunk whose tree
            // is 100 bytes, the tail is 15 + 16 + 100 = 131, so 869 bytes are the plug-in's own.
            const auto tail = (juce::uint64) markerSize + 16 + juce::ByteOrder::swapIfBigEndian (privateSize);
            // A size larger than the chunk gives 0, and restoreState then leaves the chunk
            // undamaged.
            return tail <= size ? (size_t) (size - tail) : 0;
        }

        // As hosts do: the audio paused, every transport stopped (each plays one
        // more block, which must end its notes), prepared again at another rate.
        void changeSampleRate()
        {
            // Held throughout, so the audio thread waits between rounds until every instance is
            // prepared again.
            const std::lock_guard<std::mutex> guard (processLock);
            std::vector<bool> wasPlaying;
            for (auto& instance : instances)
                wasPlaying.push_back (instance.runner->playHead.playing);
            stopEverything ("when the sample rate changed");

            rate = sampleRates[messageRandom.nextInt ((int) std::size (sampleRates))];
            for (size_t i = 0; i < instances.size(); ++i)
            {
                auto& instance = instances[i];
                // The order a host uses: release, set the new details, prepare. The runner is then
                // given the new rate for its timing.
                instance.plugin->releaseResources();
                instance.plugin->setRateAndBufferSizeDetails (rate, maxBlockSize);
                instance.plugin->prepareToPlay (rate, maxBlockSize);
                instance.runner->setSampleRate (rate);
                // stopPending stays cleared, so restarting here arms no check.
                instance.runner->playHead.playing = wasPlaying[i];
            }
            ++counts.rateChanges;
        }

        void toggleEditor (Instance& instance)
        {
            // Opens a window when there is none, closes it otherwise.
            if (instance.window != nullptr)
            {
                closeEditorWindow (std::move (instance.window));
                return;
            }
            // The plug-in would hand a new window the editor that a closing
            // one still owns.
            if (! finishClosingEditorWindows())
            {
                failures.add ("an editor window was not closed");
                return;
            }
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance.plugin->createEditorIfNeeded());
            if (editor == nullptr)
            {
                failures.add ("an instance has no editor");
                return;
            }
            // The window is placed at a random position, 0 to 199 on each axis.
            instance.window = std::make_unique<EditorWindow> ("Marovane", std::move (editor),
                                                              juce::Point<int> (messageRandom.nextInt (200), messageRandom.nextInt (200)));
            ++counts.editorOpens;
        }

        // Called after the plug-ins are unloaded, when only this thread is left to touch counts.
        void printCounts() const
        {
            const auto& c = counts;
            log.say ("instances " + juce::String (options.instances) + ", rounds " + juce::String (options.blocks) + ", seed "
                     + juce::String (options.seed));
            log.say ("blocks " + juce::String (c.blocks) + " (zero-sample " + juce::String (c.zeroBlocks) + ", one-sample "
                     + juce::String (c.oneSampleBlocks) + ")");
            log.say ("note-ons " + juce::String (c.noteOns) + ", note-offs " + juce::String (c.noteOffs)
                     + ", note-offs of silent notes " + juce::String (c.strayNoteOffs));
            log.say ("transport stops checked " + juce::String (c.stopsChecked) + ", seeks " + juce::String (c.seeks)
                     + ", loop changes " + juce::String (c.loopChanges) + ", loop wraps " + juce::String (c.loopWraps)
                     + ", tempo changes " + juce::String (c.tempoChanges));
            log.say ("parameter changes " + juce::String (c.parameterChanges) + ", state restores while playing "
                     + juce::String (c.stateRestores) + " (damaged " + juce::String (c.damagedRestores) + "), sample-rate changes "
                     + juce::String (c.rateChanges) + ", editor opens " + juce::String (c.editorOpens));
            log.say ("failures " + juce::String (failures.total()));
        }
    };
} // namespace

int runStress (const StressOptions& options)
{
    StressRun run (options);
    // A failed load returns 1 before any round is played.
    if (! run.load())
        return 1;
    return run.run();
}

} // namespace marovane::host
