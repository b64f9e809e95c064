// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

/** A JSON object with the given properties in the given order, for tests and
    seed writers that build their inputs in code. */
inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    const juce::var value (o);

    for (const auto& [name, v] : properties)
        o->setProperty (name, v);

    return value;
}
