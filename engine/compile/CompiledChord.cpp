// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/compile/CompiledChord.h"

#include <ostream>

namespace marovane
{

// Prints, for example, "{ 60, 64 }", or "{ }" for an empty view.
std::ostream& operator<< (std::ostream& os, const NoteView& notes)
{
    os << "{";
    for (size_t i = 0; i < notes.size(); ++i)
        os << (i == 0 ? " " : ", ") << notes[i];
    return os << " }";
}

//==============================================================================
// Layout: a flag byte (1: wide), then the six lengths, then the notes of
// each list in turn. Narrow: lengths and notes one byte each. Wide: lengths
// and notes four bytes each (unaligned int32).
namespace
{
    constexpr std::uint8_t wideFlag = 1;
    constexpr size_t headerBytes = 1;
    constexpr size_t wideBytes = sizeof (std::int32_t);

    // memcpy reads an int32 at any byte offset, since wide values are packed without alignment.
    std::int32_t readWide (const std::uint8_t* at)
    {
        std::int32_t value;
        std::memcpy (&value, at, sizeof (value));
        return value;
    }

    void writeWide (std::uint8_t* at, std::int32_t value) { std::memcpy (at, &value, sizeof (value)); }
}

PackedNoteLists::PackedNoteLists (const std::array<const NoteList*, numLists>& lists)
{
    size_t total = 0;
    bool wide = false;
    for (const auto* list : lists)
    {
        total += list->size();
        // One long list or one note outside 0..255 makes every list wide, because a single width
        // is kept for the whole block.
        wide = wide || list->size() > 255
               || std::any_of (list->begin(), list->end(), [] (int note) { return note < 0 || note > 255; });
    }
    // All six lists are empty: no allocation, and list() returns empty views.
    if (total == 0)
        return;

    const auto unit = wide ? wideBytes : 1;
    // Example: lengths 3, 3, 1, 1, 2, 4 (14 notes) take 1+20 bytes narrow, or 1+20*4=81 wide.
    bytes = std::make_unique<std::uint8_t[]> (headerBytes + (numLists + total) * unit);
    bytes[0] = wide ? wideFlag : 0;

    auto* length = bytes.get() + headerBytes;
    auto* note = length + numLists * unit;
    for (const auto* list : lists)
    {
        if (wide)
            writeWide (length, (std::int32_t) list->size());
        else
            *length = (std::uint8_t) list->size();
        length += unit;

        for (const auto value : *list)
        {
            if (wide)
                writeWide (note, value);
            else
                *note = (std::uint8_t) value;
            note += unit;
        }
    }
}

// The size is not stored. It is recomputed from the header and lengths, and the copy constructor
// relies on it.
size_t PackedNoteLists::byteCount() const
{
    if (bytes == nullptr)
        return 0;
    const auto wide = bytes[0] == wideFlag;
    const auto unit = wide ? wideBytes : 1;
    size_t total = 0;
    for (size_t i = 0; i < numLists; ++i)
        total += wide ? (size_t) readWide (bytes.get() + headerBytes + i * unit) : bytes[headerBytes + i];
    return headerBytes + (numLists + total) * unit;
}

// Deep copy of exactly byteCount() bytes; an empty source leaves bytes null.
PackedNoteLists::PackedNoteLists (const PackedNoteLists& other)
{
    if (const auto count = other.byteCount(); count > 0)
    {
        bytes = std::make_unique<std::uint8_t[]> (count);
        std::memcpy (bytes.get(), other.bytes.get(), count);
    }
}

PackedNoteLists& PackedNoteLists::operator= (const PackedNoteLists& other)
{
    // Copies into a temporary, then move-assigns, so a failed allocation leaves this object
    // unchanged.
    if (this != &other)
        *this = PackedNoteLists (other);
    return *this;
}

// A list's start is the sum of the lengths before it. Example: lengths 3, 3, 1 put list 2 at
// lengths + (6+6)*unit.
NoteView PackedNoteLists::list (size_t index) const
{
    if (bytes == nullptr || index >= numLists)
        return {};

    const auto wide = bytes[0] == wideFlag;
    const auto unit = wide ? wideBytes : 1;
    const auto* lengths = bytes.get() + headerBytes;
    const auto lengthAt = [&] (size_t i) { return wide ? (size_t) readWide (lengths + i * unit) : (size_t) lengths[i]; };

    size_t offset = 0;
    for (size_t i = 0; i < index; ++i)
        offset += lengthAt (i);

    const auto* first = lengths + (numLists + offset) * unit;
    // Exactly one pointer is set, and NoteView::read uses whichever one is non-null to choose the
    // width.
    return wide ? NoteView (nullptr, first, lengthAt (index)) : NoteView (first, nullptr, lengthAt (index));
}

//==============================================================================
CompiledChord::CompiledChord (const ParsedChord& parsed, const std::array<NoteList, 3>& layers, const NoteList& allNotes)
    : text (parsed.text)
    , start (parsed.start)
    , length (parsed.length)
    , rootName (parsed.rootName)
    , playable (parsed.playable)
    , bassNote (parsed.bassNote)
    , bassName (parsed.bassName)
    , marker (parsed.marker)
    , lists ({ &parsed.notes, &parsed.voicedNotes, &layers[0], &layers[1], &layers[2], &allNotes })
{
}

// Rebuilds a ParsedChord by copying the views into new NoteLists; this allocates, unlike reading
// the views.
ParsedChord CompiledChord::parsed() const
{
    ParsedChord chord;
    chord.text = text;
    chord.start = start;
    chord.length = length;
    chord.notes = notes().toList();
    chord.voicedNotes = voicedNotes().toList();
    chord.rootName = rootName;
    chord.playable = playable;
    chord.bassNote = bassNote;
    chord.bassName = bassName;
    chord.marker = marker;
    return chord;
}

std::array<NoteList, 3> CompiledChord::layers() const
{
    return { layerNotes (bassLayer).toList(), layerNotes (bodyLayer).toList(), layerNotes (shimmerLayer).toList() };
}

// Lists are compared by value through their views, so the same notes in narrow and wide encodings
// compare equal.
bool operator== (const CompiledChord& a, const CompiledChord& b)
{
    const auto sameLists = [&] {
        for (size_t i = 0; i < PackedNoteLists::numLists; ++i)
            if (! (a.lists.list (i) == b.lists.list (i)))
                return false;
        return true;
    };
    return a.text == b.text && a.start == b.start && a.length == b.length && a.rootName == b.rootName
           && a.playable == b.playable && a.bassNote == b.bassNote && a.bassName == b.bassName && a.marker == b.marker
           && sameLists();
}

} // namespace marovane
