#pragma once

// Passes every shown reading to the MQTT publisher while the page "Rede"
// says "Publicar", loading the publisher's plugin the first time it is
// needed, and keeps the page's state line up to date.

#include "board/shownreading.h"
#include "net/publisher.h"

#include <QObject>
#include <QTimer>

#include <memory>

class TNetworkPage;

class TReadingPublisher : public QObject {
    Q_OBJECT
public:
    TReadingPublisher(TNetworkPage *page, QObject *parent = nullptr);
    ~TReadingPublisher() override;

    // Starts, restarts or stops publishing to match the page. Throws when
    // the plugin cannot be loaded; "Publicar" is then cleared.
    void Apply();
    void Publish(const varnix::ShownReading &reading);

    bool Publishing() const { return publisher_ != nullptr; }
    varnix::PublisherStatus Status() const;

private:
    void ShowStatus();

    TNetworkPage *page_;
    std::unique_ptr<varnix::Publisher> publisher_;
    varnix::PublisherSettings running_;
    QTimer refresh_;
};
