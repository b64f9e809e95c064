// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce
{
// JUCE's Linux message loop step (this build permits no modal loops):
// dispatches one pending message, or returns false when there is none.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
