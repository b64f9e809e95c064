// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace marovane::InstanceSync
{

// The sync role of an instance. The state and the host parameter store its
// number.
enum class Mode
{
    Off = 0,
    Leader = 1,
    Follower = 2
};

// 0, 1 and 2 are kept; anything else is Off.
inline Mode toMode (int value)
{
    return value == 1 ? Mode::Leader : (value == 2 ? Mode::Follower : Mode::Off);
}

inline juce::String modeName (Mode mode)
{
    return mode == Mode::Leader ? "Leader" : (mode == Mode::Follower ? "Follower" : "Off");
}

// What a leader publishes: the selected section and a JSON payload.
struct SharedSnapshot
{
    int activeSectionIndex = -1;
    juce::var payload;
};

} // namespace marovane::InstanceSync

// The sync role keeps the name that the plug-in's design gives its
// namespace, also outside the processor.
namespace InstanceSync = marovane::InstanceSync;
