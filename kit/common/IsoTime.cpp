// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/common/IsoTime.h"

namespace tulvex::IsoTime
{
namespace
{
    // Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
    juce::int64 daysFromCivil (juce::int64 year, int month, int day) noexcept
    {
        // Counts January and February as the last months of the year before, so that the leap day
        // falls at the end of a year and the day-of-year formula needs no leap correction;
        // 2000-02-29 is counted in 1999.
        year -= month <= 2 ? 1 : 0;
        // Each era is a 400-year cycle of 146097 days; taking 399 off a negative year makes the
        // division round down instead of toward zero.
        const auto era = (year >= 0 ? year : year - 399) / 400;
        const auto yearOfEra = year - era * 400;
        // Month index runs March = 0 to February = 11, and (153 * m + 2) / 5 sums the 31/30
        // pattern: April gives (153 + 2) / 5 = 31.
        const auto dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        const auto dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        // The subtraction puts the epoch at zero: 1970-01-01 gives era 4, dayOfEra 135080, and 4 *
        // 146097 + 135080 - 719468 = 0.
        return era * 146097 + dayOfEra - 719468;
    }

    int daysInMonth (int year, int month) noexcept
    {
        static constexpr int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
        // Gregorian rule: 1900 is not a leap year, 2000 is.
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29 : days[month - 1];
    }

    juce::String padded (juce::int64 value, int digits)
    {
        return juce::String (value).paddedLeft ('0', digits);
    }

    juce::int64 floorDiv (juce::int64 a, juce::int64 b) noexcept
    {
        // Rounds toward negative infinity, where C++ division truncates: floorDiv (-1500, 1000) is
        // -2, not -1.
        return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
    }
} // namespace

juce::String format (juce::Time time)
{
    const auto year = time.getYear();
    const auto month = time.getMonth() + 1;
    const auto day = time.getDayOfMonth();
    const auto hours = time.getHours();
    const auto minutes = time.getMinutes();
    const auto seconds = time.getSeconds();
    const auto millis = time.getMilliseconds();

    // The offset is what the local fields say minus the moment itself, so
    // text and offset always agree.
    const auto localSeconds = daysFromCivil (year, month, day) * 86400 + hours * 3600 + minutes * 60 + seconds;
    // floorDiv keeps a moment before 1970 with a fraction of a second in the same whole second as
    // its local fields; the difference is then a whole number of minutes.
    const auto offsetMinutes = (localSeconds - floorDiv (time.toMilliseconds(), 1000)) / 60;

    auto text = padded (year, 4) + "-" + padded (month, 2) + "-" + padded (day, 2) + "T" + padded (hours, 2) + ":"
                + padded (minutes, 2) + ":" + padded (seconds, 2) + "." + padded (millis, 3);

    if (offsetMinutes == 0)
        return text + "Z";

    // A negative offset keeps its sign apart from the magnitude: -330 minutes gives "-05:30".
    const auto magnitude = std::abs (offsetMinutes);
    return text + (offsetMinutes < 0 ? "-" : "+") + padded (magnitude / 60, 2) + ":" + padded (magnitude % 60, 2);
}

juce::String now()
{
    return format (juce::Time::getCurrentTime());
}

juce::String localDate (juce::Time time)
{
    return format (time).substring (0, 10);
}

std::optional<juce::Time> parse (const juce::String& input)
{
    const auto text = input.trim();
    const auto* p = text.toRawUTF8();
    const auto* end = p + text.getNumBytesAsUTF8();

    // Reads exactly `digits` digits, moving p past each; a short or non-digit field fails the
    // whole parse.
    const auto number = [&] (int digits, int& value) -> bool {
        value = 0;
        for (int i = 0; i < digits; ++i, ++p)
        {
            if (p >= end || *p < '0' || *p > '9')
                return false;
            value = value * 10 + (*p - '0');
        }
        return true;
    };

    const auto literal = [&] (char c) -> bool {
        if (p >= end || *p != c)
            return false;
        ++p;
        return true;
    };

    // Only millis starts at zero; the other fields are written by number() before any read, as the
    // chain stops at the first failure.
    int year, month, day, hours, minutes, seconds, millis = 0;

    if (! (number (4, year) && literal ('-') && number (2, month) && literal ('-') && number (2, day) && literal ('T')
           && number (2, hours) && literal (':') && number (2, minutes) && literal (':') && number (2, seconds)))
        return {};

    // The day is checked against its own month and year, so 2023-02-29 is refused; hour 24 is not
    // accepted.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth (year, month) || hours > 23 || minutes > 59
        || seconds > 59)
        return {};

    if (p < end && *p == '.')
    {
        ++p;
        int digits = 0;

        // Digits past the third are read but dropped: ".123789" gives 123.
        for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits)
            if (digits < 3)
                millis = millis * 10 + (*p - '0');

        if (digits == 0)
            return {};

        // Scales short fractions up: ".5" gives 500.
        for (int i = digits; i < 3; ++i)
            millis *= 10;
    }

    int offsetMinutes = 0;

    // "Z" leaves the offset at zero.
    if (literal ('Z'))
    {
    }
    else if (p < end && (*p == '+' || *p == '-'))
    {
        const bool negative = (*p++ == '-');
        int offsetHours, offsetMins;

        if (! (number (2, offsetHours) && literal (':') && number (2, offsetMins)) || offsetHours > 23 || offsetMins > 59)
            return {};

        offsetMinutes = (offsetHours * 60 + offsetMins) * (negative ? -1 : 1);
    }
    else
    {
        return {};
    }

    // Trailing text of any kind refuses the whole input.
    if (p != end)
        return {};

    const auto localSeconds = daysFromCivil (year, month, day) * 86400 + hours * 3600 + minutes * 60 + seconds;
    // Taking the offset off the local time gives UTC: 14:00+02:00 becomes 12:00 UTC.
    return juce::Time ((localSeconds - offsetMinutes * 60) * 1000 + millis);
}
} // namespace tulvex::IsoTime
