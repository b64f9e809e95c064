// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// The JSON overlay's icons (our own line art, in 24 x 24 view boxes) and the
// pages its chat-assistant buttons open.
namespace JsonOverlayArt
{
// The chat-assistant pages, opened in the default web browser.
inline const char* const chatGptAddress = "https://chatgpt.com/";
inline const char* const geminiAddress = "https://gemini.google.com/app";

// A speech bubble with three dots: the ChatGPT button.
juce::String chatBubbleIconSvg();

// Two overlapping speech bubbles: the Gemini button.
juce::String conversationIconSvg();

// A clipboard: the Paste button.
juce::String pasteIconSvg();
} // namespace JsonOverlayArt
