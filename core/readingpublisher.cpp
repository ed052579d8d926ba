/*
 * Links the saved settings to a publisher loaded at run time and feeds it readings, alarm events
 * and discovery configurations. Apply starts, restarts or stops it. A 250 ms timer polls its
 * status and re-announces on each new connection, and a 300 ms single-shot timer gathers board
 * description changes into one announcement. Retained discovery topics read back are cleared once
 * unwanted, and the topic last announced is stored in the settings file so a later run can clear
 * nodes under an older prefix.
 */
#include "core/readingpublisher.h"

#include "config/announcedtopic.h"
#include "net/pluginloader.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace varnix {

namespace {

PublisherSettings ToPublisher(const MqttSettings &s)
{
    PublisherSettings settings;
    settings.host = s.server.toStdString();
    settings.port = s.port;
    settings.tls = s.tls;
    settings.caFile = s.caFile.toStdString();
    settings.user = s.user.toStdString();
    settings.password = s.password.toStdString();
    settings.topicPrefix = s.topic.toStdString();
    return settings;
}

bool SameConnection(const PublisherSettings &a, const PublisherSettings &b)
{
    // Compares every field ToPublisher fills; any difference restarts the connection instead of
    // only announcing.
    return a.host == b.host && a.port == b.port && a.tls == b.tls && a.caFile == b.caFile && a.user == b.user
        && a.password == b.password && a.topicPrefix == b.topicPrefix;
}

bool SameStatus(const PublisherStatus &a, const PublisherStatus &b)
{
    return a.state == b.state && a.text == b.text && a.waiting == b.waiting && a.dropped == b.dropped
        && a.connections == b.connections;
}

} // namespace

TReadingPublisher::TReadingPublisher(QObject *parent)
    : QObject(parent)
    , settings_(DefaultMqttSettings(QSysInfo::machineHostName()))
{
    // Starts as the disconnected status, so a Poll signals only when something has changed.
    shown_ = Status();
    refresh_.setInterval(250);
    connect(&refresh_, &QTimer::timeout, this, &TReadingPublisher::Poll);
    announce_.setSingleShot(true);
    announce_.setInterval(300);
    connect(&announce_, &QTimer::timeout, this, [this] { Announce(false); });
}

TReadingPublisher::~TReadingPublisher() = default;

QStringList TReadingPublisher::Load(const QString &path)
{
    settings_ = ReadMqttSettings(path, QSysInfo::machineHostName());
    // Read again only for a new file, so reloading the same file keeps a topic Announce stored
    // during this run.
    if (path != settingsPath_) {
        settingsPath_ = path;
        rememberedTopic_ = ReadAnnouncedTopic(path);
    }
    return {};
}

void TReadingPublisher::Write(TIniFile &ini, const QString &path) const
{
    WriteMqttSettings(ini, path, settings_, QSysInfo::machineHostName());
}

void TReadingPublisher::Apply()
{
    const MqttSettings &wanted = settings_;
    const PublisherSettings settings = ToPublisher(wanted);
    homeAssistant_ = wanted.homeAssistant;
    // With publishing off or no server, the publisher stops, topics read back are forgotten, and
    // one last Poll shows the disconnected status.
    if (!wanted.active || wanted.server.isEmpty()) {
        StopPublisher();
        readBack_.clear();
        refresh_.stop();
        Poll();
        return;
    }
    // The same connection means only discovery may differ, for example Home Assistant switched, so
    // it is announced without reconnecting.
    if (publisher_ && SameConnection(settings, running_)) {
        Announce(false);
        return;
    }
    // A running publisher reconnects and keeps the readings still waiting;
    // each broker that takes the connection gets every configuration
    // (Poll), so here only what the new settings changed goes out.
    const bool running = publisher_ != nullptr;
    if (!publisher_) {
        try {
            publisher_ = CreatePublisher(QCoreApplication::applicationDirPath().toStdString());
        } catch (...) {
            // "Publicar" is cleared, so that a save does not keep asking for it.
            settings_.active = false;
            throw;
        }
    }
    running_ = settings;
    // Reads back the discovery topics of the current node and, when the remembered prefix gives
    // another node, those of that one too, so a node left under an older prefix can be cleared.
    std::vector<std::string> filters{DiscoveryFilter(DiscoveryNodeId(settings.topicPrefix))};
    if (!rememberedTopic_.isEmpty() && DiscoveryNodeId(rememberedTopic_.toStdString()) != DiscoveryNodeId(settings.topicPrefix))
        filters.push_back(DiscoveryFilter(DiscoveryNodeId(rememberedTopic_.toStdString())));
    publisher_->ReadBack(filters);
    publisher_->Start(settings);
    // A new publisher announces from Poll when it connects; a restarted one announces now, sending
    // only what differs from announced_.
    if (running)
        Announce(false);
    refresh_.start();
    Poll();
}

void TReadingPublisher::Describe(const AnnouncedBoard &board)
{
    described_ = true;
    if (board == board_)
        return;
    board_ = board;
    announce_.start();
}

void TReadingPublisher::Announce(bool again)
{
    announce_.stop();
    if (!publisher_)
        return;
    const DiscoveryConfigs wanted = Wanted();
    DiscoveryConfigs before = announced_;
    if (again)
        std::erase_if(before, [&wanted](const auto &entry) { return wanted.contains(entry.first); });
    for (OutboundMessage &message : DiscoveryUpdates(before, wanted))
        publisher_->Publish(std::move(message));
    announced_ = wanted;
    // Remembered once a broker has the subscription that reads back the
    // topic remembered before, so that no run forgets a node not cleared.
    const QString topic = QString::fromStdString(running_.topicPrefix);
    // A failed write leaves rememberedTopic_ as it was, so a later announcement tries again.
    if (!wanted.empty() && topic != rememberedTopic_ && publisher_->Status().state == LinkState::Connected
        && WriteAnnouncedTopic(settingsPath_, topic))
        rememberedTopic_ = topic;
}

DiscoveryConfigs TReadingPublisher::Wanted() const
{
    if (!homeAssistant_)
        return {};
    AnnouncedBoard board = board_;
    board.topicPrefix = running_.topicPrefix;
    return DiscoveryConfigsOf(board);
}

void TReadingPublisher::ClearUnwanted()
{
    if (!publisher_)
        return;
    for (std::string &topic : publisher_->Retained())
        readBack_.push_back(std::move(topic));
    // Retained topics gather on every poll but are cleared only after Describe, since Wanted needs
    // the board to tell which to keep.
    if (readBack_.empty() || !described_)
        return;
    for (OutboundMessage &message : DiscoveryClears(readBack_, Wanted()))
        publisher_->Publish(std::move(message));
    readBack_.clear();
}

void TReadingPublisher::Close()
{
    StopPublisher();
    refresh_.stop();
    Poll();
}

void TReadingPublisher::StopPublisher()
{
    if (!publisher_)
        return;
    const PublisherStatus last = publisher_->Stop();
    publisher_.reset();
    // Listeners hear only when readings were left waiting or dropped at the stop.
    if (last.waiting > 0 || last.dropped > 0)
        emit Undelivered(last.waiting, last.dropped);
}

void TReadingPublisher::Publish(const ShownReading &reading)
{
    if (publisher_)
        publisher_->Publish(ReadingMessage(running_.topicPrefix, reading));
}

void TReadingPublisher::PublishAlarm(const AlarmEvent &event)
{
    if (publisher_)
        publisher_->Publish({AlarmTopic(running_.topicPrefix, event.channel), AlarmPayload(event)});
}

void TReadingPublisher::ClearAlarm(int channel)
{
    if (publisher_)
        publisher_->Publish({AlarmTopic(running_.topicPrefix, channel), std::string(), true});
}

PublisherStatus TReadingPublisher::Status() const
{
    if (publisher_)
        return publisher_->Status();
    PublisherStatus status;
    status.text = LinkStateText(LinkState::Disconnected);
    return status;
}

void TReadingPublisher::Poll()
{
    ClearUnwanted();
    const PublisherStatus now = Status();
    if (SameStatus(now, shown_))
        return;
    // A change to Connected or a higher connection count both count as a new connection, so a
    // reconnect between two polls still announces.
    const bool connected = now.state == LinkState::Connected
        && (shown_.state != LinkState::Connected || now.connections != shown_.connections);
    shown_ = now;
    emit StatusChanged();
    if (connected) {
        Announce(true);
        emit Connected();
    }
}

} // namespace varnix
