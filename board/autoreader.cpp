/*
 * Reads channels one at a time on a single-shot timer. Each sweep asks `channels_` for the current
 * list and calls `read_` once per channel, CommandSpacingMs apart. The next sweep is timed from
 * the start of the previous one. Start resets the sweep and reads the first channel before it
 * returns; Stop clears `running_` so a pending Tick does nothing.
 */
#include "board/autoreader.h"

#include <algorithm>

TAutoReader::TAutoReader(std::function<std::vector<int>()> channels, std::function<void(int)> read, QObject *parent)
    : QObject(parent)
    , channels_(std::move(channels))
    , read_(std::move(read))
{
    // Single-shot, so each Tick picks its own next delay.
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TAutoReader::Tick);
}

void TAutoReader::Start(int intervalMs)
{
    SetInterval(intervalMs);
    running_ = true;
    sweep_.clear();
    next_ = 0;
    Tick();
}

void TAutoReader::SetInterval(int intervalMs)
{
    intervalMs_ = std::clamp(intervalMs, MinIntervalMs, MaxIntervalMs);
}

void TAutoReader::Stop()
{
    running_ = false;
    timer_.stop();
}

void TAutoReader::Tick()
{
    if (!running_)
        return;
    // The channel list is fetched only between sweeps, so changes take effect at the next one. An
    // empty list is asked again after a full interval.
    if (next_ >= sweep_.size()) {
        sweep_ = channels_();
        next_ = 0;
        sweepStarted_.start();
        if (sweep_.empty()) {
            timer_.start(intervalMs_);
            return;
        }
    }
    read_(sweep_[next_++]);
    if (next_ < sweep_.size()) {
        timer_.start(CommandSpacingMs);
        return;
    }
    // With an interval of 1000 ms and a sweep that took 300 ms, the wait is 700 ms. If the sweep
    // took 1200 ms, the difference is negative and the wait is CommandSpacingMs.
    const qint64 untilInterval = intervalMs_ - sweepStarted_.elapsed();
    timer_.start(static_cast<int>(std::max<qint64>(untilInterval, CommandSpacingMs)));
}
