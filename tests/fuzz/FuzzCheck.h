// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a fuzz target demands of the code under test: a broken promise stops
// the run (libFuzzer keeps the input) and names the check that failed.

#include <cstdio>
#include <cstdlib>

#define FUZZ_REQUIRE(condition) ::fuzz::requireAt ((condition), #condition, __FILE__, __LINE__)

namespace fuzz
{
inline void requireAt (bool condition, const char* what, const char* file, int line)
{
    if (! condition)
    {
        std::fprintf (stderr, "%s:%d: check failed: %s\n", file, line, what);
        std::abort();
    }
}
} // namespace fuzz
