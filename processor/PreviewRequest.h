// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace marovane
{

// One chord audition request, handed from the message thread to the audio
// thread by plain copying.
struct PreviewRequest
{
    static constexpr int maxPairs = 32;

    int channel[maxPairs] {};
    int note[maxPairs] {};
    int count = 0;
    int velocity = 100;
    bool silent = true;
    std::uint64_t sequence = 0;
};

} // namespace marovane
