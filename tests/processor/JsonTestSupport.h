// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// Parses JSON written in a test; a typo in the test fails it loudly.
inline juce::var parseJson (const juce::String& text)
{
    juce::var value;
    EXPECT_TRUE (juce::JSON::parse (text, value).wasOk()) << text;
    return value;
}

// A value as one line of JSON, for exact comparisons.
inline juce::String oneLineJson (const juce::var& value)
{
    return juce::JSON::toString (value, true);
}
