/*
 * Tests the pure helpers behind per-day recording files. They build a day file path from the
 * recording path, a date and a part number, and find the local date of a time stamp. They also
 * cover telling which directory names belong to a recording, and deciding when a day is old enough
 * to let go. The naming cases for DayFilePath are the names ParseDayFileName must accept, while
 * its look-alike cases must be refused, so a change to one needs the same change in the other.
 * Dec13 serves both as the date names are built from and as the today that expiry is judged
 * against.
 */
#include "record/dayfiles.h"

#include <gtest/gtest.h>

using namespace varnix;

namespace {

constexpr LocalDate Dec13{2026, 12, 13};

// The date, and from part 2 on a "-part", are inserted before the last dot of the file name only.
// A dot in a folder name, or the leading dot of a hidden file, is not taken as an extension. Part
// 1 adds no suffix.
TEST(DayFiles, TheDateGoesBeforeTheLastExtensionAndTheFolderStays)
{
    const struct {
        const char *recording;
        int part;
        const char *day;
    } cases[] = {
        {"/var/lib/varnix/registro.csv", 1, "/var/lib/varnix/registro-2026-12-13.csv"},
        {"/var/lib/varnix/registro.csv", 2, "/var/lib/varnix/registro-2026-12-13-2.csv"},
        {"/dados/dados.v2.csv", 1, "/dados/dados.v2-2026-12-13.csv"},
        {"/dados/dados.v2.csv", 12, "/dados/dados.v2-2026-12-13-12.csv"},
        {"/dados/registro", 1, "/dados/registro-2026-12-13"},
        {"/dados/registro", 3, "/dados/registro-2026-12-13-3"},
        {"/dados.d/registro", 1, "/dados.d/registro-2026-12-13"},
        {"/dados/.oculto", 1, "/dados/.oculto-2026-12-13"},
        {"registro.csv", 1, "registro-2026-12-13.csv"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.recording);
        EXPECT_EQ(DayFilePath(c.recording, Dec13, c.part), c.day);
    }
}

// The date follows the offset to the minute. At -180, adding 100 ms crosses midnight; at -181 the
// same instant is 23:58:59.900 of the 13th. At -1 ms UTC the date is 1969-12-31, so negative times
// round down, and the last case checks a leap day.
TEST(DayFiles, TheDayIsTheLocalDateOfTheTimeStamp)
{
    // 2026-12-14T02:59:59.900Z is 23:59:59.900 of the 13th at UTC-3.
    constexpr std::int64_t lastTenthOf13th = 1797217199900;
    const struct {
        std::int64_t timeMs;
        int offset;
        LocalDate date;
    } cases[] = {
        {lastTenthOf13th, -180, {2026, 12, 13}},
        {lastTenthOf13th + 100, -180, {2026, 12, 14}},
        {lastTenthOf13th, 0, {2026, 12, 14}},
        {lastTenthOf13th, -181, {2026, 12, 13}},
        {0, 0, {1970, 1, 1}},
        {-1, 0, {1969, 12, 31}},
        {1709164800000, 0, {2024, 2, 29}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.timeMs);
        EXPECT_EQ(LocalDateOf(c.timeMs, c.offset), c.date);
    }
    EXPECT_EQ(DateText(LocalDate{2026, 1, 2}), "2026-01-02");
    // AddDays crosses month and year ends both ways. 2026 is not a leap year, so 1 March less a
    // day is 28 February.
    EXPECT_EQ(AddDays(LocalDate{2026, 3, 1}, -1), (LocalDate{2026, 2, 28}));
    EXPECT_EQ(AddDays(LocalDate{2024, 12, 31}, 1), (LocalDate{2025, 1, 1}));
}

// Against /dados/registro.csv, a name is accepted only as the stem, a hyphen and a real calendar
// date. After that may come a part from 2 up without leading zeros, or -alarmes with no part, and
// then the recording's extension. A written-out part 1, a zero-padded part, 30 February, a
// different stem and any added prefix or suffix are all refused.
TEST(DayFiles, OnlyTheNamesThisRecordingMakesAreItsOwn)
{
    const std::string recording = "/dados/registro.csv";
    const struct {
        const char *name;
        std::optional<DayFileName> parsed;
    } cases[] = {
        {"registro-2026-12-13.csv", DayFileName{Dec13, 1, false}},
        {"registro-2026-12-13-2.csv", DayFileName{Dec13, 2, false}},
        {"registro-2026-12-13-31.csv", DayFileName{Dec13, 31, false}},
        {"registro-2026-12-13-alarmes.csv", DayFileName{Dec13, 1, true}},
        // Look-alikes, another program's or a person's.
        {"registro.csv", std::nullopt},
        {"registro-velho.csv", std::nullopt},
        {"registro-2026-12-13.csv.bak", std::nullopt},
        {"registro-2026-12-13.txt", std::nullopt},
        {"registro-2026-12-13-1.csv", std::nullopt},
        {"registro-2026-12-13-02.csv", std::nullopt},
        {"registro-2026-12-13-x.csv", std::nullopt},
        {"registro-2026-12-13-.csv", std::nullopt},
        {"registro-2026-12-13-2-alarmes.csv", std::nullopt},
        {"registro-2026-13-01.csv", std::nullopt},
        {"registro-2026-02-30.csv", std::nullopt},
        {"registro-26-12-13.csv", std::nullopt},
        {"registro-2026-12-13 (cópia).csv", std::nullopt},
        {"outro-2026-12-13.csv", std::nullopt},
        {"registro2-2026-12-13.csv", std::nullopt},
        {"xregistro-2026-12-13.csv", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = ParseDayFileName(recording, c.name);
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->date, c.parsed->date);
            EXPECT_EQ(parsed->part, c.parsed->part);
            EXPECT_EQ(parsed->alarms, c.parsed->alarms);
        }
    }
    // Without an extension, its own names have none either.
    EXPECT_TRUE(ParseDayFileName("/dados/registro", "registro-2026-12-13"));
    EXPECT_TRUE(ParseDayFileName("/dados/registro", "registro-2026-12-13-2"));
    EXPECT_TRUE(ParseDayFileName("/dados/registro", "registro-2026-12-13-alarmes.csv"));
    EXPECT_FALSE(ParseDayFileName("/dados/registro", "registro-2026-12-13.csv"));
    EXPECT_TRUE(ParseDayFileName("/dados/dados.v2.csv", "dados.v2-2026-12-13-alarmes.csv"));
}

// keep 0 expires nothing. Otherwise today and the keep days before it stay: with keep 1 the 12th
// stays and the 11th goes, with 7 the 6th stays and the 5th goes. With 365, the same date a year
// earlier still stays. A date after today is not expired.
TEST(DayFiles, TodayAndTheDaysKeptBeforeItStay)
{
    const struct {
        LocalDate file;
        int keep;
        bool expired;
    } cases[] = {
        {Dec13, 0, false},
        {{2020, 1, 1}, 0, false},
        {Dec13, 1, false},
        {{2026, 12, 12}, 1, false},
        {{2026, 12, 11}, 1, true},
        {{2026, 12, 6}, 7, false},
        {{2026, 12, 5}, 7, true},
        {{2025, 12, 13}, 365, false},
        {{2025, 12, 12}, 365, true},
        {{2026, 12, 14}, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(DateText(c.file) + " " + std::to_string(c.keep));
        EXPECT_EQ(DayExpired(c.file, Dec13, c.keep), c.expired);
    }
}

} // namespace
