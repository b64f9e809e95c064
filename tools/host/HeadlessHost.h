// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace marovane::host
{

// A play head that reports what the host script says: play state, tempo and
// a quarter-note position that advances with every processed block.
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    bool playing = true;
    double bpm = 120.0;
    double ppq = 0.0;
    bool hasPosition = true;
    juce::int64 timeInSamples = 0;
    bool looping = false; // with loopStart < loopEnd, play wraps from loopEnd to loopStart
    double loopStart = 0.0, loopEnd = 0.0;

    juce::Optional<PositionInfo> getPosition() const override;

    // Moves the position on by a number of samples while playing, wrapping
    // round the loop.
    void advance (int numSamples, double sampleRate);
};

// One MIDI event that the plug-in returned, with the block that produced it.
struct HostedEvent
{
    int block = 0;
    int sample = 0;
    juce::MidiMessage message;

    juce::String describe() const; // "block sample on|off channel note velocity"
};

// Loads a VST3 bundle (or the inner module of one) and returns the first
// plug-in in it, prepared for the given rate and block size, for offline
// processing (as a host rendering a mixdown: every block is waited for) or
// real-time processing.
enum class Processing
{
    offline,
    realtime
};
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error,
                                                       Processing processing = Processing::offline);

// What a DAW's plug-in scan does: builds the first plug-in of the bundle only
// to read its description (and lets that instance go), then builds it again
// without preparing it, giving it a state or opening its window.
std::unique_ptr<juce::AudioPluginInstance> scanPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

// Finds a parameter by its id (e.g. "outputLayerMode") or its name ("Output Layer").
juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& idOrName);

// Sets a parameter from "0.25" (normalised) or from one of its value texts
// ("Bass"). Returns false when the text is neither.
bool setParameter (juce::AudioProcessorParameter& parameter, const juce::String& value);

juce::String parameterId (juce::AudioProcessorParameter& parameter);

// Runs blocks through the plug-in: each block is announced to the hook first
// (so a script can change parameters or the transport), then processed with
// the play head; returned MIDI is collected and the position advances when
// the transport plays. afterBlock, when set, runs once the block is processed.
class BlockRunner
{
public:
    BlockRunner (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

    ScriptedPlayHead playHead;
    std::function<void (int block)> beforeBlock;
    std::function<void (int block)> afterBlock;

    // Processes one block and returns the events it produced.
    std::vector<HostedEvent> processBlock();
    // The same with a block of another size (0 included) up to the prepared one.
    std::vector<HostedEvent> processBlock (int numSamples);
    std::vector<HostedEvent> processBlocks (int count);
    // After the plug-in was prepared again at another rate.
    void setSampleRate (double newRate) { sampleRate = newRate; }
    int blocksForBars (double bars) const;
    int currentBlock() const { return blockIndex; }

private:
    juce::AudioPluginInstance& plugin;
    double sampleRate;
    int blockSize;
    int blockIndex = 0;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
};

// The plug-in's editor in a top-level window of its own, which follows the
// size the editor asks for (its resize corner).
class EditorWindow : public juce::DocumentWindow
{
public:
    EditorWindow (const juce::String& title, std::unique_ptr<juce::AudioProcessorEditor> pluginEditor, juce::Point<int> position);
    ~EditorWindow() override;

    // Whoever opened the window closes it.
    void closeButtonPressed() override {}

    juce::AudioProcessorEditor& getEditor() { return *editor; }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Deletes an editor window later, from the message loop; every window of the
// host goes this way. JUCE's window embedding answers each change of the
// plug-in's window that the X server reports with a call it posts, holding a
// plain pointer to the window: a window deleted at once can be gone when that
// call runs. The window is deleted by a message that the message loop posts
// while it dispatches, so every call posted before runs first, and no X event
// is dispatched between that message's posting and its running.
void closeEditorWindow (std::unique_ptr<EditorWindow> window);

// Whether a window given to closeEditorWindow is not deleted yet. Until it
// is, the plug-in hands a new window the editor that the closing one owns.
bool editorWindowsAreClosing();

// Runs the message loop until every window given to closeEditorWindow is
// deleted, at most maxMs; true when none is left. Call it outside any message
// (before a new window, before the plug-in goes) where the loop may not run
// again.
bool finishClosingEditorWindows (int maxMs = 5000);

// The plug-in's own state chunk. JUCE's VST3 hosting wraps the component
// state in an XML document of its own; these unwrap and wrap it, so files and
// tests deal with exactly the bytes the plug-in wrote.
juce::MemoryBlock getPluginChunk (juce::AudioPluginInstance& plugin);
void setPluginChunk (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk);

// An XML state wrapped in JUCE's binary state-block header.
juce::MemoryBlock stateChunkFromXml (const juce::String& xmlText, juce::String& error);

// Writes the events as a type-1 MIDI file with 960 ticks per quarter note
// (see writeWholeFile).
bool writeEventsToMidiFile (const std::vector<HostedEvent>& events, int blockSize, double sampleRate, double bpm, const juce::File& file,
                           juce::String& error);

// Writes a file whole or not at all, through the kit's checked writer: a
// disk that takes only part of it (full, a file-size limit) fails the write
// and leaves the older file as it was, and a link in its place is written
// through. False, with why, when it failed.
bool writeWholeFile (const juce::File& file, const void* data, std::size_t numBytes, juce::String& error);

// The module file inside a VST3 bundle (a module is returned as it is).
juce::File pluginModuleFile (const juce::File& bundleOrModule);

// Paints the plug-in's window into a PNG file through the module's diagnostic
// entry point "marovaneRenderEditorView": the module builds a processor of
// its own from the plug-in's current state chunk, opens its window at the
// scale and writes the picture. The bundle (or its inner module) must be the
// one the plug-in was loaded from. A view name (see editor/EditorSnapshot.h)
// first opens one of the window's questions, states or overlays; an empty one
// paints the plain window.
bool paintEditorSnapshot (juce::AudioPluginInstance& plugin, const juce::File& bundleOrModule, double scale,
                          const juce::String& view, const juce::File& png, juce::String& error);

// The process's memory once a loaded plug-in has settled. Linux only:
// elsewhere the byte counts stay -1.
struct SettledMemory
{
    juce::int64 residentBytes = -1; // resident set size
    juce::int64 heapBytes = -1;     // what the C heap has handed out and not taken back
    int settledAfterMs = 0;
    bool settled = false;           // false: still busy when the time ran out
};

// Runs the message loop until the plug-in has settled (for a second none of
// the process's other threads, a background compile among them, used more
// than a fifth of it, and the heap in use stayed as it was), at most maxMs,
// then reads the memory.
SettledMemory measureSettledMemory (int maxMs);

// Whether a window can be opened: on Linux, whether the X display named by
// DISPLAY answers. JUCE opens an editor window without one and crashes inside
// its window embedding, so the host checks first.
bool windowsCanOpen();

// Console programs get no JUCE X error handler; Xlib's default one exits on the
// first harmless error under Xvfb. This installs a lenient one.
void installLenientXErrorHandler();

} // namespace marovane::host
