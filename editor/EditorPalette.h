// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's shared colours (0xAARRGGBB) and its own colour ids.
namespace EditorPalette
{
constexpr juce::uint32 windowBackground = 0xff1e2030;
constexpr juce::uint32 panel = 0xff181926;
constexpr juce::uint32 baseFill = 0xff24273a;
constexpr juce::uint32 hoverFill = 0xff30364a;
constexpr juce::uint32 selectedFill = 0xff343a50;
constexpr juce::uint32 outline = 0xff494d64;
constexpr juce::uint32 outlineGrey = 0xff5b6078;
constexpr juce::uint32 lightText = 0xffcad3f5;
constexpr juce::uint32 dimText = 0xffa5adcb;
constexpr juce::uint32 dimmerText = 0xff8087a2;
constexpr juce::uint32 accent = 0xff8bd5ca;
constexpr juce::uint32 bassAccent = 0xff8dd9cc;
constexpr juce::uint32 bodyAccent = 0xff26c6da;
constexpr juce::uint32 shimmerAccent = 0xffb994f6;
constexpr juce::uint32 allAccent = 0xffb7bdf8;
constexpr juce::uint32 danger = 0xffed8796;

// Update notice on the help button.
constexpr juce::uint32 updateButtonColour = 0xfff5bde6;
constexpr juce::uint32 updateButtonOnColour = 0xfff0c6c6;
constexpr juce::uint32 updateButtonTextColour = 0xff181926;

// Colour ids of the editor's own, read by its look-and-feels.
constexpr int roleTabAccentColourId = 0x2001101;
constexpr int pillAccentColourId = 0x2001102;

// Accent of a role tab: 0 Bass, 2 Shimmer, anything else Body.
inline juce::Colour roleAccent (int tab)
{
    return juce::Colour (tab == 0 ? bassAccent : tab == 2 ? shimmerAccent
                                                          : bodyAccent);
}
} // namespace EditorPalette
