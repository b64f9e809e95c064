// SPDX-License-Identifier: GPL-3.0-or-later
//
// marovane-host: loads a VST3 instrument without a DAW and drives it from the
// command line. See the README for the options.

#include "HeadlessHost.h"
#include "Session.h"
#include "Stress.h"

#include <iostream>
#include <utility>

using namespace marovane::host;

namespace
{
// Printed for --help with exit code 0, and for an unknown option or a missing or invalid plug-in
// path, block size, rate or tempo with exit code 2.
const char* usage = R"(usage: marovane-host [options] <plugin.vst3>

Steps run in this order: load state, replace state, wait, serve, memory, info, play, save state.
  --info                    print name, buses, MIDI flags and parameters
  --scan                    describe the plug-in as a DAW's plug-in scan does and let it go:
                            build it only to read its description, then build it once more,
                            keep it for the --wait milliseconds (0) while the message loop
                            runs, as a slower scanner does, print what --info prints and let
                            it go; it is never prepared, given a state or asked for its
                            window; the other steps are skipped
  --load-state FILE         restore the plug-in's binary state chunk
  --load-xml FILE           restore the state from an XML file (wrapped in JUCE's state header)
  --replace-xml FILE        after loading, let the plug-in settle (as --memory does), then restore
                            this XML state in place of the one it holds, as a user opening
                            another project does; repeatable, in the order given
  --save-state FILE         write the plug-in's state chunk after playing
  --print-state             print the state chunk's XML after playing
  --summary                 print the progression and sections the plug-in holds (after loading)
  --wait MS                 let the plug-in's message thread work for MS ms after loading
  --serve SECONDS           keep the loaded plug-in alive for SECONDS seconds, running the
                            message loop, so other processes can talk to it (its MCP bridge);
                            prints "serving" when it starts, and the time the plug-in then
                            takes to unload at the end ("unload: N ms")
  --memory                  after the wait and serve steps, let the plug-in settle (until the
                            process is idle and its heap steady for a second, at most 10
                            minutes) and print
                            "memory: resident N KiB, heap N KiB, settled after N ms" (Linux)
  --play BARS               play BARS bars (4/4) and print "block sample on|off channel note velocity"
  --bpm N                   tempo (120)
  --rate N                  sample rate (44100)
  --block N                 block size in samples (512)
  --start PPQ               start position in quarter notes (0)
  --stopped                 start with the transport stopped
  --realtime                process as a real-time host does (default: offline, as a host
                            rendering a mixdown, so a loaded or changed state plays at once)
  --set BLOCK:PARAM=VALUE   before block BLOCK set a parameter (id or name) to a normalised
                            value (0..1) or to one of its texts, and give the plug-in 50 ms
                            after that block to apply it; repeatable
  --transport BLOCK:WHAT    before block BLOCK: play, stop, or seek=PPQ; repeatable
  --midi-out FILE           also write the events to a MIDI file
  --editor-shot FILE.png    after the steps above, paint the plug-in's window (the real
                            bundle's editor, on its state at that point) into a PNG file
  --scale S                 the window scale for --editor-shot (1.0; 0.5 to 2.0 are the
                            window's limits)
  --editor-view NAME        open a view of the window before --editor-shot: a question
                            (delete-section, delete-only-section, rename-section,
                            take-over), the follower state (follower), the project
                            library (projects, projects-confirm, projects-error), the
                            mood generator (mood), the JSON overlay (json, json-error),
                            chord editing (chord-edit-rest, chord-edit-roots,
                            chord-edit-qualities, chord-edit-none, progression-text),
                            the help panel (help, help-mcp, help-privacy, help-update),
                            the welcome of a first opening (welcome) or the support
                            dialog (support)
  --session                 after loading, run as a small real-time DAW driven by commands on
                            standard input (see tools/host/Session.h); the other steps are skipped
  --window                  with --session: open the plug-in's editor in a top-level window
  --window-at X,Y           where that window goes on the screen (0,0)
  --window-title TEXT       its title (Marovane)
  --stress ROUNDS           after loading, run a stress test of several instances (see
                            tools/host/Stress.h) for ROUNDS audio rounds, print what it
                            checked and fail on any fault; a loaded state goes to the
                            first instance; the other steps are skipped
  --instances N             with --stress: how many instances (8)
  --seed N                  with --stress: the seed of its random choices (1)
  --editors                 with --stress: open and close editor windows too (needs a display)
)";

// One --set or --transport entry, carried out by beforeBlock before the block whose index matches
// block.
struct ScheduledStep
{
    int block = 0;
    juce::String what; // "PARAM=VALUE" for --set, "play"/"stop"/"seek=PPQ" for --transport
    bool isParameter = false;
};

// Splits at the first ':'. "12:Gain=0.5" gives block 12 and "Gain=0.5", and later colons stay in
// the second part. A block that is not a number reads as 0; only a text with no ':' is refused.
bool parseScheduled (const juce::String& text, bool isParameter, std::vector<ScheduledStep>& steps)
{
    if (! text.containsChar (':'))
        return false;
    steps.push_back ({ text.upToFirstOccurrenceOf (":", false, false).getIntValue(),
                       text.fromFirstOccurrenceOf (":", false, false), isParameter });
    return true;
}

// Input buses come first, then output buses, then one line per parameter: id, name, normalised
// value, its text and its number of steps.
void printInfo (juce::AudioPluginInstance& plugin)
{
    std::cout << "name: " << plugin.getName() << "\n";
    for (const bool isInput : { true, false })
    {
        for (int i = 0; i < plugin.getBusCount (isInput); ++i)
        {
            auto* bus = plugin.getBus (isInput, i);
            std::cout << (isInput ? "input bus: " : "output bus: ") << bus->getName() << " ("
                      << bus->getCurrentLayout().getDescription() << ", " << bus->getNumberOfChannels() << " channels)\n";
        }
    }
    std::cout << "accepts midi: " << (plugin.acceptsMidi() ? "yes" : "no") << "\n";
    std::cout << "produces midi: " << (plugin.producesMidi() ? "yes" : "no") << "\n";
    std::cout << "parameters: " << plugin.getParameters().size() << "\n";
    for (auto* parameter : plugin.getParameters())
        std::cout << "parameter: " << parameterId (*parameter) << " | " << parameter->getName (256) << " | "
                  << parameter->getValue() << " | " << parameter->getCurrentValueAsText() << " | steps "
                  << parameter->getNumSteps() << "\n";
}

// The edited progression and the sections of a Marovane state chunk.
void printSummary (juce::AudioPluginInstance& plugin)
{
    // Parsed the same way as in the stress run; a chunk that is not wrapped XML also ends up in
    // the no PersistentState case.
    const auto chunk = getPluginChunk (plugin);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    const auto* state = xml != nullptr ? xml->getChildByName ("PersistentState") : nullptr;
    if (state == nullptr)
    {
        std::cout << "state: no PersistentState in the chunk\n";
        return;
    }

    std::cout << "progression: " << state->getStringAttribute ("progression") << "\n";
    std::cout << "selected section: " << state->getStringAttribute ("selectedSectionViewIndex") << "\n";
    // Only the first child of Sections is walked; its children are the sections printed.
    if (const auto* sections = state->getChildByName ("Sections"))
        if (const auto* chain = sections->getFirstChildElement())
            for (const auto* section : chain->getChildIterator())
                std::cout << "section: " << section->getStringAttribute ("name") << " | "
                          << section->getStringAttribute ("progression") << " | body "
                          << section->getStringAttribute ("bodyVoicing") << "\n";
}

// The chunk of --load-state (the file's bytes) or --load-xml (an XML state
// wrapped in JUCE's header); empty when neither is given.
bool readStateArgument (const juce::String& loadState, const juce::String& loadXml, juce::MemoryBlock& chunk, juce::String& error)
{
    // --load-state wins when both options are given. With neither, the chunk is left untouched and
    // the result is true. Failure is told only by error, so stateChunkFromXml must set it when it
    // fails.
    if (loadState.isNotEmpty())
    {
        if (! juce::File (loadState).loadFileAsData (chunk))
            error = "cannot read " + loadState;
    }
    else if (loadXml.isNotEmpty())
    {
        chunk = stateChunkFromXml (juce::File (loadXml).loadFileAsString(), error);
        if (error.isNotEmpty())
            error = loadXml + ": " + error;
    }
    return error.isEmpty();
}

// Zero or a negative time runs no messages at all.
void runMessageLoopFor (int milliseconds)
{
    if (milliseconds > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

int main (int argc, char* argv[])
{
    // Creates JUCE's message manager, which every runDispatchLoopUntil here relies on.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    installLenientXErrorHandler();

    juce::StringArray args;
    // argv[0], the program itself, is skipped; each argument is read as UTF-8.
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    juce::String pluginPath, loadState, loadXml, saveState, midiOut, editorShot, editorView;
    double shotScale = 1.0;
    bool info = false, printState = false, summary = false, startStopped = false, realtime = false;
    bool session = false, memory = false, scan = false;
    SessionOptions sessionOptions;
    StressOptions stressOptions;
    int stressRounds = 0;
    double bars = 0.0, bpm = 120.0, rate = 44100.0, start = 0.0;
    int block = 512, waitMs = 0;
    double serveSeconds = 0.0;
    std::vector<ScheduledStep> steps;
    juce::StringArray replaceXml;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // A missing value ends the process with code 2. Otherwise i moves past the value, so the
        // value is never parsed as an option.
        auto next = [&]() -> juce::String {
            if (i + 1 >= args.size())
            {
                std::cerr << "missing value after " << arg << "\n";
                std::exit (2);
            }
            return args[++i];
        };

        if (arg == "--info")
            info = true;
        else if (arg == "--scan")
            scan = true;
        else if (arg == "--print-state")
            printState = true;
        else if (arg == "--summary")
            summary = true;
        else if (arg == "--stopped")
            startStopped = true;
        else if (arg == "--realtime")
            realtime = true;
        else if (arg == "--session")
            session = true;
        else if (arg == "--memory")
            memory = true;
        else if (arg == "--window")
            sessionOptions.openWindow = true;
        else if (arg == "--stress")
            stressRounds = next().getIntValue();
        else if (arg == "--instances")
            stressOptions.instances = next().getIntValue();
        else if (arg == "--seed")
            stressOptions.seed = next().getLargeIntValue();
        else if (arg == "--editors")
            stressOptions.editors = true;
        else if (arg == "--window-title")
            sessionOptions.windowTitle = next();
        else if (arg == "--window-at")
        {
            // "100,200" gives (100, 200). A missing second number reads as 0, since an index past
            // the end of a StringArray gives an empty string.
            const auto position = juce::StringArray::fromTokens (next(), ",", "");
            sessionOptions.windowPosition = { position[0].getIntValue(), position[1].getIntValue() };
        }
        else if (arg == "--load-state")
            loadState = next();
        else if (arg == "--load-xml")
            loadXml = next();
        else if (arg == "--replace-xml")
            replaceXml.add (next());
        else if (arg == "--save-state")
            saveState = next();
        else if (arg == "--midi-out")
            midiOut = next();
        else if (arg == "--editor-shot")
            editorShot = next();
        else if (arg == "--scale")
            shotScale = next().getDoubleValue();
        else if (arg == "--editor-view")
            editorView = next();
        else if (arg == "--wait")
            waitMs = next().getIntValue();
        else if (arg == "--serve")
            serveSeconds = next().getDoubleValue();
        else if (arg == "--play")
            bars = next().getDoubleValue();
        else if (arg == "--bpm")
            bpm = next().getDoubleValue();
        else if (arg == "--rate")
            rate = next().getDoubleValue();
        else if (arg == "--block")
            block = next().getIntValue();
        else if (arg == "--start")
            start = next().getDoubleValue();
        else if (arg == "--set" || arg == "--transport")
        {
            // A text without ':' stops parsing with code 2.
            if (! parseScheduled (next(), arg == "--set", steps))
            {
                std::cerr << arg << " expects BLOCK:..."
                          << "\n";
                return 2;
            }
        }
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << usage;
            return 0;
        }
        else if (arg.startsWith ("--"))
        {
            // Any argument not starting with "--" is taken as the plug-in path, and the last one
            // wins.
            std::cerr << "unknown option " << arg << "\n"
                      << usage;
            return 2;
        }
        else
            pluginPath = arg;
    }

    // Checked only after every option is read. A block size, rate or tempo of 0 or below shows the
    // usage.
    if (pluginPath.isEmpty() || block <= 0 || rate <= 0.0 || bpm <= 0.0)
    {
        std::cerr << usage;
        return 2;
    }

    juce::String error;
    juce::MemoryBlock chunk;
    // Read before the plug-in loads, so an unreadable file fails at once.
    if (! readStateArgument (loadState, loadXml, chunk, error))
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }

    // The replacing states are read when they are loaded, so the host holds
    // no more of them than a DAW would while the plug-in's memory is measured.
    for (const auto& file : replaceXml)
    {
        // Only existence is checked now, so a missing file fails before any of the minutes spent
        // settling.
        if (! juce::File (file).existsAsFile())
        {
            std::cerr << "error: cannot read " << file << "\n";
            return 1;
        }
    }

    // --stress comes before every other step; a loaded state goes to the leader, and the other
    // steps, --scan included, are skipped.
    if (stressRounds > 0)
    {
        if (stressOptions.editors && ! windowsCanOpen())
        {
            std::cerr << "error: --editors needs a display\n";
            return 2;
        }
        // Every path is taken relative to the current working directory.
        stressOptions.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (pluginPath);
        stressOptions.blocks = stressRounds;
        stressOptions.initialChunk = chunk;
        return runStress (stressOptions);
    }

    if (scan)
    {
        // The loaded state is never given to a scanned plug-in.
        const auto instance = scanPlugin (juce::File::getCurrentWorkingDirectory().getChildFile (pluginPath), rate, block, error);
        if (instance == nullptr)
        {
            std::cerr << "error: " << error << "\n";
            return 1;
        }
        runMessageLoopFor (waitMs);
        printInfo (*instance);
        return 0;
    }

    // Offline, the plug-in renders what it was given from the first block,
    // so the output does not depend on how fast its background threads are.
    auto plugin = loadPlugin (juce::File::getCurrentWorkingDirectory().getChildFile (pluginPath), rate, block, error,
                              realtime || session ? Processing::realtime : Processing::offline);
    if (plugin == nullptr)
    {
        std::cerr << "error: " << error << "\n";
        return 1;
    }

    // An empty chunk, from no option or from an empty --load-state file, keeps the plug-in's
    // default state.
    if (! chunk.isEmpty())
        setPluginChunk (*plugin, chunk);
    chunk.reset(); // the plug-in holds its state now; --memory measures what it holds

    // Each project is compiled and the plug-in idle before the next one
    // replaces it, as when a user opens one project after another.
    for (const auto& file : replaceXml)
    {
        // Waits at most 600000 ms (10 minutes) before each replacement.
        measureSettledMemory (10 * 60 * 1000);
        juce::MemoryBlock replacement;
        // An empty first argument sends the file down the XML path.
        if (! readStateArgument ({}, file, replacement, error))
        {
            std::cerr << "error: " << error << "\n";
            return 1;
        }
        setPluginChunk (*plugin, replacement);
    }

    runMessageLoopFor (waitMs);

    if (serveSeconds > 0.0)
    {
        std::cout << "serving" << std::endl;
        // 2.5 seconds become 2500 ms.
        runMessageLoopFor (juce::roundToInt (serveSeconds * 1000.0));
    }

    if (memory)
    {
        const auto settled = measureSettledMemory (10 * 60 * 1000);
        // A negative resident size means this platform is not measured.
        if (settled.residentBytes < 0)
            std::cout << "memory: not measured on this platform" << std::endl;
        else
            std::cout << "memory: resident " << settled.residentBytes / 1024 << " KiB, heap " << settled.heapBytes / 1024
                      << " KiB, " << (settled.settled ? "settled" : "still busy") << " after " << settled.settledAfterMs
                      << " ms" << std::endl;
    }

    // A session runs after the memory step and unloads the plug-in here itself, so the later steps
    // and the unload timing are skipped.
    if (session)
    {
        sessionOptions.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (pluginPath);
        sessionOptions.sampleRate = rate;
        sessionOptions.blockSize = block;
        sessionOptions.bpm = bpm;
        const auto result = runSession (*plugin, sessionOptions);
        plugin->releaseResources();
        plugin.reset();
        return result;
    }

    if (info)
        printInfo (*plugin);

    if (summary)
        printSummary (*plugin);

    if (bars > 0.0)
    {
        BlockRunner runner (*plugin, rate, block);
        runner.playHead.bpm = bpm;
        runner.playHead.ppq = start;
        runner.playHead.playing = ! startStopped;

        bool scriptOk = true;
        bool settleAfterBlock = false;
        // Every step for this block runs in the order given. An unknown transport step is reported
        // only when its block comes, not while parsing.
        runner.beforeBlock = [&] (int index) {
            for (const auto& step : steps)
            {
                if (step.block != index)
                    continue;

                if (step.isParameter)
                {
                    // "Gain=0.5" gives the name Gain and the value 0.5; without '=' the whole text
                    // is the name and the value is empty.
                    const auto name = step.what.upToFirstOccurrenceOf ("=", false, false);
                    const auto value = step.what.fromFirstOccurrenceOf ("=", false, false);
                    auto* parameter = findParameter (*plugin, name);
                    if (parameter == nullptr || ! setParameter (*parameter, value))
                    {
                        std::cerr << "error: cannot set " << step.what << "\n";
                        scriptOk = false;
                    }
                    // Set even when the change failed, so the 50 ms follow after this block either
                    // way.
                    settleAfterBlock = true;
                }
                else if (step.what == "play")
                    runner.playHead.playing = true;
                else if (step.what == "stop")
                    runner.playHead.playing = false;
                else if (step.what.startsWith ("seek="))
                    runner.playHead.ppq = step.what.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
                else
                {
                    std::cerr << "error: unknown transport step " << step.what << "\n";
                    scriptOk = false;
                }
            }
        };

        // While the transport plays, a parameter change reaches the plug-in with
        // the next processed block, and the plug-in may apply it later on its
        // message thread: its own thread on Linux, but this very thread on
        // Windows. Running this thread's message loop after that block lets the
        // change take effect from the following block on, on both systems, and
        // not whenever a thread happens to get to it.
        runner.afterBlock = [&] (int) {
            // exchange clears the flag, so the loop runs only after blocks that had a --set.
            if (std::exchange (settleAfterBlock, false))
                runMessageLoopFor (50);
        };

        const auto events = runner.processBlocks (runner.blocksForBars (bars));
        for (const auto& event : events)
            std::cout << event.describe() << "\n";

        if (midiOut.isNotEmpty()
            && ! writeEventsToMidiFile (events, block, rate, bpm, juce::File::getCurrentWorkingDirectory().getChildFile (midiOut), error))
        {
            std::cerr << "error: " << error << "\n";
            return 1;
        }
        // Checked after the events are printed and the MIDI file written, so a failed step still
        // leaves that output.
        if (! scriptOk)
            return 1;
    }

    if (editorShot.isNotEmpty())
    {
        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (editorShot);
        // The window is painted from the plug-in's state at this point, after any play and --set
        // steps.
        if (! paintEditorSnapshot (*plugin, juce::File::getCurrentWorkingDirectory().getChildFile (pluginPath), shotScale, editorView, target, error))
        {
            std::cerr << "error: editor shot: " << error << "\n";
            return 1;
        }
        std::cout << "editor shot: " << target.getFullPathName() << "\n";
    }

    if (printState || saveState.isNotEmpty())
    {
        // Taken once for both printing and saving, so both show the same state.
        const auto saved = getPluginChunk (*plugin);
        if (printState)
        {
            // A chunk that is not wrapped XML is reported only by its size.
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()))
                std::cout << xml->toString() << "\n";
            else
                std::cout << "state: " << saved.getSize() << " bytes, not XML\n";
        }
        if (saveState.isNotEmpty()
            && ! writeWholeFile (juce::File::getCurrentWorkingDirectory().getChildFile (saveState), saved.getData(), saved.getSize(), error))
        {
            std::cerr << "error: " << error << "\n";
            return 1;
        }
    }

    // Unloading must not wait for the plug-in's network requests: the time it
    // takes is reported for whoever served it.
    const auto unloadStart = juce::Time::getMillisecondCounterHiRes();
    plugin->releaseResources();
    plugin.reset();
    // The unload time is printed only after --serve, though the clock runs every time.
    if (serveSeconds > 0.0)
        std::cout << "unload: " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - unloadStart) << " ms" << std::endl;
    return 0;
}
