// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/compile/CompiledBankSlot.h"

#include <algorithm>

namespace marovane
{

CompiledBankSlot::~CompiledBankSlot() = default;

BankPtr CompiledBankSlot::load() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return bank;
}

void CompiledBankSlot::store (BankPtr newBank)
{
    const auto releasable = swapIn (std::move (newBank));
    pending.store (false);
}

bool CompiledBankSlot::publishIfCurrent (BankPtr newBank, std::uint64_t compiledVersion)
{
    if (version.load() != compiledVersion)
        return false;

    const auto releasable = swapIn (std::move (newBank));
    pending.store (false);
    if (version.load() != compiledVersion)
        pending.store (true);
    return true;
}

std::vector<BankPtr> CompiledBankSlot::swapIn (BankPtr newBank)
{
    const std::lock_guard<std::mutex> lock (mutex);
    live.store (newBank.get());
    if (bank != nullptr)
        retired.push_back (std::move (bank));
    bank = std::move (newBank);
    auto releasable = takeReleasable();
    return releasable;
}

std::vector<BankPtr> CompiledBankSlot::takeReleasable()
{
    // Under the lock. The audio thread announces the bank it reads before it
    // checks that the bank is still the live one (acquireForAudio), so a bank
    // it may read is either live or announced here.
    const auto* reading = audioReading.load();
    std::vector<BankPtr> releasable;
    for (auto it = retired.begin(); it != retired.end();)
    {
        if (it->get() == reading)
        {
            ++it;
            continue;
        }
        releasable.push_back (std::move (*it));
        it = retired.erase (it);
    }
    return releasable;
}

void CompiledBankSlot::releaseRetired()
{
    std::vector<BankPtr> releasable;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        releasable = takeReleasable();
    }
}

size_t CompiledBankSlot::retiredCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return retired.size();
}

const CompiledSectionBank* CompiledBankSlot::acquireForAudio() noexcept
{
    // Announce, then confirm that the bank is still live. A publisher that
    // replaced it before the announcement was seen may already have freed it:
    // the confirmation fails and the newer bank is taken instead. Publishes
    // are a whole compile apart, so this settles at once in practice.
    auto* candidate = live.load();
    for (;;)
    {
        audioReading.store (candidate);
        auto* confirmed = live.load();
        if (confirmed == candidate)
            return candidate;
        candidate = confirmed;
    }
}

} // namespace marovane
