#pragma once

// The long pieces of work the user starts (an export, opening a record), one
// at a time, each on a thread of its own; their outcome comes back through
// signals on this object's thread.

#include "record/csvexport.h"
#include "record/csvload.h"
#include "record/readinghistory.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace varnix {

class TBackgroundJob;

class TJobRunner : public QObject {
    Q_OBJECT
public:
    TJobRunner(NumberFormat format, QObject *parent = nullptr);

    // Writes a copy of the record, so that it may go on growing meanwhile.
    void StartExport(const QString &path, CsvStyle style, const ReadingHistory &record);
    void OpenRecord(const QString &path);
    // Several files as one record, in time order (a week of day files).
    void OpenRecords(const QStringList &paths);
    void Cancel();
    bool Busy() const;
    bool Loading() const { return Busy() && loading_; }
    int Progress() const;

signals:
    void Started();
    // Empty error: the work ended, or was cancelled.
    void Finished(const QString &error);
    // A record read from a file, with the rows that could not be read.
    void RecordOpened(std::shared_ptr<varnix::LoadedRecord> record, const QString &name);

private:
    void Run(std::function<void(TBackgroundJob &)> work, std::function<void()> done);

    NumberFormat format_;
    TBackgroundJob *job_ = nullptr;
    bool loading_ = false;
};

} // namespace varnix
