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

// A set of (MIDI channel 1..16, note 0..127) keys as bits, iterated in
// ascending (channel, note) order.
class NoteKeys
{
public:
    static constexpr int numKeys = 16 * 128;

    static bool isValidKey (int channel, int note) { return channel >= 1 && channel <= 16 && note >= 0 && note <= 127; }

    // The key must be valid.
    void insert (int channel, int note) { set (index (channel, note)); }
    void erase (int channel, int note) { bits[(size_t) (index (channel, note) / 64)] &= ~bit (index (channel, note)); }
    bool contains (int channel, int note) const { return isValidKey (channel, note) && test (index (channel, note)); }

    bool empty() const;
    int size() const;

    bool operator== (const NoteKeys&) const = default;

    NoteKeys operator& (const NoteKeys& other) const
    {
        NoteKeys result;
        for (size_t w = 0; w < numWords; ++w)
            result.bits[w] = bits[w] & other.bits[w];
        return result;
    }

    NoteKeys operator| (const NoteKeys& other) const
    {
        NoteKeys result;
        for (size_t w = 0; w < numWords; ++w)
            result.bits[w] = bits[w] | other.bits[w];
        return result;
    }

    // Every key not in the set.
    NoteKeys operator~() const
    {
        NoteKeys result;
        for (size_t w = 0; w < numWords; ++w)
            result.bits[w] = ~bits[w];
        return result;
    }

    // Calls fn (channel, note) for every key in ascending order.
    template <typename Fn>
    void forEach (Fn&& fn) const
    {
        for (size_t w = 0; w < numWords; ++w)
            forEachInWord (w, fn);
    }

    // The keys as 64-bit words, in ascending order: key (channel, note) is
    // bit (channel - 1) * 128 + note.
    static constexpr size_t numWords = numKeys / 64;
    std::uint64_t word (size_t w) const { return bits[w]; }

    // Calls fn (channel, note) for every key of word w in ascending order.
    template <typename Fn>
    void forEachInWord (size_t w, Fn&& fn) const
    {
        for (auto word = bits[w]; word != 0; word &= word - 1)
        {
            const auto i = (int) w * 64 + std::countr_zero (word);
            fn (i / 128 + 1, i % 128);
        }
    }

private:

    static int index (int channel, int note) { return (channel - 1) * 128 + note; }
    static std::uint64_t bit (int i) { return std::uint64_t { 1 } << (i % 64); }
    bool test (int i) const { return (bits[(size_t) (i / 64)] & bit (i)) != 0; }
    void set (int i) { bits[(size_t) (i / 64)] |= bit (i); }

    std::array<std::uint64_t, numWords> bits {};
};

// A set of note keys, each with a "held" flag, iterated in ascending
// (channel, note) order. Fixed size, so the audio thread can build and
// compare maps without allocating.
class NoteMap
{
public:
    static constexpr int numKeys = NoteKeys::numKeys;

    static bool isValidKey (int channel, int note) { return NoteKeys::isValidKey (channel, note); }

    // Adds the key; its held flag becomes held OR the flag it already has.
    void add (int channel, int note, bool held)
    {
        if (! isValidKey (channel, note))
            return;
        present.insert (channel, note);
        if (held)
            heldKeys.insert (channel, note);
    }

    void remove (int channel, int note);
    void clear()
    {
        present = {};
        heldKeys = {};
    }

    bool contains (int channel, int note) const { return present.contains (channel, note); }
    bool isHeld (int channel, int note) const { return heldKeys.contains (channel, note); }
    bool empty() const { return present.empty(); }
    int size() const { return present.size(); }

    // Same keys (held flags are not compared).
    bool sameKeysAs (const NoteMap& other) const { return present == other.present; }

    // The keys, and those of them that are held.
    const NoteKeys& keySet() const { return present; }
    const NoteKeys& heldSet() const { return heldKeys; }

    // Calls fn (channel, note, held) for every key in ascending order.
    template <typename Fn>
    void forEach (Fn&& fn) const
    {
        present.forEach ([&] (int channel, int note) { fn (channel, note, heldKeys.contains (channel, note)); });
    }

    std::vector<std::pair<int, int>> keys() const;

    // Ends every note at sample 0 (velocity 0), in map order, and empties the map.
    void releaseInto (juce::MidiBuffer& midi);

private:
    NoteKeys present, heldKeys; // every held key is present
};

// Adds note events at one sample position: a note-off (velocity 0) for each
// key of offs, then a note-on at the velocity for each key of ons, each in
// ascending (channel, note) order. The buffer ends as it would after one
// addEvent per event in that order (behind the events already at that
// sample or before it, ahead of later ones), but the place is looked for
// once, not once per event, and the events go in at once.
void addNoteEvents (juce::MidiBuffer& midi, int sample, const NoteKeys& offs, const NoteKeys& ons, juce::uint8 onVelocity);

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
