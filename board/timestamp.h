#pragma once

// The time of a reading as text, from its UTC milliseconds and the offset of
// local time then: the one form the recordings, the exports and the MQTT
// messages share. Pure; no time zone is looked up.

#include <cstdint>
#include <string>

namespace varnix {

// "2026-12-11T09:30:01.250-03:00": local time with milliseconds and offset.
std::string IsoTimestamp(std::int64_t timeMs, int utcOffsetMinutes);
// "2026-12-11 09:30:01.250": the same local time, with the given decimal
// separator before the milliseconds, as spreadsheets read a date and time.
std::string LocalTimestamp(std::int64_t timeMs, int utcOffsetMinutes, const std::string &decimalSeparator);

} // namespace varnix
