/*
 * Runs the work on one std::thread. A lambda queued to the object's own thread then joins that
 * worker, clears Running and emits Finished with any exception's text.
 */
#include "record/backgroundjob.h"

#include "base/workersignals.h"

#include <QMetaObject>

#include <exception>

namespace varnix {

TBackgroundJob::TBackgroundJob(Work work, QObject *parent)
    : QObject(parent)
    , work_(std::move(work))
{
}

TBackgroundJob::~TBackgroundJob()
{
    // Cancel only sets the flag; the join waits until the work notices it and returns.
    Cancel();
    if (thread_.joinable())
        thread_.join();
}

void TBackgroundJob::Start()
{
    running_ = true;
    thread_ = std::thread([this] {
        LeaveSignalsToMainThread();
        QString error;
        try {
            work_(*this);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                if (thread_.joinable())
                    thread_.join();
                running_ = false;
                emit Finished(error);
            },
            Qt::QueuedConnection);
    });
}

} // namespace varnix
