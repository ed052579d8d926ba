#pragma once

// The names of a recording split into a file per local calendar day, and of
// the continuations of a day that reached the row limit: pure rules, no I/O.
// With the recording named ".../registro.csv", the readings of 13 December
// 2026 go to "registro-2026-12-13.csv", then "registro-2026-12-13-2.csv", and
// the alarm events of that day to "registro-2026-12-13-alarmes.csv".

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace varnix {

struct LocalDate {
    int year = 1970;
    int month = 1;
    int day = 1;
    auto operator<=>(const LocalDate &) const = default;
};

// The time of a reading (UTC milliseconds and the offset of local time then)
// and the moment a clock gives.
struct LocalMoment {
    std::int64_t timeMs = 0;
    int utcOffsetMinutes = 0;
};
using WallClock = std::function<LocalMoment()>;
// The system's clock and time zone.
LocalMoment SystemNow();

// The local calendar date of a time stamp.
LocalDate LocalDateOf(std::int64_t timeMs, int utcOffsetMinutes);
LocalDate AddDays(LocalDate date, int days);
// "2026-12-13"
std::string DateText(LocalDate date);

// The file of the day's part (1 for the first, 2 for its first
// continuation, ...): the date, and "-N" from the second part on, go before
// the name's last extension, or at the end of a name without one.
std::string DayFilePath(const std::string &recordingPath, LocalDate date, int part = 1);

// What a file name in the recording's folder is, when this recording made it.
struct DayFileName {
    LocalDate date;
    int part = 1;
    bool alarms = false; // the day's alarm events file
};
std::optional<DayFileName> ParseDayFileName(const std::string &recordingPath, const std::string &fileName);

// Whether a day file is older than today and the keepDays days before it.
bool DayExpired(LocalDate fileDate, LocalDate today, int keepDays);

} // namespace varnix
