// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** Random identifiers in the lower-case dashed UUID form,
    "1b4e28ba-2fa1-4d2e-a3b1-5c0e0f1d2a3b" (install ids, MCP instance ids,
    request ids). */
namespace tulvex::UuidText
{
/** A new random (version 4) UUID, lower-case and dashed. Its 122 random bits
    come from the operating system's random source, so instances created in
    the same millisecond never share one. */
juce::String create();

/** True when the text is a UUID in exactly that form: 36 characters, dashes
    at 8, 13, 18 and 23, lower-case hexadecimal digits elsewhere. */
bool isDashedLowerCase (const juce::String& text);
} // namespace tulvex::UuidText
