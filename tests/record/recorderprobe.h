/*
 * Inline helpers: Record and Row give a fixed numbered CSV record and its row, Rows joins a
 * half-open run of them, and Contents and Write move whole files through QFile. Recording builds a
 * FileRecorder whose event callback stores each event under a mutex, and its getters copy under
 * the same mutex, so the test thread reads a consistent copy.
 */
#pragma once

// What the recorder's tests share: numbered records and their rows, a
// file's bytes, and a recorder with what it reported.

#include "board/reading.h"
#include "record/filerecorder.h"

#include "tests/support/ptyboard.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace varnix::probe {

using namespace std::chrono_literals;

inline CsvRecord Record(int i)
{
    // Record i steps 250 ms, cycles display 1 to 5 with channel 0 to 4, and wraps the raw count at
    // 1024; i = 6 gives display 2, channel 1, title Canal 2.
    CsvRecord r;
    r.timeMs = 1797001201250 + i * 250;
    r.utcOffsetMinutes = -180;
    r.display = 1 + i % 5;
    r.channelCode = i % 5;
    r.title = "Canal " + std::to_string(1 + i % 5);
    r.rawCount = static_cast<unsigned>(i % 1024);
    r.volts = r.rawCount * VoltsPerCount;
    r.value = r.volts;
    r.unit = "V";
    r.text = "x";
    return r;
}

inline std::string Row(int i, CsvStyle style = CsvStyle::Plain, CsvColumns columns = CsvColumns::WithLocalTime)
{
    return CsvRow(Record(i), style, ",", columns);
}

inline QByteArray Contents(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened yields the bytes missing, so a comparison fails showing that
    // word.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

inline void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT_TRUE returns from this function on failure, so nothing is written.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A recorder and what it reported.
struct Recording {
    // The callback captures this. recorder is declared last, so it is built after the mutex and
    // vectors it writes and destroyed before them, and the mutex keeps Recording from being copied
    // or moved.
    explicit Recording(const QString &path, CsvStyle style = CsvStyle::Plain, RecorderOptions options = {})
        : recorder(std::make_unique<FileRecorder>(QFile::encodeName(path).toStdString(), style, ",",
                                                  [this](const RecorderEvent &event) {
                                                      const std::lock_guard lock(mutex);
                                                      events.push_back(event);
                                                      // Each stop adds its reason, while message keeps
                                                      // only the last stop's text.
                                                      if (event.kind == RecorderEvent::Kind::Stopped) {
                                                          reasons.push_back(event.reason);
                                                          message = event.message;
                                                      }
                                                  },
                                                  std::move(options)))
    {
    }
    std::vector<std::string> Reasons()
    {
        const std::lock_guard lock(mutex);
        return reasons;
    }
    std::vector<RecorderEvent> Events()
    {
        const std::lock_guard lock(mutex);
        return events;
    }
    // The messages of one kind of event, in order.
    std::vector<std::string> Said(RecorderEvent::Kind kind)
    {
        std::vector<std::string> said;
        for (const RecorderEvent &event : Events())
            if (event.kind == kind && !event.message.empty())
                said.push_back(event.message);
        return said;
    }
    // The files written, in order.
    std::vector<std::string> Written()
    {
        std::vector<std::string> files;
        for (const RecorderEvent &event : Events())
            if (event.kind == RecorderEvent::Kind::Writing)
                files.push_back(event.path.substr(event.path.rfind('/') + 1));
        return files;
    }
    bool WaitForFault() { return WaitFor([this] { return !Reasons().empty(); }, 10s); }

    std::mutex mutex;
    std::vector<std::string> reasons;
    std::string message;
    std::vector<RecorderEvent> events;
    std::unique_ptr<FileRecorder> recorder;
};

// Tried again soon, so that a test sees it.
inline RecorderOptions Retrying()
{
    RecorderOptions options;
    options.retryInterval = 200ms;
    return options;
}

inline QByteArray Rows(int from, int to, CsvStyle style = CsvStyle::Plain, CsvColumns columns = CsvColumns::WithLocalTime)
{
    // Rows from, up to but not including, to; empty when from is not below to.
    std::string rows;
    for (int i = from; i < to; ++i)
        rows += Row(i, style, columns);
    return QByteArray::fromStdString(rows);
}


} // namespace varnix::probe
