// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CompiledSectionBank.h"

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

// The slot through which compiled banks reach readers on other threads (the
// audio thread among them), with the version handshake of regeneration.
class CompiledBankSlot
{
public:
    BankPtr load() const { return bank.load(); }

    // Publishes a bank and clears the pending flag.
    void store (BankPtr newBank)
    {
        bank.store (std::move (newBank));
        pending.store (false);
    }

    // A compile input changed: bump the version and mark a compile as due.
    void markChanged()
    {
        version.fetch_add (1);
        pending.store (true);
    }

    // Publishes a bank compiled for version v when the version has not moved
    // since. The pending flag is only left clear when no change raced the
    // publish, so a due compile is never reported as done.
    bool publishIfCurrent (BankPtr newBank, std::uint64_t compiledVersion)
    {
        if (version.load() != compiledVersion)
            return false;
        bank.store (std::move (newBank));
        pending.store (false);
        if (version.load() != compiledVersion)
            pending.store (true);
        return true;
    }

    std::uint64_t currentVersion() const { return version.load(); }
    bool isPending() const { return pending.load(); }
    const std::atomic<std::uint64_t>& versionCounter() const { return version; }

private:
    std::atomic<BankPtr> bank;
    std::atomic<std::uint64_t> version { 0 };
    std::atomic<bool> pending { false };
};

// Compiles the owner's state in the background whenever it is woken, and
// publishes each bank whose version is still current. It is never killed:
// long compiles look at the exit request between chords and sections.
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
    juce::WaitableEvent event;   // auto-reset
    std::atomic<int> passes { 0 };

    JUCE_DECLARE_NON_COPYABLE (ChordGenerationThread)
};

} // namespace marovane
