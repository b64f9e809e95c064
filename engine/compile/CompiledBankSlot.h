// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/compile/CompiledSectionBank.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace marovane
{

// The slot through which compiled banks reach readers on other threads, with
// the version handshake of regeneration.
//
// Two kinds of reader: every thread but the audio thread takes a shared
// reference with load() (a short lock, never held while compiling); the audio
// thread calls acquireForAudio(), which takes no lock, allocates nothing and
// never drops a reference. The bank it got stays alive until its next call:
// a replaced bank is parked here and freed by a publisher or by
// releaseRetired() on another thread once the audio thread has moved on, so
// no bank or snapshot is ever freed on the audio thread.
class CompiledBankSlot
{
public:
    CompiledBankSlot() = default;
    ~CompiledBankSlot();

    BankPtr load() const;

    // Publishes a bank and clears the pending flag.
    void store (BankPtr newBank);

    // A compile input changed: bump the version and mark a compile as due.
    void markChanged()
    {
        version.fetch_add (1);
        pending.store (true);
    }

    // Publishes a bank compiled for version v when the version has not moved
    // since. The pending flag is only left clear when no change raced the
    // publish, so a due compile is never reported as done.
    bool publishIfCurrent (BankPtr newBank, std::uint64_t compiledVersion);

    std::uint64_t currentVersion() const { return version.load(); }
    bool isPending() const { return pending.load(); }
    const std::atomic<std::uint64_t>& versionCounter() const { return version; }

    // The audio thread's read (one audio thread per slot): the current bank,
    // valid until this is called again. Null before the first publish.
    const CompiledSectionBank* acquireForAudio() noexcept;

    // Frees the replaced banks that the audio thread no longer reads. Never
    // call it on the audio thread.
    void releaseRetired();

    // Replaced banks still parked (for tests and diagnostics).
    size_t retiredCount() const;

private:
    // Swaps in the bank under the lock; returns the banks that may be freed,
    // so they are destroyed after the lock is released.
    std::vector<BankPtr> swapIn (BankPtr newBank);
    std::vector<BankPtr> takeReleasable();

    mutable std::mutex mutex; // guards bank and retired
    BankPtr bank;
    std::vector<BankPtr> retired;
    std::atomic<const CompiledSectionBank*> live { nullptr };
    std::atomic<const CompiledSectionBank*> audioReading { nullptr };
    std::atomic<std::uint64_t> version { 0 };
    std::atomic<bool> pending { false };
};

} // namespace marovane
