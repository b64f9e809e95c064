// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace marovane::SectionMode
{

// Which section of an instance's list a section is, apart from what it
// holds. The instance that keeps the list gives each section one and keeps it
// with the section for as long as the instance lives, through moves, renames
// and edits, so that whatever names a section across time (a draft, a
// question, an undo step) finds it wherever it stands now, or learns that it
// is gone. Never saved: a section read from a chunk, a file or another
// instance comes without one (0, none) and is given a new one when stored.
struct SectionId
{
    std::uint64_t value = 0;

    bool isValid() const noexcept { return value != 0; }
    bool operator== (const SectionId&) const = default;
};

// The identity a section carries beside its value, and no part of that
// value: two sections have the same content when they hold the same,
// whichever sections they are (isSameContent). Identities are compared as
// identities (a.id == b.id).
struct SectionIdentity
{
    SectionId id;

    bool operator== (const SectionIdentity&) const noexcept { return true; }
};

// One named section of a project. A plain value: copies are deep and
// independent, and a copy carries the identity of the section it was taken
// from (a copy stored beside its original is given an identity of its own).
struct SectionData : SectionIdentity
{
    juce::String name { "A" };
    juce::String progression;
    juce::String voicing { "Smooth" }; // older single voicing name; mirrors bodyVoicing
    juce::String bassVoicing { "Smooth" };
    juce::String bodyVoicing { "Smooth" };
    juce::String shimmerVoicing { "Smooth" };
    juce::String bassMotion { "Balanced" };
    int baseOctave = 3;
    bool arrangeBassLegato = false;
    bool arrangeBodyLegato = true;
    bool arrangeShimmerLegato = true;
    bool arrangeBassAddOctave = false;
    bool arrangeBassAddFifth = false;
    bool arrangeBodyAddRoot = true;
    bool arrangeBodyAddFifth = true;
    bool arrangeBodyWithShimmer = false;
    bool arrangeShimmerTopNoteEnabled = false;
    bool arrangeShimmerColorNotesEnabled = false;
    int bassOctave = 0;
    int bodyOctave = 0;
    int shimmerOctave = 1;
    juce::String scale;
    juce::String rootKey;
    juce::String suggestedBpm;

private:
    // What the sections hold, the identity aside: asked for by that name
    // (isSameContent), so that no search or comparison of sections takes a
    // look-alike for the section itself without saying so.
    bool operator== (const SectionData&) const = default;
    friend bool isSameContent (const SectionData& a, const SectionData& b);
};

using SectionList = std::vector<SectionData>;

// True when the two sections hold the same (every field equal, texts
// compared exactly, with case), whichever sections they are: identities are
// not compared. For lists, the same place by place.
bool isSameContent (const SectionData& a, const SectionData& b);
bool isSameContent (const SectionList& a, const SectionList& b);

// The place of the section with this identity in the list, or -1 when it is
// not there (or the identity is none).
int indexOfSection (const SectionList& sections, SectionId id);

// True when the two sections compile to the same result: every field but the
// name is equal (texts compared exactly, with case).
bool isSameCompileInput (const SectionData& a, const SectionData& b);

// The first free default section name: "A".."Z", then "27".."32", then
// "Section <count + 1>". A name is cut at the first " - " or " – " and
// compared without regard to case.
juce::String nextSectionName (const SectionList& sections);

} // namespace marovane::SectionMode

// The section record keeps the name that the plug-in's design gives its
// namespace, also outside the engine.
namespace SectionMode = marovane::SectionMode;
