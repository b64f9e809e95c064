// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/compile/ChordGenerationThread.h"

#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace marovane
{

void returnFreedMemoryToSystem() noexcept
{
#if defined(__GLIBC__)
    malloc_trim (0);
#endif
}

ChordGenerationThread::ChordGenerationThread (GenerationOwner& o, CompiledBankSlot& s, std::function<void()> giveBack)
    : juce::Thread ("ChordGenerationThread")
    , owner (o)
    , slot (s)
    , giveBackFreedMemory (std::move (giveBack))
{
}

ChordGenerationThread::~ChordGenerationThread()
{
    stopAndWait();
}

void ChordGenerationThread::wakeUp()
{
    event.signal();
}

void ChordGenerationThread::stopAndWait()
{
    signalThreadShouldExit();
    wakeUp();
    // Never a forced kill: inside a host process that can deadlock or crash the
    // host. The compile checks the exit request often, so this returns within
    // about one chord's compile.
    while (isThreadRunning())
        waitForThreadToExit (100);
}

void ChordGenerationThread::run()
{
    CompileControl control;
    control.shouldExit = [this] { return threadShouldExit(); };
    control.versionCounter = &slot.versionCounter();

    // Set by a large change, cleared once the memory has been given back.
    bool memoryToGiveBack = false;

    while (! threadShouldExit())
    {
        if (! event.wait (memoryToGiveBack ? quietMsBeforeGivingBack : 2000))
        {
            slot.releaseRetired();
            if (std::exchange (memoryToGiveBack, false) && giveBackFreedMemory)
                giveBackFreedMemory();
            continue;
        }

        while (! threadShouldExit())
        {
            const auto version = slot.currentVersion();
            const auto state = owner.getStateCopy();
            const auto previous = slot.load();

            auto bank = std::make_shared<const CompiledSectionBank> (compileSectionBank (state, version, previous, control));
            ++passes;

            // A pass cut short by shutdown is incomplete: never publish it.
            if (threadShouldExit())
                break;
            const auto largeChange = countChordsNotShared (previous.get(), *bank) >= largeChangeChords;
            if (slot.publishIfCurrent (std::move (bank), version))
            {
                memoryToGiveBack = memoryToGiveBack || largeChange;
                break;
            }
        }
    }
}

} // namespace marovane
