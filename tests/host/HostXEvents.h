// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The X events of the host's own display connection, for tests that need
// them handled while the rest of the message loop waits (a file of its own
// keeps the X headers' macros away from the tests).
namespace HostXEvents
{
// Hands the events of the host's connection to JUCE for a while, and nothing
// else of the message loop: what they post stays queued. False without a
// connection.
bool dispatchOnly (int ms);
} // namespace HostXEvents
