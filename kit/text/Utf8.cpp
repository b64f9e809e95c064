// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/text/Utf8.h"

namespace tulvex::utf8
{
namespace
{
    // The length of the well-formed sequence at s[0], or 0 when the bytes there
    // are ill-formed; then badPrefix holds how many bytes form the longest start
    // of a sequence that cannot be finished (at least 1), for the replacement.
    std::size_t sequenceLength (const unsigned char* s, std::size_t available, std::size_t& badPrefix) noexcept
    {
        // An invalid lead byte (0x80 to 0xc1, or 0xf5 and above) returns 0 with this 1, so it is
        // replaced on its own.
        badPrefix = 1;
        const auto lead = s[0];

        if (lead < 0x80)
            return 1;

        std::size_t length = 0;
        // The second byte's range is narrowed for four leads. 0xe0 and 0xf0 raise the lower bound
        // against overlong forms, 0xed lowers the upper bound against surrogates, and 0xf4 lowers
        // it to stay at or below U+10FFFF.
        unsigned char low = 0x80, high = 0xbf; // the range of the second byte

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            length = 2;
        }
        else if (lead == 0xe0)
        {
            length = 3;
            low = 0xa0;
        }
        else if (lead >= 0xe1 && lead <= 0xec)
        {
            length = 3;
        }
        else if (lead == 0xed)
        {
            length = 3;
            high = 0x9f;
        }
        else if (lead >= 0xee && lead <= 0xef)
        {
            length = 3;
        }
        else if (lead == 0xf0)
        {
            length = 4;
            low = 0x90;
        }
        else if (lead >= 0xf1 && lead <= 0xf3)
        {
            length = 4;
        }
        else if (lead == 0xf4)
        {
            length = 4;
            high = 0x8f;
        }
        else
            return 0;

        // badPrefix counts the accepted bytes. For E2 82 41, 82 is accepted and 41 fails, so this
        // returns 0 with badPrefix 2.
        for (std::size_t i = 1; i < length; ++i)
        {
            // Input ending mid-sequence is ill-formed. A final F0 9F gives 0 with badPrefix 2.
            if (i >= available)
                return 0;

            const auto c = s[i];
            const auto lo = (i == 1) ? low : static_cast<unsigned char> (0x80);
            const auto hi = (i == 1) ? high : static_cast<unsigned char> (0xbf);

            if (c < lo || c > hi)
                return 0;

            badPrefix = i + 1;
        }

        return length;
    }
} // namespace

// This returns the offset of the lead byte of the first ill-formed sequence, a truncated one at
// the end included. It returns allValid when none is found, including for empty input.
std::size_t firstInvalidByte (const char* data, std::size_t numBytes) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (data);
    std::size_t i = 0;

    while (i < numBytes)
    {
        if (s[i] < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t badPrefix = 0;
        const auto length = sequenceLength (s + i, numBytes - i, badPrefix);

        if (length == 0)
            return i;

        i += length;
    }

    return allValid;
}

// Each maximal ill-formed prefix becomes one replacement. For E2 82 41 that means one replacement
// followed by 41.
std::string replaceInvalid (const char* data, std::size_t numBytes)
{
    // Runs of well-formed bytes are copied whole (chunks of many megabytes
    // come through here).
    std::string result;
    result.reserve (numBytes);
    const auto* s = reinterpret_cast<const unsigned char*> (data);
    std::size_t i = 0, runStart = 0;

    while (i < numBytes)
    {
        if (s[i] < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t badPrefix = 0;
        const auto length = sequenceLength (s + i, numBytes - i, badPrefix);

        if (length == 0)
        {
            // runStart marks where the pending well-formed bytes begin; they are appended in one
            // go before the replacement.
            result.append (data + runStart, i - runStart);
            result += "\xef\xbf\xbd";
            i += badPrefix;
            runStart = i;
        }
        else
        {
            i += length;
        }
    }

    result.append (data + runStart, numBytes - runStart);
    return result;
}

// This writes 1 to 4 bytes: the lead carries the top bits, and each continuation byte carries 6
// bits. For 0xE9 it writes C3 A9 and returns 2.
int encode (char32_t c, char (&bytes)[4]) noexcept
{
    if (c < 0x80)
    {
        bytes[0] = (char) c;
        return 1;
    }

    int n = 0;

    if (c < 0x800)
    {
        bytes[n++] = (char) (0xc0 | (c >> 6));
    }
    else if (c < 0x10000)
    {
        bytes[n++] = (char) (0xe0 | (c >> 12));
        bytes[n++] = (char) (0x80 | ((c >> 6) & 0x3f));
    }
    else
    {
        bytes[n++] = (char) (0xf0 | (c >> 18));
        bytes[n++] = (char) (0x80 | ((c >> 12) & 0x3f));
        bytes[n++] = (char) (0x80 | ((c >> 6) & 0x3f));
    }

    bytes[n++] = (char) (0x80 | (c & 0x3f));
    return n;
}
} // namespace tulvex::utf8
