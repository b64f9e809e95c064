// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/compile/CompiledBankSlot.h"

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

// Compiles the owner's state in the background whenever it is woken, and
// publishes each bank whose version is still current. It is never killed:
// long compiles look at the exit request between chords and sections. While
// idle it frees the banks that the audio thread has let go of.
class ChordGenerationThread : public juce::Thread
{
public:
    ChordGenerationThread (GenerationOwner& owner, CompiledBankSlot& slot);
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
    juce::WaitableEvent event; // auto-reset
    std::atomic<int> passes { 0 };

    JUCE_DECLARE_NON_COPYABLE (ChordGenerationThread)
};

} // namespace marovane
