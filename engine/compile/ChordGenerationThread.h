// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/compile/CompiledBankSlot.h"

#include <functional>

namespace marovane
{

// What the generation thread needs of whoever owns the edited state.
class GenerationOwner
{
public:
    virtual ~GenerationOwner() = default;

    // A copy of the whole state, taken under the owner's state lock.
    virtual PersistentState getStateCopy() const = 0;
};

// Gives the memory that the C heap keeps freed back to the system. glibc
// keeps what a thread's arena freed resident, so a process that replaced a
// large project would go on holding the old one's pages; elsewhere this does
// nothing. It walks the whole heap, holding each arena's lock in turn: never
// call it on the audio thread or where a wait of milliseconds matters.
void returnFreedMemoryToSystem() noexcept;

// Compiles the owner's state in the background whenever it is woken, and
// publishes each bank whose version is still current. It is never killed:
// long compiles look at the exit request between chords and sections. While
// idle it frees the banks that the audio thread has let go of, and after a
// large change (a project loaded or replaced, every section recompiled) it
// gives the memory freed back to the system once things are quiet.
class ChordGenerationThread : public juce::Thread
{
public:
    // A pass that compiled or let go of this many chords or more is a large
    // change: its compile's working memory and the snapshots it replaced
    // come to several megabytes.
    static constexpr size_t largeChangeChords = 8192;

    // How long the thread waits after a large change before it gives the
    // memory back: the audio thread lets go of the replaced bank with its next
    // block, and a burst of loads gives it back once.
    static constexpr int quietMsBeforeGivingBack = 200;

    ChordGenerationThread (GenerationOwner& owner, CompiledBankSlot& slot,
                           std::function<void()> giveBackFreedMemory = returnFreedMemoryToSystem);
    ~ChordGenerationThread() override;

    void wakeUp();

    // Asks the thread to exit, wakes it and waits until it has really ended.
    void stopAndWait();

    void run() override;

    // Number of compile passes run so far (for diagnostics and tests).
    int passCount() const { return passes.load(); }

private:
    GenerationOwner& owner;
    CompiledBankSlot& slot;
    const std::function<void()> giveBackFreedMemory;
    juce::WaitableEvent event; // auto-reset
    std::atomic<int> passes { 0 };

    JUCE_DECLARE_NON_COPYABLE (ChordGenerationThread)
};

} // namespace marovane
