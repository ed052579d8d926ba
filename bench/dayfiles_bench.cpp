// A recording split by day under a flood of readings: crossing midnight
// costs no reading (none lost, none duplicated, none in the wrong day's
// file), and deleting a year of old day files at start takes under a second
// without holding up the readings.
//
//   dayfiles_bench [READINGS] [DAYS]    (default 400,000 and 365)

#include "board/reading.h"
#include "record/filerecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using varnix::CsvRecord;

// Local midnight between 13 and 14 December 2026, at UTC-3.
constexpr std::int64_t Midnight = 1797217200000;
// Offset is in minutes (UTC-3, as for Midnight). Both the rows and the recorders' clocks use it.
constexpr int Offset = -180;

// The display runs 1..5 and the channel code 0..4, both from i % 5; the raw count is i % 1024. For
// i = 7: display 3, code 2, title "Canal 3", count 7.
CsvRecord Reading(std::int64_t timeMs, int i)
{
    CsvRecord r;
    r.timeMs = timeMs;
    r.utcOffsetMinutes = Offset;
    r.display = 1 + i % 5;
    r.channelCode = static_cast<unsigned>(i % 5);
    r.title = "Canal " + std::to_string(1 + i % 5);
    r.rawCount = static_cast<unsigned>(i % 1024);
    r.volts = r.rawCount * varnix::VoltsPerCount;
    r.value = r.volts;
    r.unit = "V";
    r.text = "x";
    return r;
}

// Splitting only at '\n' can leave a '\r' on each row. The first line (the header) and empty
// pieces, such as the one after the final newline, are dropped. A file that cannot be opened gives
// no rows.
QList<QByteArray> Rows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> rows = file.readAll().split('\n');
    rows.removeFirst();
    rows.removeAll(QByteArray());
    return rows;
}

// Polls every millisecond. The condition is checked before the deadline, so one already met
// returns true at once.
bool WaitUntil(const std::function<bool()> &done, std::chrono::seconds deadline)
{
    const auto end = Clock::now() + deadline;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Readings a millisecond apart in their stamps, from a minute before
// midnight, appended as fast as one thread can.
bool CrossMidnight(int readings)
{
    QTemporaryDir dir;
    varnix::RecorderOptions options;
    options.splitByDay = true;
    // The recorder's clock is pinned to the first reading's moment, so recording starts on the
    // 13th whatever the machine's time.
    options.clock = [] { return varnix::LocalMoment{Midnight - 60'000, Offset}; };
    std::atomic<int> stops{0};
    varnix::FileRecorder recorder(QFile::encodeName(dir.filePath("registro.csv")).toStdString(), varnix::CsvStyle::Plain,
                                  ",",
                                  [&stops](const varnix::RecorderEvent &event) {
                                      // Any Stopped event fails the run. The count is atomic
                                      // because the callback may run off this thread.
                                      if (event.kind == varnix::RecorderEvent::Kind::Stopped)
                                          ++stops;
                                  },
                                  options);
    std::vector<std::string> expected;
    expected.reserve(std::size_t(readings));
    // Expected rows are formatted with the same CsvRow call before timing starts, so their cost
    // stays out of the timed loop.
    for (int i = 0; i < readings; ++i)
        expected.push_back(varnix::CsvRow(Reading(Midnight - 60'000 + i, i), varnix::CsvStyle::Plain, ","));
    const auto start = Clock::now();
    Clock::duration slowest{};
    for (int i = 0; i < readings; ++i) {
        const auto before = Clock::now();
        recorder.Append(Reading(Midnight - 60'000 + i, i));
        slowest = std::max(slowest, Clock::now() - before);
    }
    const QString after = dir.filePath("registro-2026-12-14.csv");
    // Stamps are Midnight - 60,000 + i, so readings from i = 60,000 on belong to the 14th. For
    // 400,000 readings that is 340,000 rows; fewer than 60,000 readings gives 0.
    const std::uint64_t afterRows = std::uint64_t(std::max(0, readings - 60'000));
    // The wait ends when Rows() equals that count while FilePath() names the 14th's file.
    const bool written = WaitUntil([&] { return recorder.Rows() == afterRows && recorder.FilePath() == QFile::encodeName(after).toStdString(); },
                                   std::chrono::seconds(60));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    recorder.Finish();
    const QList<QByteArray> before = Rows(dir.filePath("registro-2026-12-13.csv"));
    const QList<QByteArray> later = Rows(after);
    std::size_t misfiled = 0, lost = 0, duplicated = 0, outOfOrder = 0;
    std::set<QByteArray> seen;
    // Each row must begin with its own file's date.
    for (const QByteArray &row : before)
        misfiled += row.startsWith("2026-12-13T") ? 0 : 1;
    for (const QByteArray &row : later)
        misfiled += row.startsWith("2026-12-14T") ? 0 : 1;
    QList<QByteArray> all = before + later;
    for (const QByteArray &row : all)
        duplicated += seen.insert(row).second ? 0 : 1;
    for (int i = 0; i < readings; ++i) {
        const QByteArray want = QByteArray::fromStdString(expected[std::size_t(i)]).trimmed();
        // Rows are matched with and without a trailing '\r'. Order is checked by position in the
        // 13th's rows followed by the 14th's.
        if (!seen.count(want + '\r') && !seen.count(want))
            ++lost;
        else if (i < all.size() && all[i].trimmed() != want)
            ++outOfOrder;
    }
    std::printf("midnight under a flood: %d readings in %.2f s (%.0f rows/s); %lld in the 13th's file, %lld in the 14th's;\n"
                "  lost %zu, duplicated %zu, in the wrong day's file %zu, out of order %zu, stops %d; "
                "slowest Append %.1f us\n",
                readings, seconds, readings / seconds, static_cast<long long>(before.size()),
                static_cast<long long>(later.size()), lost, duplicated, misfiled, outOfOrder, stops.load(),
                std::chrono::duration<double, std::micro>(slowest).count());
    // True only when every count is zero and the 14th's file was reached in time.
    return written && lost == 0 && duplicated == 0 && misfiled == 0 && outOfOrder == 0 && stops == 0;
}

// A year of day files (a data file, a continuation every tenth day, an
// events file) and a reading appended every millisecond meanwhile.
bool DeleteAYear(int days)
{
    QTemporaryDir dir;
    const std::string recording = QFile::encodeName(dir.filePath("registro.csv")).toStdString();
    const varnix::LocalDate today{2026, 12, 13};
    const QByteArray content = QByteArray::fromStdString(varnix::CsvHeader(varnix::CsvStyle::Plain)
                                                         + varnix::CsvRow(Reading(Midnight - 1000, 0), varnix::CsvStyle::Plain, ","));
    int files = 0;
    // Example with 365 days: 365 data files, 36 continuations (every tenth day) and 365 events
    // files, 766 files in all.
    for (int d = 1; d <= days; ++d) {
        const varnix::LocalDate date = varnix::AddDays(today, -d);
        std::vector<std::string> names{varnix::DayFilePath(recording, date)};
        if (d % 10 == 0)
            names.push_back(varnix::DayFilePath(recording, date, 2));
        names.push_back(QFile::encodeName(dir.filePath(QString::fromStdString("registro-" + varnix::DateText(date) + "-alarmes.csv"))).toStdString());
        for (const std::string &name : names) {
            QFile file(QFile::decodeName(QByteArray::fromStdString(name)));
            file.open(QIODevice::WriteOnly);
            file.write(content);
            ++files;
        }
    }
    // With keepDays 1, only day 1 (yesterday) stays: its data and events files, since 1 is not a
    // multiple of 10. For 365 days that leaves 764 to delete.
    const int expected = files - 2; // yesterday's two stay
    varnix::RecorderOptions options;
    options.splitByDay = true;
    options.keepDays = 1;
    // An hour before midnight on the 13th, matching `today`.
    options.clock = [] { return varnix::LocalMoment{Midnight - 3'600'000, Offset}; };
    std::mutex mutex;
    int deleted = 0;
    Clock::time_point lastDeleted;
    const auto start = Clock::now();
    varnix::FileRecorder recorder(recording, varnix::CsvStyle::Plain, ",",
                                  [&](const varnix::RecorderEvent &event) {
                                      // Only Deleted events with an empty reason count. The mutex
                                      // guards `deleted` and `lastDeleted`, which done() also
                                      // reads.
                                      if (event.kind != varnix::RecorderEvent::Kind::Deleted || !event.reason.empty())
                                          return;
                                      const std::lock_guard lock(mutex);
                                      ++deleted;
                                      lastDeleted = Clock::now();
                                  },
                                  options);
    Clock::duration slowest{};
    int appended = 0;
    auto done = [&] {
        const std::lock_guard lock(mutex);
        return deleted == expected;
    };
    // One reading per millisecond until every expected deletion is reported, for at most 30 s.
    while (!done() && Clock::now() - start < std::chrono::seconds(30)) {
        const auto before = Clock::now();
        recorder.Append(Reading(Midnight - 3'600'000 + appended, appended));
        slowest = std::max(slowest, Clock::now() - before);
        ++appended;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool written = WaitUntil([&] { return recorder.Rows() == std::uint64_t(appended); }, std::chrono::seconds(10));
    // The time runs from before the recorder was constructed to the last deletion reported.
    const double seconds = std::chrono::duration<double>(lastDeleted - start).count();
    const int left = QDir(dir.path()).entryList(QDir::Files).size();
    std::printf("a year let go at start: %d of %d day files deleted in %.3f s (%d left: yesterday's and today's);\n"
                "  %d readings appended meanwhile, all written: %s; slowest Append %.1f us\n",
                deleted, files, seconds, left, appended, written ? "yes" : "no",
                std::chrono::duration<double, std::micro>(slowest).count());
    return deleted == expected && seconds < 1.0 && written;
}

} // namespace

int main(int argc, char *argv[])
{
    const int readings = argc > 1 ? std::atoi(argv[1]) : 400'000;
    const int days = argc > 2 ? std::atoi(argv[2]) : 365;
    // Both checks run even if the first fails. The exit status is 0 only when both pass.
    const bool midnight = CrossMidnight(readings);
    const bool year = DeleteAYear(days);
    return midnight && year ? 0 : 1;
}
