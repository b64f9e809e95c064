// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/compile/CompiledSectionBank.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace marovane
{

namespace
{
    // A snapshot stands in for a section only if it exists, was compiled with the same default
    // duration and has the same compile input. With compareNames false, a section under another
    // name may share it, as sections share the active snapshot.
    bool canReuse (const SnapshotPtr& snapshot, const juce::String& defaultDuration,
                   const SectionMode::SectionData& section, bool compareNames)
    {
        return snapshot != nullptr
               && snapshot->defaultDuration == defaultDuration
               && (! compareNames || snapshot->section.name == section.name)
               && SectionMode::isSameCompileInput (snapshot->section, section);
    }

    // The previous bank's section snapshots by name and progression, so a
    // section that moved, or whose neighbours were inserted or deleted, finds
    // its snapshot wherever it stood. Names take part: a renamed section is
    // compiled again.
    class PreviousSections
    {
    public:
        // A null previous bank leaves bank null, so find returns nothing and every section is
        // compiled again.
        explicit PreviousSections (const BankPtr& previous)
        {
            if (previous == nullptr)
                return;
            bank = previous.get();
            for (size_t i = 0; i < bank->sections.size(); ++i)
                if (const auto& snapshot = bank->sections[i])
                    byKey.emplace (keyOf (snapshot->section), i);
        }

        // The index of a reusable snapshot for the section, the same index first.
        std::optional<size_t> find (size_t index, const juce::String& defaultDuration, const SectionMode::SectionData& section) const
        {
            if (bank == nullptr)
                return std::nullopt;
            // The snapshot at the same index is tried first, so a section that stayed in place is
            // found without a hash lookup.
            if (index < bank->sections.size() && canReuse (bank->sections[index], defaultDuration, section, true))
                return index;

            // Equal keys can come from duplicate sections or a hash collision, so each candidate
            // is checked in full by canReuse. The first one that matches wins.
            const auto [first, last] = byKey.equal_range (keyOf (section));
            for (auto it = first; it != last; ++it)
                if (canReuse (bank->sections[it->second], defaultDuration, section, true))
                    return it->second;
            return std::nullopt;
        }

    private:
        static std::uint64_t keyOf (const SectionMode::SectionData& section)
        {
            // Unsigned: the combination wraps instead of overflowing.
            return (std::uint64_t) section.name.hashCode64() * 31u + (std::uint64_t) section.progression.hashCode64();
        }

        const CompiledSectionBank* bank = nullptr;
        // A multimap, since several sections may share a name and progression.
        std::unordered_multimap<std::uint64_t, size_t> byKey;
    };
}

CompiledSectionBank compileSectionBank (const PersistentState& state, std::uint64_t version,
                                        const BankPtr& previous, const CompileControl& control)
{
    CompiledSectionBank bank;
    bank.version = version;

    const auto edited = makeSectionFromState (state);
    const auto& defaultDuration = state.defaultDuration;

    const SnapshotPtr previousActive = previous != nullptr ? previous->active : nullptr;
    // The active snapshot is reused only under the same name as the edited section.
    if (canReuse (previousActive, defaultDuration, edited, true))
    {
        bank.active = previousActive;
        bank.activeResult = previous->activeResult;
    }
    else
    {
        // The previous active snapshot is the fallback, so an edit with nothing playable keeps it
        // playing with status compileKeptPrevious. An aborted compile returns a bank with no
        // active snapshot and no sections.
        auto compiled = compileSection (edited, defaultDuration, version, previousActive, control);
        if (compiled.aborted)
            return bank;
        bank.active = std::move (compiled.snapshot);
        bank.activeResult = std::move (compiled.result);
    }

    // Checked before each section, so a newer version or an exit request ends the loop between
    // sections.
    const auto stopNow = [&] { return control.versionMovedFrom (version) || control.exitRequested(); };

    const PreviousSections previousSections (previous);

    for (size_t i = 0; i < state.sections.size() && ! stopNow(); ++i)
    {
        const auto& section = state.sections[i];
        // This is the positional snapshot, used only as the fallback if the new compile has
        // nothing playable. It is not the one find may match elsewhere.
        const SnapshotPtr previousSection = previous != nullptr && i < previous->sections.size() ? previous->sections[i] : nullptr;

        if (const auto reusable = previousSections.find (i, defaultDuration, section))
        {
            const auto j = *reusable;
            bank.sections.push_back (previous->sections[j]);
            // A result missing at index j reads as compileOk with no invalid tokens.
            bank.sectionResults.push_back (j < previous->sectionResults.size() ? previous->sectionResults[j] : CompileResult {});
            continue;
        }

        // A section that matches the edited state in everything but its name shares the active
        // snapshot and its result.
        if (canReuse (bank.active, defaultDuration, section, false))
        {
            bank.sections.push_back (bank.active);
            bank.sectionResults.push_back (bank.activeResult);
            continue;
        }

        auto compiled = compileSection (section, defaultDuration, version, previousSection, control);
        // An aborted compile leaves the bank with the sections compiled so far.
        if (compiled.aborted)
            break;
        bank.sections.push_back (std::move (compiled.snapshot));
        bank.sectionResults.push_back (std::move (compiled.result));
    }

    return bank;
}

size_t countChordsNotShared (const CompiledSectionBank* before, const CompiledSectionBank& after)
{
    // Snapshots are compared by pointer, so a snapshot shared between entries is counted once. For
    // example, before holds {A, B} and after holds {A, C}, with B holding 4 chords and C holding
    // 3: the count is 7.
    const auto snapshotsOf = [] (const CompiledSectionBank* bank) {
        std::unordered_set<const CompiledSnapshot*> snapshots;
        if (bank != nullptr)
        {
            snapshots.insert (bank->active.get());
            for (const auto& snapshot : bank->sections)
                snapshots.insert (snapshot.get());
            // A null active snapshot or a null section entry would otherwise be dereferenced when
            // chords are counted.
            snapshots.erase (nullptr);
        }
        return snapshots;
    };

    const auto a = snapshotsOf (before), b = snapshotsOf (&after);
    size_t count = 0;
    for (const auto* snapshot : a)
        count += b.contains (snapshot) ? 0 : snapshot->chords.size();
    for (const auto* snapshot : b)
        count += a.contains (snapshot) ? 0 : snapshot->chords.size();
    return count;
}

ProgressionPreview previewProgression (const PersistentState& state, const juce::String& text)
{
    auto section = makeSectionFromState (state);
    section.progression = text;

    // Version 0, no fallback and no control: a text with nothing playable yields the freshly
    // compiled silent snapshot.
    const auto compiled = compileSection (section, state.defaultDuration, 0, nullptr);

    ProgressionPreview preview;
    if (compiled.snapshot == nullptr)
        return preview;

    preview.chords = compiled.snapshot->parsedChords();
    for (const auto& chord : compiled.snapshot->chords)
        preview.layerNotes.push_back (chord.layers());
    return preview;
}

// The bisection needs the chords sorted by start.
int findChordIndexAt (const std::vector<CompiledChord>& chords, double position, int hint, double tolerance)
{
    const auto count = (int) chords.size();
    if (count == 0)
        return -1;

    const auto covers = [&] (int index) {
        const auto& chord = chords[(size_t) index];
        // The tolerance trims each chord's end. For a chord at 0 with length 480 and tolerance 10,
        // position 475 is not covered.
        return chord.start <= position && position < chord.start + chord.length - tolerance;
    };

    if (hint >= 0 && hint < count)
    {
        if (covers (hint))
            return hint;
        // The hint wraps, so after the last chord the first one is tried, as when a loop restarts.
        const auto next = (hint + 1) % count;
        if (covers (next))
            return next;
    }

    // First chord starting after the position; the one before it may cover it.
    const auto after = std::upper_bound (chords.begin(), chords.end(), position,
                                         [] (double x, const CompiledChord& chord) { return x < chord.start; });
    // A position before the first chord's start lies in no chord.
    if (after == chords.begin())
        return -1;
    const auto index = (int) std::distance (chords.begin(), after) - 1;
    // A position in a gap between chords returns -1.
    return covers (index) ? index : -1;
}

} // namespace marovane
