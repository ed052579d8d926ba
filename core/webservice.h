#pragma once

// The session's consumer of [WEB]: serves the live page, /metrics and the
// readings as JSON while the settings say "Ativa", loading the server's
// plugin the first time it is needed, and pushes each reading, alarm
// transition and change of state to the pages open. What the page shows of
// the session is kept here (WebState) while it is served, so that a page
// opened later starts with the last 10 minutes.

#include "board/alarmevent.h"
#include "board/shownreading.h"
#include "config/websettings.h"
#include "core/sessionconsumer.h"
#include "net/homeassistant.h"
#include "net/webserver.h"
#include "net/websnapshot.h"

#include <QObject>
#include <QString>

#include <memory>

namespace varnix {

class WebState;

// The values of the file's [WEB] that keep the page off, each a sentence
// naming its key: those ReadWebSettings refuses, then a certificate or key
// that cannot be used, as the server's plugin finds them (loaded for it when
// the page is on with TLS).
QStringList WebSettingsRefusals(const QString &path);

class TWebService : public QObject, public SessionConsumer {
    Q_OBJECT
public:
    explicit TWebService(QObject *parent = nullptr);
    ~TWebService() override;

    const WebSettings &Settings() const { return settings_; }
    void Edit(const WebSettings &settings)
    {
        settings_ = settings;
        problems_.clear();
    }

    // The values refused are kept for Apply, which names them.
    QStringList Load(const QString &path) override;
    void Write(TIniFile &ini, const QString &path) const override;
    // Serves, moves or stops the page to match the settings. Throws when a
    // value cannot be used (naming its key), when the plugin cannot be
    // loaded, or when the server cannot listen; the page is then off and
    // Text() says why.
    void Apply() override;
    void Take(const ShownReading &reading) override;
    void Close() override;

    void Describe(const AnnouncedBoard &board);
    void TakeAlarm(const AlarmEvent &event);
    void SetStatus(const WebSessionStatus &status);

    bool Serving() const { return server_ != nullptr; }
    // "Página web desligada", "Página web em http://127.0.0.1:8780/", or why
    // it is not served.
    const QString &Text() const { return text_; }
    // The server's own state, for the status text and the benchmarks.
    WebServerStatus ServerStatus() const;

signals:
    void StatusChanged();
    // Said once each time the page starts to be served to the network with
    // no password.
    void Unprotected(const QString &message);
    // Said once each time the page starts to be served with a certificate
    // that has expired or expires within 30 days.
    void CertificateWarning(const QString &message);

private:
    void SetText(const QString &text);

    WebSettings settings_;
    QStringList problems_;
    std::shared_ptr<WebState> state_;
    std::unique_ptr<WebServer> server_;
    WebSettings running_;
    WebSessionStatus status_;
    QString text_;
};

} // namespace varnix
