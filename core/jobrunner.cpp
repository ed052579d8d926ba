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
    delete job_;
    job_ = new TBackgroundJob(std::move(work), this);
    connect(job_, &TBackgroundJob::Finished, this, [this, done](const QString &error) {
        const bool completed = error.isEmpty() && !job_->Cancelled();
        emit Finished(error);
        if (completed)
            done();
    });
    emit Started();
    job_->Start();
}

void TJobRunner::StartExport(const QString &path, CsvStyle style, const ReadingHistory &record)
{
    auto snapshot = std::make_shared<ReadingHistory>(record);
    const NumberFormat format = format_;
    loading_ = false;
    Run(
        [snapshot, path, style, format](TBackgroundJob &job) {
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
    auto result = std::make_shared<std::optional<LoadedRecord>>();
    const QString name = QFileInfo(path).fileName();
    loading_ = true;
    Run(
        [result, path, name](TBackgroundJob &job) {
            try {
                *result = LoadCsvFile(path, [&job](int permille) {
                    job.SetProgress(permille);
                    return !job.Cancelled();
                });
            } catch (const CsvError &error) {
                throw std::runtime_error("O arquivo " + name.toStdString() + " não pode ser aberto: " + error.what());
            }
        },
        [this, result, name] {
            if (result->has_value())
                emit RecordOpened(std::make_shared<LoadedRecord>(std::move(**result)), name);
        });
}

} // namespace varnix
