// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Windows API for the few places of the kit that call Windows itself
// (include it under JUCE_WINDOWS only): without the macros min and max,
// which would break std::min and juce::jmin, and without the rarely used
// parts.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
