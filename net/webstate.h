#pragma once

// The session as the web page sees it: the board's and channels' titles,
// the last reading and the last 10 minutes of each channel, the alarm
// states and the line's and recording's states. Written on the main thread
// as things happen, read by the server's threads at each request, under
// one lock held only to copy.

#include "board/shownreading.h"
#include "net/homeassistant.h"
#include "net/webserver.h"
#include "net/websnapshot.h"

#include <chrono>
#include <mutex>

namespace varnix {

class WebState : public WebContent {
public:
    // How far back the chart reaches, and a bound on its points per channel
    // whatever the reading interval.
    static constexpr std::int64_t HistoryMs = 10 * 60 * 1000;
    static constexpr std::size_t HistoryPoints = 6000;

    void Describe(const AnnouncedBoard &board);
    void Take(const ShownReading &reading);
    void TakeAlarm(const AlarmEvent &event);
    void SetStatus(const WebSessionStatus &status);

    WebSnapshot Snapshot() const;

    std::string Page() const override;
    std::string Metrics() const override;
    std::string Readings() const override;
    std::vector<WebEvent> Present() const override;

private:
    mutable std::mutex mutex_;
    WebSnapshot state_;
};

} // namespace varnix
