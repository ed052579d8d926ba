/*
 * Converts between dates and day numbers with std::chrono, reads the local clock and time zone,
 * and builds and parses the names of a recording's day files from the recording's path.
 * DayFilePath and ParseDayFileName split that path the same way. ParseDayFileName reads back the
 * bare-name layout DayFilePath writes, telling the part number and alarm files apart by what
 * follows the date.
 */
#include "record/dayfiles.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace varnix {

namespace {

namespace chr = std::chrono;

// Days since 1970-01-01; DateOfDayNumber is its inverse, so AddDays adds to this count and
// converts back across month and year ends.
std::int64_t DayNumber(LocalDate date)
{
    return chr::sys_days(chr::year_month_day(chr::year(date.year), chr::month(unsigned(date.month)),
                                             chr::day(unsigned(date.day))))
        .time_since_epoch()
        .count();
}

LocalDate DateOfDayNumber(std::int64_t days)
{
    const chr::year_month_day ymd{chr::sys_days(chr::days(days))};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day()))};
}

struct NameParts {
    std::string folder; // with its trailing "/", or empty
    std::string stem;
    std::string extension; // with its dot, or empty
};

// "/dados/registro.csv" gives folder "/dados/", stem "registro" and extension ".csv"; in "a.b.csv"
// only the last dot starts the extension.
NameParts Split(const std::string &path)
{
    NameParts parts;
    const auto slash = path.rfind('/');
    parts.folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A leading dot names a hidden file, not an extension.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        parts.stem = name;
    } else {
        parts.stem = name.substr(0, dot);
        parts.extension = name.substr(dot);
    }
    return parts;
}

bool AllDigits(const std::string &text)
{
    if (text.empty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::optional<LocalDate> ParseDate(const std::string &text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const std::string y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
    if (!AllDigits(y) || !AllDigits(m) || !AllDigits(d))
        return std::nullopt;
    const LocalDate date{std::stoi(y), std::stoi(m), std::stoi(d)};
    // "2026-02-30" is no date this recording writes.
    if (!chr::year_month_day(chr::year(date.year), chr::month(unsigned(date.month)), chr::day(unsigned(date.day))).ok())
        return std::nullopt;
    return date;
}

} // namespace

LocalMoment SystemNow()
{
    const auto now = chr::system_clock::now();
    const std::int64_t ms = chr::duration_cast<chr::milliseconds>(now.time_since_epoch()).count();
    // localtime_r reports the offset in tm_gmtoff, in seconds east of UTC, and it becomes minutes;
    // it reflects daylight time at that moment.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return {ms, static_cast<int>(local.tm_gmtoff / 60)};
}

LocalDate LocalDateOf(std::int64_t timeMs, int utcOffsetMinutes)
{
    const std::int64_t localMs = timeMs + std::int64_t(utcOffsetMinutes) * 60000;
    // Division rounds toward zero, so a negative remainder steps back one day. Time 0 at offset
    // −180 gives localMs −10,800,000, day −1, which is 1969-12-31.
    std::int64_t days = localMs / 86'400'000;
    if (localMs % 86'400'000 < 0)
        --days;
    return DateOfDayNumber(days);
}

LocalDate AddDays(LocalDate date, int days)
{
    return DateOfDayNumber(DayNumber(date) + days);
}

std::string DateText(LocalDate date)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::string DayFilePath(const std::string &recordingPath, LocalDate date, int part)
{
    const NameParts parts = Split(recordingPath);
    std::string name = parts.folder + parts.stem + '-' + DateText(date);
    if (part > 1)
        name += '-' + std::to_string(part);
    return name + parts.extension;
}

std::optional<DayFileName> ParseDayFileName(const std::string &recordingPath, const std::string &fileName)
{
    const NameParts parts = Split(recordingPath);
    const std::string prefix = parts.stem + '-';
    // fileName is a bare name compared against the stem, without the folder, and the date takes
    // exactly 10 characters after the stem and its dash.
    if (fileName.size() < prefix.size() + 10 || fileName.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const auto date = ParseDate(fileName.substr(prefix.size(), 10));
    if (!date)
        return std::nullopt;
    const std::string rest = fileName.substr(prefix.size() + 10);
    DayFileName parsed{*date, 1, false};
    // Alarm files end in "-alarmes.csv" whatever the recording's extension is.
    if (rest == "-alarmes.csv") {
        parsed.alarms = true;
        return parsed;
    }
    if (rest.size() < parts.extension.size()
        || rest.compare(rest.size() - parts.extension.size(), parts.extension.size(), parts.extension) != 0)
        return std::nullopt;
    const std::string middle = rest.substr(0, rest.size() - parts.extension.size());
    if (middle.empty())
        return parsed;
    // "-2", "-3", ...: as the recorder numbers them, with no leading zero.
    const std::string number = middle.substr(1);
    // At most 9 digits keeps stoi within int. Part 1 has only the plain name, so "-1" is refused,
    // and "-01" is refused for its leading zero.
    if (middle[0] != '-' || !AllDigits(number) || number[0] == '0' || number.size() > 9)
        return std::nullopt;
    parsed.part = std::stoi(number);
    if (parsed.part < 2)
        return std::nullopt;
    return parsed;
}

bool DayExpired(LocalDate fileDate, LocalDate today, int keepDays)
{
    // keepDays of zero or less keeps every file. With today 2026-12-13 and keepDays 7, the cutoff
    // is 2026-12-06: a file of 12-05 has expired and one of 12-06 is kept.
    return keepDays > 0 && DayNumber(fileDate) < DayNumber(today) - keepDays;
}

} // namespace varnix
