// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <random>

namespace marovane
{

// The two kinds of draw of a mood generation, written out rather than taken
// from std::uniform_*_distribution, whose algorithms differ between standard
// libraries: a seed must make the same progression on every platform.
using MoodRandomEngine = std::mt19937;

// A uniform index in [0, count - 1], count >= 1: one engine output reduced
// modulo count, drawing again while the output falls into the incomplete
// top bucket of the 2^32 range, so that every index is equally likely.
// Engine: any source of 32-bit outputs (MoodRandomEngine in the product).
template <typename Engine>
int uniformIndex (Engine& engine, int count)
{
    const auto n = (std::uint64_t) count;
    const auto limit = (std::uint64_t { 1 } << 32) - ((std::uint64_t { 1 } << 32) % n);
    for (;;)
    {
        const auto x = (std::uint64_t) (std::uint32_t) engine();
        if (x < limit)
            return (int) (x % n);
    }
}

// A uniform real in [0, 1): the upper 24 bits of one engine output times
// 2^-24, exact in single precision.
template <typename Engine>
float uniformReal (Engine& engine)
{
    return (float) ((std::uint32_t) engine() >> 8) * (1.0f / 16777216.0f);
}

} // namespace marovane
