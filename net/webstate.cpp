/*
 * Keeps the session's state for the web page under one mutex and renders it for each route.
 * Describe, Take, TakeAlarm and SetStatus write to it: the channels' labels, each reading with the
 * chart's stretch, alarm transitions and the link's status. Page renders from a full copy, and
 * Metrics from a copy without payloads or history. Readings and Present build their output while
 * holding the lock.
 */
#include "net/webstate.h"

#include "net/metrics.h"
#include "net/payload.h"
#include "net/webpage.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace varnix {

// The script's mostrarEstado reads linha, gravacao and conectada from these keys; gravando and
// linhas are carried as well.
std::string StatusPayload(const WebSessionStatus &status)
{
    std::string out = "{\"linha\":" + JsonString(status.line);
    out += std::string(",\"conectada\":") + (status.connected ? "true" : "false");
    out += std::string(",\"gravando\":") + (status.recording ? "true" : "false");
    out += ",\"gravacao\":" + JsonString(status.recordingText);
    out += ",\"linhas\":" + std::to_string(status.rows);
    out += "}";
    return out;
}

// Channels outside 1 to 5 are ignored. A channel the announcement leaves out keeps its earlier
// title, unit and watched flag.
void WebState::Describe(const AnnouncedBoard &board)
{
    std::lock_guard lock(mutex_);
    state_.boardTitle = board.title;
    for (const AnnouncedChannel &c : board.channels) {
        if (c.channel < 1 || c.channel > 5)
            continue;
        WebChannel &channel = state_.channels[c.channel - 1];
        channel.title = c.title;
        channel.unit = c.unit;
        channel.watched = c.alarm;
    }
}

void WebState::Take(const ShownReading &reading)
{
    // The payload is built before the lock is taken, which keeps the lock short. Every reading is
    // counted in readings, even one that belongs to no channel.
    std::string payload = ReadingPayload(reading);
    std::lock_guard lock(mutex_);
    ++state_.readings;
    if (!IsChannelReading(reading))
        return;
    WebChannel &channel = state_.channels[reading.shown.display - 1];
    channel.read = true;
    channel.payload = std::move(payload);
    channel.timeMs = reading.timeMs;
    channel.value = static_cast<double>(ScaledValue(reading.shown));
    channel.raw = reading.shown.reading.RawCount;
    channel.text = reading.shown.text;
    auto &history = channel.history;
    // The chart's stretch keeps only points no older than HistoryMs before this reading, and at
    // most the newest HistoryPoints of them. If the line went down since the last point, a NaN
    // point at this reading's time comes first, so the chart leaves a gap. No gap is added when
    // the history is empty.
    const std::int64_t oldest = reading.timeMs - HistoryMs;
    const auto kept = std::find_if(history.begin(), history.end(),
                                   [oldest](const WebPoint &p) { return p.timeMs >= oldest; });
    history.erase(history.begin(), kept);
    if (channel.broken && !history.empty())
        history.push_back({reading.timeMs, std::numeric_limits<double>::quiet_NaN()});
    channel.broken = false;
    history.push_back({reading.timeMs, channel.value});
    if (history.size() > HistoryPoints)
        history.erase(history.begin(), history.end() - HistoryPoints);
}

// Only the last transition of each channel is kept; Present replays its payload.
void WebState::TakeAlarm(const AlarmEvent &event)
{
    std::lock_guard lock(mutex_);
    if (event.channel < 1 || event.channel > 5)
        return;
    WebChannel &channel = state_.channels[event.channel - 1];
    channel.level = event.level;
    channel.acknowledged = event.acknowledged;
    channel.alarm = AlarmPayload(event);
}

// Each status that is not connected marks every channel broken, so the next reading of each
// channel starts a new line segment. Only Take clears the flag.
void WebState::SetStatus(const WebSessionStatus &status)
{
    std::lock_guard lock(mutex_);
    state_.status = status;
    if (!status.connected)
        for (WebChannel &channel : state_.channels)
            channel.broken = true;
}

// Copies the whole state, histories included, while holding the lock; rendering then happens
// outside it.
WebSnapshot WebState::Snapshot() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

std::string WebState::Page() const
{
    return PageHtml(Snapshot());
}

std::string WebState::Metrics() const
{
    // Fields left out of the copy, such as payload, text, alarm, history, broken and nowMs, keep
    // their defaults.
    WebSnapshot snapshot;
    {
        // The chart's points are not metrics: they are left out of the copy.
        std::lock_guard lock(mutex_);
        snapshot.boardTitle = state_.boardTitle;
        snapshot.status = state_.status;
        snapshot.readings = state_.readings;
        for (std::size_t i = 0; i < snapshot.channels.size(); ++i) {
            const WebChannel &from = state_.channels[i];
            WebChannel &to = snapshot.channels[i];
            to.title = from.title;
            to.unit = from.unit;
            to.read = from.read;
            to.timeMs = from.timeMs;
            to.value = from.value;
            to.raw = from.raw;
            to.watched = from.watched;
            to.level = from.level;
            to.acknowledged = from.acknowledged;
        }
    }
    return MetricsText(snapshot);
}

// Joins the stored payloads in channel order while holding the lock, skipping unread channels; the
// result is "[]" when none were read.
std::string WebState::Readings() const
{
    std::string out = "[";
    std::lock_guard lock(mutex_);
    for (const WebChannel &channel : state_.channels) {
        if (!channel.read)
            continue;
        if (out.size() > 1)
            out += ',';
        out += channel.payload;
    }
    out += "]";
    return out;
}

// Sends the status first, because the script clears its cards on the first "estado", then
// readings, then alarms, all under one lock so the stream starts from one moment. A watched
// channel with no transition yet gets a Return event stamped now, carrying its current level. An
// unwatched channel gets no alarm event.
std::vector<WebEvent> WebState::Present() const
{
    std::lock_guard lock(mutex_);
    std::vector<WebEvent> events{{"estado", StatusPayload(state_.status)}};
    for (const WebChannel &channel : state_.channels)
        if (channel.read)
            events.push_back({"leitura", channel.payload});
    for (std::size_t i = 0; i < state_.channels.size(); ++i) {
        const WebChannel &channel = state_.channels[i];
        if (!channel.watched)
            continue;
        if (!channel.alarm.empty()) {
            events.push_back({"alarme", channel.alarm});
            continue;
        }
        // Watched, and no transition yet: its state as of now.
        AlarmEvent quiet;
        quiet.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
        quiet.channel = static_cast<int>(i) + 1;
        quiet.title = channel.title;
        quiet.change = AlarmChange::Return;
        quiet.level = channel.level;
        quiet.acknowledged = channel.acknowledged;
        events.push_back({"alarme", AlarmPayload(quiet)});
    }
    return events;
}

} // namespace varnix
