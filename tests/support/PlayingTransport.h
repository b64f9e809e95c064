// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// A host transport that plays at 120 bpm from a position that tests,
// benchmarks and fuzz targets move (from any thread).
struct PlayingTransport : juce::AudioPlayHead
{
    std::atomic<double> ppq { 0.0 };

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setPpqPosition (ppq.load());
        return info;
    }
};
