/*
 * Checks three parts of the cleanup of old recording days: OldDayFiles, which picks from
 * DayFileEntry values the files of whole days to delete under a KeptDays setting; MidnightCheck,
 * which accepts a wall-clock midnight only when a monotonic clock moved as far; and the Portuguese
 * messages that DeletedMessage and UndeletableMessage build. File values give each file's name,
 * its day of last change and an hour. Entries parses the names and turns each change into
 * milliseconds through StartOf, so every case runs at a fixed UTC-3 offset.
 */
#include "record/olddays.h"

#include <gtest/gtest.h>

using namespace varnix;

namespace {

constexpr LocalDate Dec13{2026, 12, 13};
constexpr int UtcMinus3 = -180;
constexpr std::int64_t OneDayMs = 86'400'000;
// 00:00 of 13 December 2026 at UTC-3.
constexpr std::int64_t Dec13Start = 1797217200000 - OneDayMs;

// Walks from 13 December one day at a time, so only one of the two loops runs; {2026, 12, 11}
// gives Dec13Start minus two days. The walk is linear in the distance, about 400 steps for January
// 2028.
std::int64_t StartOf(LocalDate date)
{
    std::int64_t start = Dec13Start;
    for (LocalDate d = Dec13; d < date; d = AddDays(d, 1))
        start += OneDayMs;
    for (LocalDate d = Dec13; date < d; d = AddDays(d, -1))
        start -= OneDayMs;
    return start;
}

struct File {
    const char *name;
    // Its last change: the day named by changed, at hour.
    LocalDate changed;
    // Noon by default, so a change sits well inside its day; one case uses 0.01 h, which Entries
    // turns into 36,000 ms after midnight.
    double hour = 12;
    bool regular = true;
    bool locked = false;
};

std::vector<DayFileEntry> Entries(const std::vector<File> &files)
{
    std::vector<DayFileEntry> entries;
    for (const File &f : files) {
        // Each name is parsed against the recording path /d/registro.csv, including suffixed names
        // such as -2 and -alarmes.
        const auto day = ParseDayFileName("/d/registro.csv", f.name);
        EXPECT_TRUE(day) << f.name;
        entries.push_back({f.name, *day, StartOf(f.changed) + std::int64_t(f.hour * 3600'000), f.regular, f.locked});
    }
    return entries;
}

// The files of each day from first to last, changed on their own day.
std::vector<File> EachDay(LocalDate first, LocalDate last, std::vector<std::string> &names)
{
    std::vector<File> files;
    // names must start empty, since files[i] takes names[i]; each day from first to last inclusive
    // gets one file, so 3 to 13 December gives eleven.
    for (LocalDate d = first; d <= last; d = AddDays(d, 1)) {
        names.push_back("registro-" + DateText(d) + ".csv");
        files.push_back({nullptr, d});
    }
    // Pointers are taken only after every name is in, because a push_back can reallocate names and
    // leave earlier c_str() pointers dangling; the caller keeps names alive as long as the files.
    for (std::size_t i = 0; i < files.size(); ++i)
        files[i].name = names[i].c_str();
    return files;
}

TEST(OldDays, ADayGoesWholeOnlyWhenItsNameItsChangesAndTheClockAllAgree)
{
    constexpr LocalDate Dec1{2026, 12, 1}, Dec10{2026, 12, 10}, Dec11{2026, 12, 11}, Dec12{2026, 12, 12};
    constexpr LocalDate Jan17{2028, 1, 17};
    std::vector<std::string> names1, names2, names3;
    const std::vector<File> elevenDays = EachDay({2026, 12, 3}, Dec13, names1);
    std::vector<File> manyDays = EachDay(Dec1, Dec12, names2);
    const std::vector<File> sparse = EachDay(Dec10, Dec12, names3);
    const struct {
        const char *name;
        std::vector<File> files;
        // As the cases fill it: today, days kept, UTC offset in minutes, and a further day, set
        // only in the day-just-closed case, where Dec1 stays beside the one kept day Dec12.
        KeptDays kept;
        std::vector<std::string> old;
    } cases[] = {
        {"name and change both old", {{"registro-2026-12-01.csv", Dec1}, {"registro-2026-12-11.csv", Dec11},
                                      {"registro-2026-12-12.csv", Dec12}},
         {Dec13, 2, UtcMinus3, {}}, {"registro-2026-12-01.csv"}},
        {"a copy changed today stays", {{"registro-2026-12-01.csv", Dec13}, {"registro-2026-12-11.csv", Dec11},
                                        {"registro-2026-12-12.csv", Dec12}},
         {Dec13, 2, UtcMinus3, {}}, {}},
        {"its parts and events file go together",
         {{"registro-2026-12-01.csv", Dec1}, {"registro-2026-12-01-2.csv", Dec1}, {"registro-2026-12-01-alarmes.csv", Dec1},
          {"registro-2026-12-11.csv", Dec11}, {"registro-2026-12-12.csv", Dec12}},
         {Dec13, 2, UtcMinus3, {}},
         {"registro-2026-12-01-2.csv", "registro-2026-12-01-alarmes.csv", "registro-2026-12-01.csv"}},
        {"one file of the day changed lately holds the day",
         {{"registro-2026-12-01.csv", Dec1}, {"registro-2026-12-01-alarmes.csv", Dec12},
          {"registro-2026-12-11.csv", Dec11}, {"registro-2026-12-12.csv", Dec12}},
         {Dec13, 2, UtcMinus3, {}}, {}},
        {"rows written just after its midnight", {{"registro-2026-12-10.csv", Dec11, 0.01},
                                                  {"registro-2026-12-11.csv", Dec12, 0.01},
                                                  {"registro-2026-12-12.csv", Dec13, 0.01}},
         {Dec13, 2, UtcMinus3, {}}, {"registro-2026-12-10.csv"}},
        {"a file another recorder holds",
         {{"registro-2026-01-06.csv", {2026, 1, 6}, 12, true, true}, {"registro-2026-01-05.csv", {2026, 1, 5}},
          {"registro-2026-12-11.csv", Dec11}, {"registro-2026-12-12.csv", Dec12}},
         {Dec13, 2, UtcMinus3, {}}, {"registro-2026-01-05.csv"}},
        {"a folder named like one stays and holds nothing back",
         {{"registro-2026-12-01.csv", Dec1}, {"registro-2026-12-01-2.csv", Dec1, 12, false},
          {"registro-2026-12-11.csv", Dec11}, {"registro-2026-12-12.csv", Dec12}},
         {Dec13, 2, UtcMinus3, {}}, {"registro-2026-12-01.csv"}},
        {"a clock 400 days ahead keeps the newest days that have files", elevenDays, {Jan17, 30, UtcMinus3, {}}, {}},
        {"a clock 400 days ahead, three days kept", elevenDays, {Jan17, 3, UtcMinus3, {}},
         {names1.begin(), names1.end() - 3}},
        {"the day just closed stays", manyDays, {Jan17, 1, UtcMinus3, Dec1},
         {names2.begin() + 1, names2.end() - 1}},
        {"few days recorded: the newest stay however old", sparse, {{2027, 12, 1}, 3, UtcMinus3, {}}, {}},
        {"a day of a clock that ran ahead is no old day",
         {{"registro-2028-01-17.csv", Jan17}, {"registro-2026-12-12.csv", Dec12}, {"registro-2026-12-01.csv", Dec1}},
         {Dec13, 1, UtcMinus3, {}}, {"registro-2026-12-01.csv"}},
        {"every day kept", elevenDays, {Jan17, 0, UtcMinus3, {}}, {}},
    };
    // Expected lists are in byte order of names, '-' before '.'. In the clock-ahead case with one
    // day kept, the future January 2028 day takes no kept place: Dec12 stays and only Dec1 goes.
    // With 30 kept and eleven days of files nothing goes, so kept days count days that have files;
    // zero keeps all.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OldDayFiles(Entries(c.files), c.kept), c.old);
    }
}

TEST(OldDays, AMidnightCountsOnlyWhenTheMonotonicClockWentAsFar)
{
    constexpr std::int64_t Hour = 3600'000;
    // The check starts at 10:00 of 13 December with the monotonic clock at 0, so the next midnight
    // is 14 h of wall time ahead.
    const std::int64_t start = Dec13Start + 10 * Hour;
    const struct {
        const char *name;
        std::vector<std::pair<std::int64_t, std::int64_t>> days; // wall, monotonic
        std::vector<bool> confirmed;
    } cases[] = {
        {"midnights a day apart", {{Dec13Start + OneDayMs, 14 * Hour}, {Dec13Start + 2 * OneDayMs, 38 * Hour}}, {true, true}},
        {"a minute off", {{Dec13Start + OneDayMs, 14 * Hour - 60'000 + 1}}, {true}},
        {"a reading written a second late, and an NTP step of two", {{Dec13Start + OneDayMs, 14 * Hour + 3000}}, {true}},
        {"400 days ahead for 3 s, then the next midnight",
         {{Dec13Start + 401 * OneDayMs, 14 * Hour}, {Dec13Start + OneDayMs + 3000, 14 * Hour + 3000},
          {Dec13Start + 2 * OneDayMs, 38 * Hour}},
         {false, false, true}},
        {"a clock set right for good",
         {{Dec13Start + 90 * OneDayMs, 2 * Hour}, {Dec13Start + 91 * OneDayMs, 26 * Hour}}, {false, true}},
        {"a night asleep", {{Dec13Start + OneDayMs, 4 * Hour}}, {false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh check per case. The cases fit each reading being measured against the one before
        // it: in the set-right case the 91st day confirms because both clocks moved 24 h since the
        // 90th, and after the 400-day jump the return to the true time is refused and only the
        // next midnight confirms. Spans 59.999 s short or 3 s long still agree; 10 h of monotonic
        // time against 14 h of wall time do not.
        MidnightCheck check(start, 0);
        std::vector<bool> confirmed;
        for (const auto &[wall, monotonic] : c.days)
            confirmed.push_back(check.Confirms(wall, monotonic));
        EXPECT_EQ(confirmed, c.confirmed);
    }
}

TEST(OldDays, ThePassIsOneSentenceNamingItsDays)
{
    std::vector<std::string> year;
    // A non-leap year of day and events files gives 730 names; the loop ends once AddDays leaves
    // 2025.
    for (LocalDate d{2025, 1, 1}; d.year == 2025; d = AddDays(d, 1)) {
        year.push_back("registro-" + DateText(d) + ".csv");
        year.push_back("registro-" + DateText(d) + "-alarmes.csv");
    }
    const struct {
        std::vector<std::string> names;
        const char *deleted;
        const char *undeletable;
    } cases[] = {
        {{"registro-2026-12-05.csv"}, "Arquivo de gravação antigo apagado: /d/registro-2026-12-05.csv (ManterDias=2)",
         "O arquivo de gravação antigo /d/registro-2026-12-05.csv não pode ser apagado: Permissão negada"},
        {{"registro-2026-12-05-2.csv", "registro-2026-12-05-alarmes.csv", "registro-2026-12-05.csv"},
         "3 arquivos de gravação antigos apagados em /d (ManterDias=2), do dia 2026-12-05",
         "3 arquivos de gravação antigos em /d não podem ser apagados (Permissão negada), do dia 2026-12-05"},
        {{"registro-2026-12-01.csv", "registro-2026-12-02.csv", "registro-2026-12-03.csv", "registro-2026-12-05.csv",
          "registro-2026-12-07.csv", "registro-2026-12-08.csv"},
         "6 arquivos de gravação antigos apagados em /d (ManterDias=2), dos dias 2026-12-01 a 2026-12-03, 2026-12-05, "
         "2026-12-07 a 2026-12-08",
         "6 arquivos de gravação antigos em /d não podem ser apagados (Permissão negada), dos dias 2026-12-01 a "
         "2026-12-03, 2026-12-05, 2026-12-07 a 2026-12-08"},
        {year, "730 arquivos de gravação antigos apagados em /d (ManterDias=2), dos dias 2025-01-01 a 2025-12-31",
         "730 arquivos de gravação antigos em /d não podem ser apagados (Permissão negada), dos dias 2025-01-01 a "
         "2025-12-31"},
    };
    // With one name the message gives the whole path; with several it gives count, folder and
    // days, joining consecutive days into a range such as 2026-12-07 a 2026-12-08 and listing a
    // lone day alone. The 2 passed to DeletedMessage shows as ManterDias=2.
    for (const auto &c : cases) {
        EXPECT_EQ(DeletedMessage("/d/registro.csv", c.names, 2), c.deleted);
        EXPECT_EQ(UndeletableMessage("/d/registro.csv", c.names, "Permissão negada"), c.undeletable);
    }
}

} // namespace
