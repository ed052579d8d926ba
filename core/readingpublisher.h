#pragma once

// The session's consumer of [MQTT]: passes every shown reading to the MQTT
// publisher while the settings say "Publicar", loading the publisher's
// plugin the first time it is needed, and reports the link to the broker as
// it changes. With "HomeAssistant" on it also announces the board to Home
// Assistant; at each connection it reads back what the broker keeps under
// the board's node, and under the node of the topic it last announced
// under (remembered between runs), and clears what is no longer wanted.

#include "board/alarmevent.h"
#include "board/shownreading.h"
#include "config/mqttsettings.h"
#include "core/sessionconsumer.h"
#include "net/homeassistant.h"
#include "net/publisher.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace varnix {

class TReadingPublisher : public QObject, public SessionConsumer {
    Q_OBJECT
public:
    explicit TReadingPublisher(QObject *parent = nullptr);
    ~TReadingPublisher() override;

    // As typed, kept for the next save and the next Apply.
    const MqttSettings &Settings() const { return settings_; }
    void Edit(const MqttSettings &settings) { settings_ = settings; }

    QStringList Load(const QString &path) override;
    void Write(TIniFile &ini, const QString &path) const override;
    // Starts, restarts or stops publishing to match the settings. Throws
    // PluginError when the plugin cannot be loaded; "Publicar" is then
    // cleared.
    void Apply() override;
    void Take(const ShownReading &reading) override { Publish(reading); }
    // Stops publishing: the broker is told "offline" as the publisher goes
    // (a broker that does not answer is waited for a bounded moment only).
    void Close() override;
    void Publish(const ShownReading &reading);
    // Retained, like every message, so that a late subscriber sees the
    // channel's present alarm state.
    void PublishAlarm(const AlarmEvent &event);
    // An empty retained message: the broker forgets the channel's state
    // under the present topic, which a topic about to change keeps.
    void ClearAlarm(int channel);
    // The board as Home Assistant is to see it; the topic prefix is the
    // settings'. Announced a moment after the last change, so that a unit
    // being typed is announced once.
    void Describe(const AnnouncedBoard &board);

    bool Publishing() const { return publisher_ != nullptr; }
    PublisherStatus Status() const;

signals:
    // The state, the waiting or the dropped count changed.
    void StatusChanged();
    // The broker took the connection, a first time or again: a broker that
    // restarted without keeping its retained messages needs them again.
    void Connected();
    // Publishing stopped (at the end, or turned off) with messages never
    // delivered: those still waiting, and those dropped before with the
    // queue full.
    void Undelivered(quint64 waiting, quint64 dropped);

private:
    void StopPublisher();
    void Poll();
    // Publishes what changed since the last announcement; again, every
    // configuration, for a broker that may have lost them.
    void Announce(bool again);
    DiscoveryConfigs Wanted() const;
    // Clears the configurations read back that are not wanted, once the
    // board is known.
    void ClearUnwanted();

    MqttSettings settings_;
    std::unique_ptr<Publisher> publisher_;
    PublisherSettings running_;
    PublisherStatus shown_;
    QTimer refresh_;
    bool homeAssistant_ = false;
    AnnouncedBoard board_;
    // Kept while publishing is off, so that turning it on under another
    // topic still clears what was announced under the first.
    DiscoveryConfigs announced_;
    QTimer announce_;
    bool described_ = false;
    QString settingsPath_;
    QString rememberedTopic_; // the topic last announced under, by this run or an earlier one
    std::vector<std::string> readBack_; // configurations the broker keeps, not yet judged
};

} // namespace varnix
