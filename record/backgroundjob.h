#pragma once

// A long piece of work (an export, loading a file) on a thread of its own,
// so that its owner stays responsive: the owner reads its progress, may
// cancel it, and hears when it is over through Finished, on its own thread.

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

namespace varnix {

class TBackgroundJob : public QObject {
    Q_OBJECT
public:
    // The work reports progress (0 to 1000) and looks at Cancelled(); an
    // exception it throws becomes Finished's error text.
    using Work = std::function<void(TBackgroundJob &job)>;

    explicit TBackgroundJob(Work work, QObject *parent = nullptr);
    // Cancels the work and waits for it to end.
    ~TBackgroundJob() override;

    void Start();
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_.load(); }
    void SetProgress(int permille) { progress_ = permille; }
    int Progress() const { return progress_.load(); }
    bool Running() const { return running_.load(); }

signals:
    // Empty error: the work ended (or was cancelled: see Cancelled()).
    void Finished(const QString &error);

private:
    Work work_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int> progress_{0};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace varnix
