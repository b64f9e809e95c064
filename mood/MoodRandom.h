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

// A uniform index in [0, count - 1], 1 <= count < 2^31: the upper 32 bits of
// one engine output times count, drawing again while the lower 32 bits fall
// below 2^32 mod count, so that every index is equally likely (the threshold
// is only worked out when the lower bits are below count, which is rare for
// small counts). This is the multiply-and-shift method with rejection that
// libstdc++ (from GCC 11) and Microsoft's standard library use for
// std::uniform_int_distribution over a 32-bit engine, so with those libraries
// a seed gives what std::uniform_int_distribution<int> (0, count - 1) gives,
// consuming the same engine outputs; libc++ uses another method.
// Engine: any source of 32-bit outputs (MoodRandomEngine in the product).
template <typename Engine>
int uniformIndex (Engine& engine, int count)
{
    const auto n = (std::uint32_t) count;
    auto product = (std::uint64_t) (std::uint32_t) engine() * n;
    if ((std::uint32_t) product < n)
    {
        const auto threshold = (0u - n) % n; // 2^32 mod n
        while ((std::uint32_t) product < threshold)
            product = (std::uint64_t) (std::uint32_t) engine() * n;
    }
    return (int) (product >> 32);
}

// A uniform real in [0, 1): the upper 24 bits of one engine output times
// 2^-24, exact in single precision.
template <typename Engine>
float uniformReal (Engine& engine)
{
    return (float) ((std::uint32_t) engine() >> 8) * (1.0f / 16777216.0f);
}

} // namespace marovane
