#include "core/readingpublisher.h"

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
    if (!wanted.active || wanted.server.isEmpty()) {
        StopPublisher();
        refresh_.stop();
        Poll();
        return;
    }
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
    publisher_->Start(settings);
    if (running)
        Announce(false);
    refresh_.start();
    Poll();
}

void TReadingPublisher::Describe(const AnnouncedBoard &board)
{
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
    AnnouncedBoard board = board_;
    board.topicPrefix = running_.topicPrefix;
    const DiscoveryConfigs wanted = homeAssistant_ ? DiscoveryConfigsOf(board) : DiscoveryConfigs{};
    DiscoveryConfigs before = announced_;
    if (again)
        std::erase_if(before, [&wanted](const auto &entry) { return wanted.contains(entry.first); });
    for (OutboundMessage &message : DiscoveryUpdates(before, wanted))
        publisher_->Publish(std::move(message));
    announced_ = wanted;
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
    const PublisherStatus now = Status();
    if (SameStatus(now, shown_))
        return;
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
