#pragma once

// Which of a split recording's day files may be let go, and when: pure
// rules, no I/O. A wall clock can be wrong (a bad RTC, a wrong NTP answer, a
// Pi started without its network), and what it deletes is gone for good, so
// each rule errs towards keeping.

#include "record/dayfiles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnix {

// An entry of the recording's folder named as one of its day files.
struct DayFileEntry {
    std::string name;
    DayFileName day;
    std::int64_t modifiedMs = 0; // its last change, UTC
    bool regular = true;
    // Held by a recorder now, of this program or another.
    bool locked = false;
};

struct KeptDays {
    LocalDate today; // the day being written
    int keepDays = 0;
    // The local time's offset, to read the last changes as local dates.
    int utcOffsetMinutes = 0;
    // The day of the file closed as today began.
    std::optional<LocalDate> justClosed;
};

// The names that may be deleted, sorted. A day's files (its parts and its
// events file) go together or not at all, and only when its date is older
// than today and the days kept, every file of it was last changed before
// them too (an hour's grace for the rows written just after midnight) and
// none is locked. Only regular files go; a folder or link named like one
// stays. Neither today, nor the day just closed, nor the newest keepDays
// days that have files besides today ever go, whatever the clock says.
std::vector<std::string> OldDayFiles(const std::vector<DayFileEntry> &entries, const KeptDays &kept);

// Whether a day begun on the wall clock is a real midnight: the wall clock
// went as far as the monotonic clock since the last day begun (or the
// start), give or take Tolerance. A jump of either clock makes one midnight
// unconfirmed, and the next one is judged from where the clock is then.
class MidnightCheck {
public:
    static constexpr std::int64_t ToleranceMs = 5 * 60'000;

    MidnightCheck(std::int64_t wallMs, std::int64_t monotonicMs);
    // At a new day: the wall time of the reading that began it and the
    // monotonic time now.
    bool Confirms(std::int64_t wallMs, std::int64_t monotonicMs);

private:
    std::int64_t offsetMs_;
};

// One sentence for the day files of the recording deleted in one pass: the
// file when one, their count, folder and days when more.
std::string DeletedMessage(const std::string &recordingPath, const std::vector<std::string> &names, int keepDays);
// One sentence for those that could not be deleted, for one reason.
std::string UndeletableMessage(const std::string &recordingPath, const std::vector<std::string> &names,
                               const std::string &reason);

} // namespace varnix
