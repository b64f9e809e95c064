// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/compile/ChordGenerationThread.h"
#include "engine/records/StateFields.h"

#include <atomic>
#include <cstdint>

namespace marovane
{

// The edited state behind its lock: the one live PersistentState of an
// instance. Every read copies under the lock and every change runs under it,
// so no caller ever holds the lock itself; what follows a change (a
// recompile, the host parameters, the sync report) is the caller's to do
// after the change returns.
//
// Two values are also kept outside the lock, refreshed with every change, for
// readers that must not wait (the audio thread, the host's "Section"
// parameter on any thread): the section count with the selection, and the
// channel-1 output layer.
//
// The store also gives every section of the list its identity
// (SectionMode::SectionId): after every change, a section stored without one
// (new, or read from a chunk, a file or another instance), or with the one of
// a section before it in the list (a copy), is given a new one; every other
// section keeps its own. Identities are never given twice by one store.
class StateStore : public GenerationOwner
{
public:
    StateStore();

    // A copy of the whole record.
    PersistentState getStateCopy() const override;

    // Runs fn (const PersistentState&) under the lock and returns its result.
    template <typename Fn>
    auto read (Fn&& fn) const
    {
        const juce::ScopedLock lock (mutex);
        return fn (static_cast<const PersistentState&> (state));
    }

    // Runs change (PersistentState&) under the lock; the values kept outside
    // the lock follow.
    template <typename Fn>
    void modify (Fn&& change)
    {
        modify (std::forward<Fn> (change), [] (const PersistentState&) {});
    }

    // The same; then settled (const PersistentState&) runs in the same hold
    // of the lock, with the values kept outside it and the sections'
    // identities following the change.
    template <typename Fn, typename Settled>
    void modify (Fn&& change, Settled&& settled)
    {
        const juce::ScopedLock lock (mutex);
        change (state);
        refresh();
        settled (static_cast<const PersistentState&> (state));
    }

    // One field, as stored.
    template <typename T>
    T get (const Field<PersistentState, T>& field) const
    {
        const juce::ScopedLock lock (mutex);
        return state.*field.member;
    }

    // Stores a value within the field's range.
    template <typename T>
    void set (const Field<PersistentState, T>& field, T value)
    {
        modify ([&] (PersistentState& s) { s.*field.member = field.normalise (value); });
    }

    // Replaces the whole record.
    void replace (PersistentState newState);

    //==============================================================================
    // Without the lock.

    struct SectionChoice
    {
        int count = 0;
        int selection = -1; // -1 .. count - 1
    };

    SectionChoice sectionChoice() const;

    // 0..6; any other stored value reads 0.
    int outputLayerMode() const;

    // Grows with every change and replacement (whether or not a value really
    // changed), counted under the lock once the change is made. Whoever keeps
    // something made from a copy of the state reads the count before taking
    // the copy: while the count has not moved since, what was made is current.
    std::uint64_t changeCount() const { return changes.load(); }

private:
    void refresh();          // under the lock, after every change
    void identifySections(); // the same

    mutable juce::CriticalSection mutex;
    PersistentState state;
    std::uint64_t lastSectionId = 0; // the highest identity given or kept; under the lock

    std::atomic<std::uint64_t> packedChoice { 0 }; // count and selection + 1
    std::atomic<int> outputLayer { 0 };
    std::atomic<std::uint64_t> changes { 0 };

    JUCE_DECLARE_NON_COPYABLE (StateStore)
};

// The selection an index becomes in a list of sectionCount sections: -1 for
// none, at most the last section.
int clampSelection (int index, int sectionCount);

} // namespace marovane
