/*
 * Keeps the alarm state of five channels and drives JudgeAlarm and AcknowledgeAlarm with it. Judge
 * stores each reading's title, value and text along with the returned state, and every change
 * becomes an event through Report. Loaded limits go to an edited copy that judges nothing until
 * Apply. The refusals Load gathered stay until Saved.
 */
#include "core/alarmwatch.h"

#include <QDateTime>

namespace varnix {

TAlarmWatch::TAlarmWatch(QObject *parent)
    : QObject(parent)
{
}

QStringList TAlarmWatch::Load(const QString &path)
{
    const SavedAlarms saved = ReadAlarmSettings(path);
    // Every loaded field is replaced at once; the answer is at most one string, the whole refusal
    // message.
    sectionRead_ = saved.sectionRead;
    unusable_ = saved.unusable;
    edited_ = saved.settings;
    problems_ = saved.problems;
    if (problems_.isEmpty())
        return {};
    return {ProblemsText()};
}

// The rest of the file works as usual; these channels watch nothing.
QString TAlarmWatch::ProblemsText() const
{
    if (problems_.isEmpty())
        return {};
    return QStringLiteral("Limites de alarme do arquivo de configuração que não podem ser usados "
                          "(estes canais ficam sem alarme até serem corrigidos em \"Alarmes\"):\n")
         + problems_.join(QLatin1Char('\n'));
}

void TAlarmWatch::Write(TIniFile &ini, const QString &) const
{
    // Written when the file had the section or when the limits differ from the defaults, so a file
    // that never had it gains none for default limits.
    if (sectionRead_ || edited_ != AlarmSettings{})
        WriteAlarmSettings(ini, edited_);
}

void TAlarmWatch::Saved()
{
    // Once non-default limits are saved, the section counts as read, so later saves keep writing
    // it even after the limits return to the defaults.
    if (edited_ != AlarmSettings{})
        sectionRead_ = true;
    unusable_ = {};
    problems_.clear();
}

void TAlarmWatch::Apply()
{
    settings_ = edited_;
    emit StatesChanged();
}

void TAlarmWatch::Judge(const ShownReading &reading)
{
    if (!IsChannelReading(reading))
        return;
    const int channel = static_cast<int>(reading.shown.display);
    // A channel without limits and without an alarm left is skipped before its stored title and
    // value are touched.
    if (!Watched(channel))
        return;
    Channel &c = channels_[channel - 1];
    c.title = reading.title;
    c.value = ShownValue(reading.shown);
    c.text = reading.shown.text;
    const AlarmStep step = JudgeAlarm(c.state, settings_.channels[channel - 1], *c.value);
    c.state = step.state;
    if (step.change)
        Report(channel, *step.change, reading.timeMs, reading.utcOffsetMinutes);
}

void TAlarmWatch::Acknowledge(int channel)
{
    Channel &c = channels_[channel - 1];
    const AlarmStep step = AcknowledgeAlarm(c.state);
    c.state = step.state;
    if (!step.change)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // An acknowledgement comes with no reading, so the local clock stamps it; a channel already
    // acknowledged reports nothing.
    Report(channel, *step.change, now.toMSecsSinceEpoch(), now.offsetFromUtc() / 60);
}

void TAlarmWatch::AcknowledgeAll()
{
    for (int channel = 1; channel <= 5; ++channel)
        Acknowledge(channel);
}

bool TAlarmWatch::Watched(int channel) const
{
    // The last limit crossed stays in a returned state, and is no alarm.
    const AlarmState &state = channels_[channel - 1].state;
    // A channel whose limits were removed stays watched while it is marked or counting. With no
    // limits its next reading is inside, so JudgeAlarm ends the alarm or its count.
    return settings_.channels[channel - 1].Any() || state.Marked() || state.beyond != 0;
}

AlarmEvent TAlarmWatch::Current(int channel) const
{
    const QDateTime now = QDateTime::currentDateTime();
    return EventOf(channel, now.toMSecsSinceEpoch(), now.offsetFromUtc() / 60);
}

AlarmEvent TAlarmWatch::EventOf(int channel, std::int64_t timeMs, int utcOffsetMinutes) const
{
    const Channel &c = channels_[channel - 1];
    AlarmEvent event;
    event.timeMs = timeMs;
    event.utcOffsetMinutes = utcOffsetMinutes;
    event.channel = channel;
    event.title = c.title;
    // Shown as Start while in alarm and Return when normal, with no limit once normal; Report
    // overwrites change and limit with the real ones.
    event.change = c.state.level == AlarmLevel::Normal ? AlarmChange::Return : AlarmChange::Start;
    event.level = c.state.level;
    event.acknowledged = c.state.acknowledged;
    event.value = c.value;
    event.text = c.text;
    event.limit = c.state.level == AlarmLevel::Normal ? std::nullopt : c.state.limit;
    return event;
}

int TAlarmWatch::Marked() const
{
    int marked = 0;
    for (const Channel &c : channels_)
        marked += c.state.Marked() ? 1 : 0;
    return marked;
}

bool TAlarmWatch::AnyUnacknowledged() const
{
    for (const Channel &c : channels_)
        if (!c.state.acknowledged)
            return true;
    return false;
}

void TAlarmWatch::Report(int channel, AlarmChange change, std::int64_t timeMs, int utcOffsetMinutes)
{
    AlarmEvent event = EventOf(channel, timeMs, utcOffsetMinutes);
    event.change = change;
    event.limit = channels_[channel - 1].state.limit;
    events_.push_back(event);
    // The oldest event drops out, so at most KeptEvents are kept.
    if (events_.size() > KeptEvents)
        events_.pop_front();
    emit Transition(event);
    emit StatesChanged();
}

} // namespace varnix
