/*
 * Keeps one publisher in step with the network page. Apply reads the page's settings and drops the
 * publisher when publishing is off or no server is set. Otherwise it loads the plugin once and
 * starts it, and it skips a restart when the settings match the running ones. Publish forwards
 * readings under the running topic prefix only while a publisher exists, and a 250 ms timer shows
 * Status on the page while publishing.
 */
#include "app/readingpublisher.h"

#include "app/networkpage.h"
#include "net/pluginloader.h"

#include <QCoreApplication>

namespace {

varnix::PublisherSettings FromPage(const varnix::MqttSettings &s)
{
    varnix::PublisherSettings settings;
    settings.host = s.server.toStdString();
    settings.port = s.port;
    settings.tls = s.tls;
    settings.caFile = s.caFile.toStdString();
    settings.user = s.user.toStdString();
    settings.password = s.password.toStdString();
    settings.topicPrefix = s.topic.toStdString();
    return settings;
}

// Every field counts, so a changed password or topic prefix alone restarts the publisher.
bool SameConnection(const varnix::PublisherSettings &a, const varnix::PublisherSettings &b)
{
    return a.host == b.host && a.port == b.port && a.tls == b.tls && a.caFile == b.caFile && a.user == b.user
        && a.password == b.password && a.topicPrefix == b.topicPrefix;
}

} // namespace

TReadingPublisher::TReadingPublisher(TNetworkPage *page, QObject *parent)
    : QObject(parent)
    , page_(page)
{
    refresh_.setInterval(250);
    connect(&refresh_, &QTimer::timeout, this, &TReadingPublisher::ShowStatus);
}

TReadingPublisher::~TReadingPublisher() = default;

void TReadingPublisher::Apply()
{
    const varnix::MqttSettings wanted = page_->Settings();
    const varnix::PublisherSettings settings = FromPage(wanted);
    if (!wanted.active || wanted.server.isEmpty()) {
        publisher_.reset();
        refresh_.stop();
        ShowStatus();
        return;
    }
    if (publisher_ && SameConnection(settings, running_))
        return;
    // When the plugin cannot be loaded, publishing is cleared on the page before the exception
    // goes on, so the page never says "Publicar" without a publisher.
    try {
        if (!publisher_)
            publisher_ = varnix::CreatePublisher(QCoreApplication::applicationDirPath().toStdString());
    } catch (...) {
        page_->StopPublishing();
        throw;
    }
    running_ = settings;
    // A publisher already loaded is started again with the new settings; the plugin is not loaded
    // anew.
    publisher_->Start(settings);
    refresh_.start();
    ShowStatus();
}

void TReadingPublisher::Publish(const varnix::ShownReading &reading)
{
    if (publisher_)
        publisher_->Publish(varnix::ReadingMessage(running_.topicPrefix, reading));
}

varnix::PublisherStatus TReadingPublisher::Status() const
{
    if (publisher_)
        return publisher_->Status();
    // Without a publisher, the status is the disconnected text, with the default waiting and
    // dropped counts.
    varnix::PublisherStatus status;
    status.text = varnix::LinkStateText(varnix::LinkState::Disconnected);
    return status;
}

void TReadingPublisher::ShowStatus()
{
    const varnix::PublisherStatus status = Status();
    page_->ShowState(QString::fromStdString(status.text), status.waiting, status.dropped);
}
