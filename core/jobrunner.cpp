/*
 * Runs one background job at a time and turns its end into signals. Run refuses while a job runs,
 * deletes the finished one, and calls done only after an end with no error and no cancellation.
 * StartExport and OpenRecords build the work, which runs away from this object and reports
 * progress in thousandths.
 */
#include "core/jobrunner.h"

#include "record/backgroundjob.h"

#include <QFileInfo>

namespace varnix {

TJobRunner::TJobRunner(NumberFormat format, QObject *parent)
    : QObject(parent)
    , format_(std::move(format))
{
}

bool TJobRunner::Busy() const
{
    return job_ != nullptr && job_->Running();
}

int TJobRunner::Progress() const
{
    return job_ != nullptr ? job_->Progress() : 0;
}

void TJobRunner::Cancel()
{
    if (job_ != nullptr)
        job_->Cancel();
}

void TJobRunner::Run(std::function<void(TBackgroundJob &)> work, std::function<void()> done)
{
    if (Busy())
        return;
    // Reached only when no job is running; deleting nullptr on the first call does nothing.
    delete job_;
    job_ = new TBackgroundJob(std::move(work), this);
    connect(job_, &TBackgroundJob::Finished, this, [this, done](const QString &error) {
        const bool completed = error.isEmpty() && !job_->Cancelled();
        // Finished always goes out before done runs, so listeners see the end before an opened
        // record arrives.
        emit Finished(error);
        if (completed)
            done();
    });
    emit Started();
    job_->Start();
}

void TJobRunner::StartExport(const QString &path, CsvStyle style, const ReadingHistory &record)
{
    // The worker gets its own copy of the record, so the live history can keep growing while it is
    // written.
    auto snapshot = std::make_shared<ReadingHistory>(record);
    const NumberFormat format = format_;
    loading_ = false;
    Run(
        [snapshot, path, style, format](TBackgroundJob &job) {
            // At least 1, so an empty record does not divide by zero; 250 of 1000 rows written
            // gives progress 250.
            const std::size_t total = std::max<std::size_t>(snapshot->Size(), 1);
            WriteCsvFile(path, *snapshot, style, format, [&job, total](std::size_t done) {
                job.SetProgress(static_cast<int>(done * 1000 / total));
                return !job.Cancelled();
            });
        },
        [] {});
}

void TJobRunner::OpenRecord(const QString &path)
{
    OpenRecords({path});
}

void TJobRunner::OpenRecords(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    QStringList sorted = paths;
    // Paths are compared as strings, so the files load and merge in name order.
    sorted.sort();
    auto result = std::make_shared<std::optional<LoadedRecord>>();
    const QString first = QFileInfo(sorted.front()).fileName();
    const QString name = sorted.size() == 1 ? first
                                            : QStringLiteral("%1 … %2 (%3 arquivos)")
                                                  .arg(first, QFileInfo(sorted.back()).fileName())
                                                  .arg(sorted.size());
    loading_ = true;
    Run(
        [result, sorted](TBackgroundJob &job) {
            // Each file's share of the progress is its share of the bytes.
            std::vector<std::uint64_t> sizes;
            std::uint64_t total = 0;
            for (const QString &path : sorted)
                total += sizes.emplace_back(std::max<qint64>(QFileInfo(path).size(), 1));
            std::vector<LoadedRecord> parts;
            std::vector<std::string> names;
            std::uint64_t before = 0;
            for (qsizetype i = 0; i < sorted.size(); ++i) {
                const QString fileName = QFileInfo(sorted[i]).fileName();
                std::optional<LoadedRecord> part;
                try {
                    part = LoadCsvFile(sorted[i], [&](int permille) {
                        // Example: files of 100 and 300 bytes with the second half read give
                        // (100*1000 + 300*500)/400 = 625.
                        job.SetProgress(static_cast<int>((before * 1000 + sizes[i] * permille) / total));
                        return !job.Cancelled();
                    });
                } catch (const CsvError &error) {
                    // A CsvError becomes a runtime_error that names the file; other exceptions
                    // pass on unchanged.
                    throw std::runtime_error("O arquivo " + fileName.toStdString() + " não pode ser aberto: "
                                             + error.what());
                }
                // A load that gives nothing ends the work without merging, leaving result empty,
                // so done emits no RecordOpened.
                if (!part)
                    return;
                parts.push_back(std::move(*part));
                names.push_back(fileName.toStdString());
                before += sizes[i];
            }
            *result = MergeRecords(std::move(parts), names);
        },
        [this, result, name] {
            if (result->has_value())
                emit RecordOpened(std::make_shared<LoadedRecord>(std::move(**result)), name);
        });
}

} // namespace varnix
