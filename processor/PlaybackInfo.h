// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace marovane
{

// The transport as the audio thread last saw it; polled by the editor.
struct PlaybackInfo
{
    bool isPlaying = false;
    double bpm = 120.0;
    double ppqPosition = 0.0;
    double loopPositionBars = 0.0; // position inside the playing section's loop
};

} // namespace marovane
