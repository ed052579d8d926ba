/*
 * Decides which day files of a split recording may be deleted, and builds the Portuguese sentences
 * about deletions. OldDayFiles groups folder entries by date and builds a protected set: today,
 * the day just closed, and the newest keepDays dates holding a regular file. It then lets an
 * unprotected, expired day go only when every regular file of it is unlocked and was last changed
 * long enough ago. MidnightCheck compares the wall-minus-monotonic offset across day changes to
 * tell a real midnight from a clock jump. The message helpers name the folder and, for several
 * files, the days as merged runs.
 */
#include "record/olddays.h"

#include <algorithm>
#include <map>
#include <set>

namespace varnix {

namespace {

// Rows of the day before are written a moment after its midnight.
constexpr std::int64_t ChangeGraceMs = 3600'000;

std::string RecordingFolder(const std::string &path)
{
    const auto slash = path.rfind('/');
    // With no slash the folder is "."; a slash only at the start gives "/"; otherwise it is
    // everything before the last slash, so "/data/rec.csv" gives "/data".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// "do dia 2026-12-05", "dos dias 2026-11-20, 2026-12-01 a 2026-12-10"
std::string DaysText(const std::string &recordingPath, const std::vector<std::string> &names)
{
    // The set orders the dates and merges duplicates, so a day's parts and events file count as
    // one day; names that do not parse are left out.
    std::set<LocalDate> days;
    for (const std::string &name : names)
        if (const auto parsed = ParseDayFileName(recordingPath, name))
            days.insert(parsed->date);
    if (days.size() == 1)
        return "do dia " + DateText(*days.begin());
    std::string text = "dos dias ";
    for (auto it = days.begin(); it != days.end();) {
        auto last = it;
        // last is pushed along while the following date is the next calendar day, so days 1, 3, 4,
        // 5 print as "1, 3 a 5".
        while (std::next(last) != days.end() && *std::next(last) == AddDays(*last, 1))
            ++last;
        if (it != days.begin())
            text += ", ";
        text += DateText(*it);
        if (last != it)
            text += " a " + DateText(*last);
        it = std::next(last);
    }
    return text;
}

} // namespace

std::vector<std::string> OldDayFiles(const std::vector<DayFileEntry> &entries, const KeptDays &kept)
{
    // A keepDays of zero or less deletes nothing.
    if (kept.keepDays <= 0)
        return {};
    // Ordered keys let the loop below walk back from the newest date with rbegin.
    std::map<LocalDate, std::vector<const DayFileEntry *>> days;
    for (const DayFileEntry &entry : entries)
        days[entry.day.date].push_back(&entry);
    std::set<LocalDate> keep{kept.today};
    if (kept.justClosed)
        keep.insert(*kept.justClosed);
    int newest = 0;
    // The walk starts at the latest date present, so a date later than today (as after the clock
    // went back) counts among the newest kept. Dates whose entries are all non-regular do not use
    // up the count.
    for (auto it = days.rbegin(); it != days.rend() && newest < kept.keepDays; ++it) {
        const bool hasFile = std::any_of(it->second.begin(), it->second.end(),
                                         [](const DayFileEntry *entry) { return entry->regular; });
        if (it->first != kept.today && hasFile) {
            keep.insert(it->first);
            ++newest;
        }
    }
    std::vector<std::string> old;
    for (const auto &[date, files] : days) {
        // A date goes forward only when it is unprotected and DayExpired judges it old against
        // today.
        if (keep.contains(date) || !DayExpired(date, kept.today, kept.keepDays))
            continue;
        const bool whole = std::all_of(files.begin(), files.end(), [&](const DayFileEntry *entry) {
            // Taking an hour off before reading the change time as a local date makes a file
            // changed at 00:30 count as changed on the day before.
            const LocalDate changed = LocalDateOf(entry->modifiedMs - ChangeGraceMs, kept.utcOffsetMinutes);
            // A non-regular entry never holds its day back, but a locked file or a recently
            // changed one keeps the whole day.
            return !entry->regular || (!entry->locked && DayExpired(changed, kept.today, kept.keepDays));
        });
        if (!whole)
            continue;
        for (const DayFileEntry *entry : files)
            if (entry->regular)
                old.push_back(entry->name);
    }
    std::sort(old.begin(), old.end());
    return old;
}

MidnightCheck::MidnightCheck(std::int64_t wallMs, std::int64_t monotonicMs)
    : offsetMs_(wallMs - monotonicMs)
{
}

bool MidnightCheck::Confirms(std::int64_t wallMs, std::int64_t monotonicMs)
{
    // While both clocks run together, the wall-minus-monotonic offset stays fixed. A drift of 2
    // minutes confirms the midnight; a drift of 10 minutes, beyond the 5-minute tolerance, does
    // not.
    const std::int64_t offset = wallMs - monotonicMs;
    const std::int64_t drift = offset - offsetMs_;
    // The new offset is stored even when unconfirmed, so the next midnight is judged from the
    // clock as it stands now.
    offsetMs_ = offset;
    return drift >= -ToleranceMs && drift <= ToleranceMs;
}

std::string DeletedMessage(const std::string &recordingPath, const std::vector<std::string> &names, int keepDays)
{
    const std::string folder = RecordingFolder(recordingPath);
    // A single name gives the full path; several give the count, the folder, the keep setting and
    // the days.
    const std::string kept = "(ManterDias=" + std::to_string(keepDays) + ")";
    if (names.size() == 1)
        return "Arquivo de gravação antigo apagado: " + folder + "/" + names.front() + " " + kept;
    return std::to_string(names.size()) + " arquivos de gravação antigos apagados em " + folder + " " + kept + ", "
           + DaysText(recordingPath, names);
}

std::string UndeletableMessage(const std::string &recordingPath, const std::vector<std::string> &names,
                               const std::string &reason)
{
    const std::string folder = RecordingFolder(recordingPath);
    if (names.size() == 1)
        return "O arquivo de gravação antigo " + folder + "/" + names.front() + " não pode ser apagado: " + reason;
    return std::to_string(names.size()) + " arquivos de gravação antigos em " + folder + " não podem ser apagados ("
           + reason + "), " + DaysText(recordingPath, names);
}

} // namespace varnix
