// SPDX-License-Identifier: GPL-3.0-or-later
#include "processor/state/StateStore.h"

#include <algorithm>
#include <limits>

namespace marovane
{

// Anything below -1 becomes -1, and anything past the end becomes the last index: index 7 with 3
// sections gives 2. With no sections, every index becomes -1, because sectionCount - 1 is -1.
int clampSelection (int index, int sectionCount)
{
    return index < -1 ? -1 : juce::jmin (index, sectionCount - 1);
}

// Refreshing here gives any default sections their identities and makes the lock-free values match
// the default state before any reader sees them.
StateStore::StateStore()
{
    const juce::ScopedLock lock (mutex);
    refresh();
}

PersistentState StateStore::getStateCopy() const
{
    const juce::ScopedLock lock (mutex);
    return state;
}

void StateStore::replace (PersistentState newState)
{
    const juce::ScopedLock lock (mutex);
    state = std::move (newState);
    refresh();
}

// A section gets the next identity when its own is invalid or repeats one earlier in the list.
// Starting from 0 with identities 5, 5 and one invalid: the first keeps 5, the second gets 6 and
// the third gets 7.
void StateStore::identifySections()
{
    auto& sections = state.sections;
    for (auto i = sections.begin(); i != sections.end(); ++i)
    {
        auto& id = i->id;
        const auto repeated = std::any_of (sections.begin(), i, [&id] (const SectionMode::SectionData& s) { return s.id == id; });
        if (! id.isValid() || repeated)
            id.value = ++lastSectionId;
        else
            lastSectionId = std::max (lastSectionId, id.value); // a new one never repeats one kept
    }
}

// Packing count and selection into one atomic lets a reader never see a count from one change with
// a selection from another. The count is capped so it fits in 32 bits. Storing selection + 1 turns
// -1 into 0: 3 sections with selection 1 pack as (3 << 32) | 2.
void StateStore::refresh()
{
    identifySections();
    const auto count = (int) juce::jmin (state.sections.size(), (size_t) std::numeric_limits<std::int32_t>::max());
    const auto selection = clampSelection (state.selectedSectionViewIndex, count);
    packedChoice.store (((std::uint64_t) (std::uint32_t) count << 32) | (std::uint32_t) (selection + 1));
    outputLayer.store (state.outputLayerMode);
    changes.fetch_add (1);
}

StateStore::SectionChoice StateStore::sectionChoice() const
{
    const auto packed = packedChoice.load();
    return { (int) (packed >> 32), (int) (std::uint32_t) packed - 1 };
}

// The stored mode is normalised on every read.
int StateStore::outputLayerMode() const
{
    return StateFields::outputLayerMode.normalise (outputLayer.load());
}

} // namespace marovane
