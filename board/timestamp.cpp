/*
 * Turns a reading's UTC milliseconds and its offset into local calendar text. LocalFields shifts
 * the time by the offset, splits off the milliseconds and breaks the seconds into calendar fields;
 * both formatters then print those fields. No time zone is consulted.
 */
#include "board/timestamp.h"

#include <cstdio>
#include <ctime>

namespace varnix {

namespace {

// The local time's calendar fields and milliseconds.
std::tm LocalFields(std::int64_t timeMs, int utcOffsetMinutes, int &millis)
{
    // Division truncates toward zero, so a negative time leaves a negative remainder. For example,
    // -1 ms at offset 0 gives seconds 0 and millis -1, which the fix below turns into seconds -1
    // and millis 999: 1969-12-31 23:59:59.999.
    const std::int64_t localMs = timeMs + std::int64_t(utcOffsetMinutes) * 60000;
    std::int64_t seconds = localMs / 1000;
    millis = static_cast<int>(localMs % 1000);
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // The seconds are already shifted, so reading them as UTC yields the local fields.
    gmtime_r(&t, &tm);
    return tm;
}

} // namespace

std::string IsoTimestamp(std::int64_t timeMs, int utcOffsetMinutes)
{
    int millis = 0;
    const std::tm tm = LocalFields(timeMs, utcOffsetMinutes, millis);
    // The sign is printed apart from the magnitude: -180 minutes gives '-', 3 and 0, so "-03:00".
    const int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis,
                  utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return buffer;
}

std::string LocalTimestamp(std::int64_t timeMs, int utcOffsetMinutes, const std::string &decimalSeparator)
{
    int millis = 0;
    const std::tm tm = LocalFields(timeMs, utcOffsetMinutes, millis);
    char date[80], fraction[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::snprintf(fraction, sizeof fraction, "%03d", millis);
    // The separator goes between the seconds and the three-digit milliseconds.
    return date + decimalSeparator + fraction;
}

} // namespace varnix
