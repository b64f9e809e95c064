// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/common/UuidText.h"

#include <random>

namespace tulvex::UuidText
{
juce::String create()
{
    std::random_device source;
    unsigned char bytes[16];

    // Each draw gives one word, whose four lowest bytes fill the next four bytes, lowest first, so
    // four draws fill all 16.
    for (std::size_t i = 0; i < sizeof (bytes); i += 4)
    {
        const auto word = source();
        for (std::size_t j = 0; j < 4; ++j)
            bytes[i + j] = (unsigned char) (word >> (8 * j));
    }

    bytes[6] = (unsigned char) ((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = (unsigned char) ((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant

    static constexpr char digits[] = "0123456789abcdef";
    char text[37];
    int n = 0;

    for (int i = 0; i < 16; ++i)
    {
        // A dash before bytes 4, 6, 8 and 10 gives the 8-4-4-4-12 grouping: 32 digits and 4 dashes
        // make 36 characters, and the terminator fills text[36].
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[n++] = '-';

        text[n++] = digits[bytes[i] >> 4];
        text[n++] = digits[bytes[i] & 0x0f];
    }

    text[n] = 0;
    return juce::String (text);
}

bool isDashedLowerCase (const juce::String& text)
{
    if (text.length() != 36)
        return false;

    for (int i = 0; i < 36; ++i)
    {
        const auto c = text[i];
        const bool dashPlace = (i == 8 || i == 13 || i == 18 || i == 23);

        // At a dash place only '-' passes; elsewhere only 0-9 and a-f pass, so an upper-case "A"
        // fails.
        if (dashPlace ? c != '-' : ! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }

    return true;
}
} // namespace tulvex::UuidText
