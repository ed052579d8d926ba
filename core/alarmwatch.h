#pragma once

// The alarms of the five channels, the session's consumer of [ALARMES]:
// judges each shown reading by its channel's limits, takes
// acknowledgements, and reports every transition. A front end shows the
// states; the recording, the publisher and a logger take the transitions.

#include "board/alarmevent.h"
#include "board/shownreading.h"
#include "config/alarmsettings.h"
#include "core/alarmrule.h"
#include "core/sessionconsumer.h"

#include <QObject>

#include <array>
#include <deque>
#include <optional>

class QDateTime;

namespace varnix {

class TAlarmWatch : public QObject, public SessionConsumer {
    Q_OBJECT
public:
    // The transitions the page lists.
    static constexpr std::size_t KeptEvents = 1000;

    explicit TAlarmWatch(QObject *parent = nullptr);

    // The limits in force.
    const AlarmSettings &Settings() const { return settings_; }
    // Limits kept for the next save; they judge nothing before Apply.
    void Edit(const AlarmSettings &settings) { edited_ = settings; }
    // A channel whose limits in the file cannot be used watches nothing: its
    // refusal in the page's words is among Load's answer, and its texts as
    // the file holds them are here, to show instead of nothing.
    const std::array<std::optional<ChannelLimitTexts>, 5> &UnusableTexts() const { return unusable_; }
    const QStringList &Problems() const { return problems_; }
    // Those refusals as one message a person reads, empty when there are none.
    QString ProblemsText() const;
    // The limits edited were saved: none is unusable any more.
    void Saved();

    QStringList Load(const QString &path) override;
    void Write(TIniFile &ini, const QString &path) const override;
    // The limits edited judge the next reading; the states stay as they are
    // until then.
    void Apply() override;
    void Take(const ShownReading &reading) override { Judge(reading); }
    void Close() override {}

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
    AlarmSettings edited_;
    // Whether [ALARMES] was read, so that a save keeps writing it.
    bool sectionRead_ = false;
    std::array<std::optional<ChannelLimitTexts>, 5> unusable_;
    QStringList problems_;
    std::array<Channel, 5> channels_;
    std::deque<AlarmEvent> events_;
};

} // namespace varnix
