// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessHost.h"

#include "kit/files/LinkedFile.h"

#if JUCE_LINUX
#include <malloc.h>
#include <unistd.h>
#endif

#include <map>

#if MAROVANE_HOST_HAS_X11
#include <X11/Xlib.h>
#endif

namespace juce
{
// JUCE's own step of the message loop (its Linux and Windows loops have it):
// dispatches what is pending, or returns false when nothing is.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace marovane::host
{

juce::Optional<juce::AudioPlayHead::PositionInfo> ScriptedPlayHead::getPosition() const
{
    PositionInfo info;
    info.setIsPlaying (playing);
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (timeInSamples);
    if (hasPosition)
        info.setPpqPosition (ppq);
    if (looping && loopStart < loopEnd)
    {
        info.setIsLooping (true);
        info.setLoopPoints (LoopPoints { loopStart, loopEnd });
    }
    return info;
}

void ScriptedPlayHead::advance (int numSamples, double sampleRate)
{
    if (! playing)
        return;
    ppq += (double) numSamples / sampleRate * bpm / 60.0;
    timeInSamples += numSamples;
    if (looping && loopStart < loopEnd && ppq >= loopEnd)
        ppq = loopStart + std::fmod (ppq - loopStart, loopEnd - loopStart);
}

juce::String HostedEvent::describe() const
{
    const auto& m = message;
    juce::String kind;
    if (m.isNoteOn())
        kind = "on";
    else if (m.isNoteOff())
        kind = "off";
    else
        return juce::String (block) + " " + juce::String (sample) + " other " + juce::String::toHexString (m.getRawData(), m.getRawDataSize());

    return juce::String (block) + " " + juce::String (sample) + " " + kind + " " + juce::String (m.getChannel())
           + " " + juce::String (m.getNoteNumber()) + " " + juce::String ((int) m.getVelocity());
}

std::unique_ptr<juce::AudioPluginInstance> scanPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    // Reading the description builds an instance and lets it go at once.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());

    if (descriptions.isEmpty())
    {
        error = "No VST3 plug-in found in " + bundle.getFullPathName();
        return {};
    }

    return format.createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error,
                                                       Processing processing)
{
    auto instance = scanPlugin (bundle, sampleRate, blockSize, error);
    if (instance == nullptr)
        return {};

    instance->enableAllBuses();
    instance->setNonRealtime (processing == Processing::offline);
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

juce::String parameterId (juce::AudioProcessorParameter& parameter)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter))
        return withId->getParameterID();
    return juce::String (parameter.getParameterIndex());
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& idOrName)
{
    for (auto* parameter : plugin.getParameters())
        if (parameterId (*parameter) == idOrName || parameter->getName (256) == idOrName)
            return parameter;
    return nullptr;
}

bool setParameter (juce::AudioProcessorParameter& parameter, const juce::String& value)
{
    const auto trimmed = value.trim();
    float normalised = 0.0f;

    if (trimmed.containsOnly ("0123456789.") && trimmed.isNotEmpty())
    {
        normalised = juce::jlimit (0.0f, 1.0f, trimmed.getFloatValue());
    }
    else
    {
        // Find the normalised value whose text is the one asked for: by trying
        // every step of a stepped parameter, else by asking the plug-in.
        const auto steps = parameter.getNumSteps();
        bool found = false;
        if (steps >= 2 && steps <= 1024)
        {
            for (int i = 0; i < steps && ! found; ++i)
            {
                const auto candidate = (float) i / (float) (steps - 1);
                if (parameter.getText (candidate, 256).equalsIgnoreCase (trimmed))
                {
                    normalised = candidate;
                    found = true;
                }
            }
        }
        if (! found)
        {
            normalised = parameter.getValueForText (trimmed);
            found = parameter.getText (normalised, 256).equalsIgnoreCase (trimmed);
        }
        if (! found)
            return false;
    }

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
    return true;
}

BlockRunner::BlockRunner (juce::AudioPluginInstance& p, double rate, int size)
    : plugin (p)
    , sampleRate (rate)
    , blockSize (size)
{
    const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels(), 2);
    audio.setSize (channels, blockSize);
    plugin.setPlayHead (&playHead);
}

std::vector<HostedEvent> BlockRunner::processBlock()
{
    return processBlock (blockSize);
}

std::vector<HostedEvent> BlockRunner::processBlock (int numSamples)
{
    jassert (numSamples >= 0 && numSamples <= blockSize);
    if (beforeBlock)
        beforeBlock (blockIndex);

    audio.setSize (audio.getNumChannels(), numSamples, false, false, true);
    audio.clear();
    midi.clear();
    plugin.processBlock (audio, midi);

    std::vector<HostedEvent> events;
    for (const auto metadata : midi)
        events.push_back ({ blockIndex, metadata.samplePosition, metadata.getMessage() });

    playHead.advance (numSamples, sampleRate);
    if (afterBlock)
        afterBlock (blockIndex);
    ++blockIndex;
    return events;
}

std::vector<HostedEvent> BlockRunner::processBlocks (int count)
{
    std::vector<HostedEvent> all;
    for (int i = 0; i < count; ++i)
    {
        auto events = processBlock();
        all.insert (all.end(), events.begin(), events.end());
    }
    return all;
}

int BlockRunner::blocksForBars (double bars) const
{
    const auto samples = bars * 4.0 * 60.0 / playHead.bpm * sampleRate;
    return (int) std::ceil (samples / (double) blockSize);
}

juce::MemoryBlock getPluginChunk (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    juce::MemoryBlock chunk;
    if (auto wrapper = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = wrapper->getChildByName ("IComponent"))
            chunk.fromBase64Encoding (component->getAllSubText());
    return chunk;
}

void setPluginChunk (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk)
{
    juce::XmlElement wrapper ("VST3PluginState");
    wrapper.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (wrapper, hostState);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

juce::MemoryBlock stateChunkFromXml (const juce::String& xmlText, juce::String& error)
{
    juce::MemoryBlock chunk;
    auto xml = juce::parseXML (xmlText);
    if (xml == nullptr)
    {
        error = "Not an XML document";
        return chunk;
    }
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    return chunk;
}

bool writeEventsToMidiFile (const std::vector<HostedEvent>& events, int blockSize, double sampleRate, double bpm, const juce::File& file,
                           juce::String& error)
{
    constexpr int ticksPerQuarter = 960;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)), 0.0);

    for (const auto& event : events)
    {
        const auto samples = (double) event.block * blockSize + event.sample;
        const auto ticks = samples / sampleRate * bpm / 60.0 * ticksPerQuarter;
        track.addEvent (event.message, std::round (ticks));
    }
    track.updateMatchedPairs();

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (ticksPerQuarter);
    midiFile.addTrack (track);

    juce::MemoryOutputStream bytes;
    if (! midiFile.writeTo (bytes, 1))
    {
        error = "the MIDI file could not be made";
        return false;
    }
    return writeWholeFile (file, bytes.getData(), bytes.getDataSize(), error);
}

bool writeWholeFile (const juce::File& file, const void* data, std::size_t numBytes, juce::String& error)
{
    const auto written = tulvex::LinkedFile::write (file, data, numBytes);
    error = written.getErrorMessage();
    return written.wasOk();
}

EditorWindow::EditorWindow (const juce::String& title, std::unique_ptr<juce::AudioProcessorEditor> pluginEditor, juce::Point<int> position)
    : juce::DocumentWindow (title, juce::Colour (0xff101218), juce::DocumentWindow::closeButton, true)
    , editor (std::move (pluginEditor))
{
    setUsingNativeTitleBar (false);
    setResizable (false, false);
    setContentNonOwned (editor.get(), true);
    setTopLeftPosition (position);
    setVisible (true);
}

EditorWindow::~EditorWindow()
{
    clearContentComponent();
}

namespace
{
    // Windows given to closeEditorWindow and not deleted yet (message thread).
    int editorWindowsClosing = 0;
}

void closeEditorWindow (std::unique_ptr<EditorWindow> window)
{
    if (window == nullptr)
        return;

    // Posted twice: the first message runs inside the loop's dispatch of the
    // queue, and what it posts runs in that same dispatch, after what was
    // queued before it. A message that is never run (the loop ended for
    // good) leaves the window alive: better than deleting it after the
    // plug-in that made its editor. Once the loop's stop has been sent
    // nothing more can be posted ("quit" closes the window and then stops):
    // the first message deletes it then, or the host would wait for it in
    // vain before it unloads the plug-in.
    ++editorWindowsClosing;
    juce::MessageManager::callAsync ([closing = window.release()] {
        const auto deleteWindow = [closing] {
            delete closing;
            --editorWindowsClosing;
        };
        if (! juce::MessageManager::callAsync (deleteWindow))
            deleteWindow();
    });
}

bool editorWindowsAreClosing()
{
    return editorWindowsClosing > 0;
}

bool finishClosingEditorWindows (int maxMs)
{
    // The queue is run directly: after stopDispatchLoop the dispatch loop
    // itself does not run any more.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) maxMs;
    while (editorWindowsClosing > 0 && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return editorWindowsClosing == 0;
}

#if MAROVANE_HOST_HAS_X11
static int lenientXErrorHandler (::Display*, ::XErrorEvent*)
{
    return 0;
}
#endif

bool windowsCanOpen()
{
#if JUCE_WINDOWS
    return true;
#elif MAROVANE_HOST_HAS_X11
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay (display);
    return true;
#else
    return false;
#endif
}

void installLenientXErrorHandler()
{
#if MAROVANE_HOST_HAS_X11
    XSetErrorHandler (lenientXErrorHandler);
#endif
}

juce::File pluginModuleFile (const juce::File& bundleOrModule)
{
    if (! bundleOrModule.isDirectory())
        return bundleOrModule;
#if JUCE_WINDOWS
    return bundleOrModule.getChildFile ("Contents/x86_64-win").getChildFile (bundleOrModule.getFileName());
#else
    return bundleOrModule.getChildFile ("Contents/x86_64-linux").getChildFile (bundleOrModule.getFileNameWithoutExtension() + ".so");
#endif
}

bool paintEditorSnapshot (juce::AudioPluginInstance& plugin, const juce::File& bundleOrModule, double scale,
                          const juce::String& view, const juce::File& png, juce::String& error)
{
    const auto module = pluginModuleFile (bundleOrModule);

    // The module is loaded already; opening it again finds the same copy.
    juce::DynamicLibrary library;
    if (! library.open (module.getFullPathName()))
    {
        error = "cannot open " + module.getFullPathName();
        return false;
    }

    using RenderFunction = int (*) (const void*, int, double, const char*, const char*, char*, int);
    auto* render = reinterpret_cast<RenderFunction> (library.getFunction ("marovaneRenderEditorView"));
    if (render == nullptr)
    {
        error = module.getFileName() + " has no editor snapshot entry point";
        return false;
    }

    const auto chunk = getPluginChunk (plugin);
    char message[512] = {};
    if (render (chunk.getData(), (int) chunk.getSize(), scale, view.toRawUTF8(), png.getFullPathName().toRawUTF8(), message,
                (int) sizeof (message))
        != 1)
    {
        error = juce::String::fromUTF8 (message);
        return false;
    }
    return true;
}

//==============================================================================
#if JUCE_LINUX
namespace
{
// CPU seconds of every thread of the process but the calling one, by thread id.
std::map<juce::String, double> otherThreadsCpuSeconds()
{
    std::map<juce::String, double> seconds;
    const auto self = juce::String ((juce::int64) gettid());
    const auto ticksPerSecond = (double) sysconf (_SC_CLK_TCK);
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getFileName() == self)
            continue;
        // "tid (name) state ..." : utime and stime are the 14th and 15th
        // fields, the 12th and 13th after the name.
        const auto stat = task.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
        if (fields.size() > 12)
            seconds[task.getFileName()] = (double) (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / ticksPerSecond;
    }
    return seconds;
}

// What the C heap has handed out and not taken back.
juce::int64 heapInUse()
{
    const auto heap = mallinfo2();
    return (juce::int64) (heap.uordblks + heap.hblkhd);
}

juce::int64 residentBytes()
{
    // "VmRSS:   123456 kB"
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return -1;
}
}
#endif

SettledMemory measureSettledMemory (int maxMs)
{
    SettledMemory memory;
    const auto start = juce::Time::getMillisecondCounterHiRes();
#if JUCE_LINUX
    // The plug-in's threads (a background compile, its message thread) are
    // busy until none of them used more than a fifth of a second within one.
    // On a loaded machine a compile may get less than that share of a core,
    // so the heap must have stayed as it was too: a compile that made any
    // progress has grown it.
    constexpr int windowMs = 1000;
    constexpr double busyShare = 0.2;
    constexpr juce::int64 heapSteadyBytes = 64 * 1024;
    for (;;)
    {
        const auto before = otherThreadsCpuSeconds();
        const auto heapBefore = heapInUse();
        const auto windowStart = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (windowMs);
        const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - windowStart) * 0.001;

        memory.settled = std::abs (heapInUse() - heapBefore) < heapSteadyBytes;
        for (const auto& [thread, seconds] : otherThreadsCpuSeconds())
        {
            const auto earlier = before.find (thread);
            const auto used = seconds - (earlier != before.end() ? earlier->second : 0.0);
            if (used > busyShare * elapsedSeconds)
                memory.settled = false;
        }

        memory.settledAfterMs = juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start);
        if (memory.settled || memory.settledAfterMs >= maxMs)
            break;
    }
    memory.residentBytes = residentBytes();
    memory.heapBytes = heapInUse();
#else
    juce::ignoreUnused (maxMs);
    memory.settledAfterMs = juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start);
#endif
    return memory;
}

} // namespace marovane::host
