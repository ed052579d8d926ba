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
    return a.state == b.state && a.text == b.text && a.waiting == b.waiting && a.dropped == b.dropped;
}

} // namespace

TReadingPublisher::TReadingPublisher(QObject *parent)
    : QObject(parent)
    , settings_(DefaultMqttSettings(QSysInfo::machineHostName()))
{
    shown_ = Status();
    refresh_.setInterval(250);
    connect(&refresh_, &QTimer::timeout, this, &TReadingPublisher::Poll);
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
    if (!wanted.active || wanted.server.isEmpty()) {
        publisher_.reset();
        refresh_.stop();
        Poll();
        return;
    }
    if (publisher_ && SameConnection(settings, running_))
        return;
    // A running publisher reconnects and keeps the readings still waiting.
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
    refresh_.start();
    Poll();
}

void TReadingPublisher::Close()
{
    publisher_.reset();
    refresh_.stop();
    Poll();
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
    const bool connected = now.state == LinkState::Connected && shown_.state != LinkState::Connected;
    shown_ = now;
    emit StatusChanged();
    if (connected)
        emit Connected();
}

} // namespace varnix
