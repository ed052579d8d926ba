#pragma once

// The alarms of the five channels: judges each shown reading by its
// channel's limits, takes acknowledgements, and reports every transition.
// The window shows the states; the recording, the publisher and a logger
// take the transitions.

#include "board/shownreading.h"
#include "config/alarmsettings.h"
#include "core/alarmevent.h"

#include <QObject>

#include <array>
#include <deque>
#include <optional>

class QDateTime;

namespace varnix {

class TAlarmWatch : public QObject {
    Q_OBJECT
public:
    // The transitions the page lists.
    static constexpr std::size_t KeptEvents = 1000;

    explicit TAlarmWatch(QObject *parent = nullptr);

    const AlarmSettings &Settings() const { return settings_; }
    // New limits judge the next reading; the states stay as they are until then.
    void SetSettings(const AlarmSettings &settings);

    void Judge(const ShownReading &reading);
    void Acknowledge(int channel);
    void AcknowledgeAll();

    const AlarmState &State(int channel) const { return channels_[channel - 1].state; }
    // Whether the channel has limits, or an alarm or a count towards one
    // left from limits since removed; a channel not watched judges nothing.
    bool Watched(int channel) const;
    // The channel's state as an event, for a subscriber who comes late.
    AlarmEvent Current(int channel) const;
    // Channels shown as in alarm: in alarm, or returned and not acknowledged.
    int Marked() const;
    bool AnyUnacknowledged() const;
    const std::deque<AlarmEvent> &Events() const { return events_; }

signals:
    void Transition(const varnix::AlarmEvent &event);
    // A state changed, or its acknowledgement.
    void StatesChanged();

private:
    struct Channel {
        AlarmState state;
        std::string title;
        std::optional<double> value;
        std::string text;
    };
    AlarmEvent EventOf(int channel, std::int64_t timeMs, int utcOffsetMinutes) const;
    void Report(int channel, AlarmChange change, std::int64_t timeMs, int utcOffsetMinutes);

    AlarmSettings settings_;
    std::array<Channel, 5> channels_;
    std::deque<AlarmEvent> events_;
};

} // namespace varnix
