// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/compile/ChordGenerationThread.h"

namespace marovane
{

ChordGenerationThread::ChordGenerationThread (GenerationOwner& o, CompiledBankSlot& s)
    : juce::Thread ("ChordGenerationThread")
    , owner (o)
    , slot (s)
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

    while (! threadShouldExit())
    {
        if (! event.wait (2000))
        {
            slot.releaseRetired();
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
            if (slot.publishIfCurrent (std::move (bank), version))
                break;
        }
    }
}

} // namespace marovane
