// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/compile/CompiledSnapshot.h"
#include "engine/theory/Styles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace marovane
{

// A set of (MIDI channel 1..16, note 0..127) keys, each with a "held" flag,
// iterated in ascending (channel, note) order. Fixed size, so the audio thread
// can build and compare maps without allocating.
class NoteMap
{
public:
    static constexpr int numKeys = 16 * 128;

    static bool isValidKey (int channel, int note) { return channel >= 1 && channel <= 16 && note >= 0 && note <= 127; }

    // Adds the key; its held flag becomes held OR the flag it already has.
    void add (int channel, int note, bool held);
    void remove (int channel, int note);
    void clear()
    {
        present.fill (0);
        heldFlags.fill (0);
    }

    bool contains (int channel, int note) const { return isValidKey (channel, note) && test (present, index (channel, note)); }
    bool isHeld (int channel, int note) const { return isValidKey (channel, note) && test (heldFlags, index (channel, note)); }
    bool empty() const;
    int size() const;

    // Same keys (held flags are not compared).
    bool sameKeysAs (const NoteMap& other) const { return present == other.present; }

    // Calls fn (channel, note, held) for every key in ascending order.
    template <typename Fn>
    void forEach (Fn&& fn) const
    {
        for (int word = 0; word < numWords; ++word)
        {
            for (auto bits = present[(size_t) word]; bits != 0; bits &= bits - 1)
            {
                const auto i = word * 64 + std::countr_zero (bits);
                fn (i / 128 + 1, i % 128, test (heldFlags, i));
            }
        }
    }

    std::vector<std::pair<int, int>> keys() const;

    // Ends every note at sample 0 (velocity 0), in map order, and empties the map.
    void releaseInto (juce::MidiBuffer& midi);

private:
    static constexpr int numWords = numKeys / 64;
    using Bits = std::array<std::uint64_t, numWords>;

    static int index (int channel, int note) { return (channel - 1) * 128 + note; }
    static bool test (const Bits& bits, int i) { return (bits[(size_t) (i / 64)] >> (i % 64)) & 1u; }
    static void set (Bits& bits, int i) { bits[(size_t) (i / 64)] |= std::uint64_t { 1 } << (i % 64); }
    static void reset (Bits& bits, int i) { bits[(size_t) (i / 64)] &= ~(std::uint64_t { 1 } << (i % 64)); }

    Bits present {}, heldFlags {};
};

// Layers routed to channel 1 by each output layer mode ("All" .. "Body +
// Shimmer"), in the order they are added. Returns the number of layers.
int channelOneLayers (OutputLayerMode mode, int (&layers)[3]);

// The mix channel 1 plays: while the section has no Shimmer notes, every mix
// that holds the Shimmer ("All", "Shimmer", "Bass + Shimmer", "Body +
// Shimmer") plays as "All", so channel 1 neither falls silent nor loses
// layers to an empty one. The stored mode stays as it was chosen.
OutputLayerMode effectiveOutputLayerMode (OutputLayerMode mode, bool hasShimmerNotes) noexcept;

// Channel 1 carries the mode's layers, then Bass on 2, Body on 3, Shimmer on
// 4; each note is held when its layer is legato in the section.
NoteMap buildOutputNoteMap (const marovane::CompiledChord& chord, OutputLayerMode mode, const SectionMode::SectionData& legatoSource);

// Only layer 1..3 (Bass, Body, Shimmer) on channel layer + 1.
NoteMap buildLayerNoteMap (const marovane::CompiledChord& chord, int layer, const SectionMode::SectionData& legatoSource);

// Channel-1 layers of the mode, then Bass/Body/Shimmer on 2/3/4, each layer in
// its stored order, duplicates kept.
std::vector<std::pair<int, int>> outputNoteList (const std::array<marovane::NoteList, 3>& layers, OutputLayerMode mode);

} // namespace marovane
