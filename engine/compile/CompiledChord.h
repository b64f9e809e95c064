// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/parsing/ParsedChord.h"

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <optional>

namespace marovane
{

// Layer indices of a compiled chord.
enum Layer
{
    bassLayer = 0,
    bodyLayer = 1,
    shimmerLayer = 2
};

// A read-only view of one of a compiled chord's note lists, valid while the
// chord lives. Reading it never allocates (the audio thread reads layers).
class NoteView
{
public:
    // Iterators hold what they read, not the view: they stay valid while the
    // chord lives.
    class Iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = int;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = int;

        Iterator() = default;

        int operator*() const { return at (index); }
        int operator[] (difference_type n) const { return at (index + n); }
        Iterator& operator++() { ++index; return *this; }
        Iterator operator++ (int) { auto copy = *this; ++index; return copy; }
        Iterator& operator--() { --index; return *this; }
        Iterator operator-- (int) { auto copy = *this; --index; return copy; }
        Iterator& operator+= (difference_type n) { index += n; return *this; }
        Iterator& operator-= (difference_type n) { index -= n; return *this; }
        friend Iterator operator+ (Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+ (difference_type n, Iterator it) { return it += n; }
        friend Iterator operator- (Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator- (const Iterator& a, const Iterator& b) { return a.index - b.index; }
        friend bool operator== (const Iterator& a, const Iterator& b) { return a.index == b.index; }
        friend auto operator<=> (const Iterator& a, const Iterator& b) { return a.index <=> b.index; }

    private:
        friend class NoteView;
        Iterator (const std::uint8_t* n, const std::uint8_t* w, difference_type i) : narrow (n), wide (w), index (i) {}
        int at (difference_type i) const { return NoteView::read (narrow, wide, (size_t) i); }

        const std::uint8_t* narrow = nullptr;
        const std::uint8_t* wide = nullptr;
        difference_type index = 0;
    };

    NoteView() = default;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    int operator[] (size_t i) const { return read (narrow, wide, i); }
    int front() const { return (*this)[0]; }
    int back() const { return (*this)[count - 1]; }

    Iterator begin() const { return { narrow, wide, 0 }; }
    Iterator end() const { return { narrow, wide, (std::ptrdiff_t) count }; }

    NoteList toList() const { return { begin(), end() }; }

    friend bool operator== (const NoteView& a, const NoteView& b) { return std::equal (a.begin(), a.end(), b.begin(), b.end()); }
    friend bool operator== (const NoteView& a, const NoteList& b) { return std::equal (a.begin(), a.end(), b.begin(), b.end()); }

private:
    friend class PackedNoteLists;
    NoteView (const std::uint8_t* narrowValues, const std::uint8_t* wideValues, size_t n)
        : narrow (narrowValues), wide (wideValues), count (n)
    {
    }

    static int read (const std::uint8_t* narrow, const std::uint8_t* wide, size_t i)
    {
        if (narrow != nullptr)
            return narrow[i];
        std::int32_t value;
        std::memcpy (&value, wide + i * sizeof (value), sizeof (value));
        return value;
    }

    const std::uint8_t* narrow = nullptr; // values 0..255 as bytes, or
    const std::uint8_t* wide = nullptr;   // values as unaligned int32
    size_t count = 0;
};

std::ostream& operator<< (std::ostream& os, const NoteView& notes);

// The six note lists of a compiled chord in one small allocation: their
// lengths, then their notes, one byte each when every list is shorter than
// 256 notes and every note lies within 0..255 (always, for what the compile
// makes), otherwise four bytes each. Six vectors cost six allocations and
// their headers, about five times the notes themselves.
class PackedNoteLists
{
public:
    static constexpr size_t numLists = 6;

    PackedNoteLists() = default;
    explicit PackedNoteLists (const std::array<const NoteList*, numLists>& lists);
    PackedNoteLists (const PackedNoteLists& other);
    PackedNoteLists& operator= (const PackedNoteLists& other);
    PackedNoteLists (PackedNoteLists&&) noexcept = default;
    PackedNoteLists& operator= (PackedNoteLists&&) noexcept = default;

    NoteView list (size_t index) const;

private:
    size_t byteCount() const;

    std::unique_ptr<std::uint8_t[]> bytes; // null: six empty lists
};

// One parsed token with the notes of its three arrangement layers: the
// fields of the chord the parser read, then the layers and their union.
// Immutable once made; its note lists are read through views.
struct CompiledChord
{
    juce::String text;           // chord part without marker, as written; "R" for rests
    double start = 0.0;          // ticks from the start of the text
    double length = 0.0;         // ticks
    juce::String rootName;       // root as written
    bool playable = false;       // read and voiced; false for rests and unread tokens
    std::optional<int> bassNote; // chosen by the bass-line pass
    juce::String bassName;       // slash bass as written, empty when none
    int marker = markerNone;

    CompiledChord() = default;
    // The parsed chord with its layers (Bass, Body, Shimmer) and their union.
    CompiledChord (const ParsedChord& parsed, const std::array<NoteList, 3>& layers, const NoteList& allNotes);

    NoteView notes() const { return lists.list (notesList); }             // voiced notes of the parse
    NoteView voicedNotes() const { return lists.list (voicedNotesList); } // the same, as later passes read them
    NoteView layerNotes (int layer) const { return lists.list (firstLayerList + (size_t) layer); }
    NoteView allNotes() const { return lists.list (allNotesList); } // union of the layers, normalised

    // Copies: the chord as the parser read it, and its three layers.
    ParsedChord parsed() const;
    std::array<NoteList, 3> layers() const;

    friend bool operator== (const CompiledChord& a, const CompiledChord& b);

private:
    static constexpr size_t notesList = 0, voicedNotesList = 1, firstLayerList = 2, allNotesList = 5;
    PackedNoteLists lists;
};

} // namespace marovane
