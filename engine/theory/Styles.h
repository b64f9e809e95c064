// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace marovane
{

// The seven voicing styles. Their positions are those of voicingNames, which
// the state and the host parameters store; everywhere else a style is one of
// these.
enum class VoicingStyle
{
    none,
    firstInversion,
    smooth,
    guitarist,
    pianist,
    bassist,
    jazz
};

constexpr int numVoicingStyles = 7;

// How the bass line moves, in the order of bassMotionNames.
enum class BassMotion
{
    strict,
    balanced,
    moving
};

// What the channel-1 output carries, in the order of outputLayerModeNames
// (the state and the host parameter store the positions).
enum class OutputLayerMode
{
    all,
    bass,
    body,
    shimmer,
    bassAndBody,
    bassAndShimmer,
    bodyAndShimmer
};

} // namespace marovane
