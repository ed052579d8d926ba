/*
 * Runs the web page as a session consumer. Apply starts, restarts or drops a WebServer made from a
 * plugin found beside the program. It refuses bad settings or TLS files with an exception whose
 * message is also the status text. A shared WebState collects the board, readings, alarms and
 * status, and while a server runs, readings, alarms and status changes are also pushed to it under
 * named events. WebSettingsRefusals gives the same refusals for a settings file without starting a
 * page.
 */
#include "core/webservice.h"

#include "net/payload.h"
#include "net/webloader.h"
#include "net/webstate.h"

#include <QCoreApplication>
#include <QDateTime>

#include <stdexcept>

namespace varnix {

namespace {

// Where Debian's libjs-chart.js puts the library the page draws with.
constexpr const char *ChartLibrary = "/usr/share/javascript/chart.js/chart.min.js";
// A certificate ending sooner than this is warned about, time enough to renew it.
constexpr int ExpiryNoticeDays = 30;

// Gives the file's text, or throws a sentence naming its key and why the file could not be used.
std::string FileText(bool key, const QString &path)
{
    const PemFile file = ReadPemFile(path);
    if (!file.problem.isEmpty())
        throw std::runtime_error(TlsFileRefusal(key, path, file.problem).toStdString());
    return file.text.toStdString();
}

std::unique_ptr<WebServer> NewServer()
{
    // The server plugin is created with the program's directory.
    return CreateWebServer(QCoreApplication::applicationDirPath().toStdString());
}

// What keeps the certificate and key of these settings from being served,
// each a sentence naming its key; the warning of a certificate near its end
// or past it goes to warning.
QStringList TlsProblems(const WebSettings &s, const WebServerSettings &server, const WebServer &checker,
                        QString *warning)
{
    // The server itself checks the PEM texts, so the refusal given is the one the server would
    // make.
    const WebTlsCheck check = checker.CheckTls(server.certificatePem, server.keyPem);
    QStringList problems;
    if (!check.certificateProblem.empty())
        problems << TlsFileRefusal(false, s.certificate, QString::fromStdString(check.certificateProblem));
    if (!check.keyProblem.empty())
        problems << TlsFileRefusal(true, s.key, QString::fromStdString(check.keyProblem));
    if (warning && check.expires > 0) {
        const QDateTime end = QDateTime::fromSecsSinceEpoch(check.expires);
        const QDateTime now = QDateTime::currentDateTime();
        const QString date = end.toString(QStringLiteral("dd/MM/yyyy"));
        // With ExpiryNoticeDays at 30, a certificate ending in 10 days asks to be renewed; one
        // already past its end says browsers refuse it.
        if (end <= now)
            *warning = QStringLiteral("O certificado %1 da página venceu em %2: os navegadores o recusam. Renove-o.")
                           .arg(s.certificate, date);
        else if (end < now.addDays(ExpiryNoticeDays))
            *warning = QStringLiteral("O certificado %1 da página vence em %2: renove-o antes.").arg(s.certificate, date);
    }
    return problems;
}

WebServerSettings ToServer(const WebSettings &s)
{
    WebServerSettings settings;
    settings.address = WebListenAddress(s).toStdString();
    settings.port = s.port;
    settings.user = s.user.toStdString();
    settings.password = s.password.toStdString();
    settings.tls = s.tls;
    // PEM files are read only with TLS on, and a file that cannot be used throws here.
    if (s.tls) {
        settings.certificatePem = FileText(false, s.certificate);
        settings.keyPem = FileText(true, s.key);
    }
    settings.chartLibraryPath = ChartLibrary;
    return settings;
}

QString Url(const WebSettings &s)
{
    QString host = WebListenAddress(s);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("%1://%2:%3/").arg(s.tls ? QStringLiteral("https") : QStringLiteral("http"), host).arg(s.port);
}

} // namespace

QStringList WebSettingsRefusals(const QString &path)
{
    const SavedWebSettings saved = ReadWebSettings(path);
    // The file's own refusals come first; only an active page with TLS needs its certificate and
    // key checked.
    if (!saved.problems.isEmpty() || !saved.settings.active || !saved.settings.tls)
        return saved.problems;
    try {
        // No warning is asked for; only refusals are returned.
        return TlsProblems(saved.settings, ToServer(saved.settings), *NewServer(), nullptr);
    } catch (const std::exception &) {
        // A plugin that cannot be loaded is said when the page starts, as without TLS.
        return {};
    }
}

TWebService::TWebService(QObject *parent)
    : QObject(parent)
    , state_(std::make_shared<WebState>())
    , text_(QStringLiteral("Página web desligada"))
{
}

TWebService::~TWebService() = default;

QStringList TWebService::Load(const QString &path)
{
    SavedWebSettings saved = ReadWebSettings(path);
    settings_ = saved.settings;
    // Said once, by Apply, which keeps the page off for them: at the start
    // and on every reload alike.
    problems_ = saved.problems;
    // The refusals are kept in problems_ instead of returned, so Apply is what says them.
    return {};
}

void TWebService::Write(TIniFile &ini, const QString &path) const
{
    WriteWebSettings(ini, path, settings_);
}

void TWebService::Apply()
{
    if (!settings_.active) {
        server_.reset();
        SetText(QStringLiteral("Página web desligada"));
        return;
    }
    // The file's refusals are used once; after that, the settings as edited are checked.
    const QStringList problems = problems_.isEmpty() ? WebSettingsProblems(settings_) : problems_;
    problems_.clear();
    if (!problems.isEmpty()) {
        server_.reset();
        const QString message = QStringLiteral("Página web não servida: ") + problems.join(QLatin1Char(' '));
        SetText(message);
        throw std::runtime_error(message.toStdString());
    }
    // A running server with unchanged settings is left alone, so the Apply after a reload does not
    // restart it.
    if (server_ && settings_ == running_)
        return;
    QString warning;
    try {
        const WebServerSettings wanted = ToServer(settings_);
        // An existing server is reused and started with the new settings.
        if (!server_)
            server_ = NewServer();
        if (wanted.tls)
            if (const QStringList refused = TlsProblems(settings_, wanted, *server_, &warning); !refused.isEmpty())
                throw std::runtime_error(refused.join(QLatin1Char(' ')).toStdString());
        server_->Start(wanted, state_);
    } catch (const std::exception &error) {
        // On any failure no server is kept, so Take, TakeAlarm and SetStatus push nothing and
        // ServerStatus gives the default.
        server_.reset();
        const QString message = QStringLiteral("Página web não servida: ") + QString::fromUtf8(error.what());
        SetText(message);
        throw std::runtime_error(message.toStdString());
    }
    // running_ changes only after a successful start.
    running_ = settings_;
    SetText(QStringLiteral("Página web em ") + Url(settings_));
    if (!warning.isEmpty())
        emit CertificateWarning(warning);
    // A page reachable beyond loopback without a password is warned about at each start.
    if (!IsLoopbackAddress(WebListenAddress(settings_)) && settings_.password.isEmpty())
        emit Unprotected(QStringLiteral("A página web está aberta à rede em %1 sem senha: qualquer um que alcance "
                                        "este computador vê as leituras. Defina [WEB] Senha.")
                             .arg(Url(settings_)));
}

void TWebService::Take(const ShownReading &reading)
{
    // With the page off its chart keeps nothing: a logger that never serves
    // it holds no more than before it existed.
    if (!server_)
        return;
    // Readings go into the shared state only while serving, unlike alarms, board and status.
    state_->Take(reading);
    server_->Push("leitura", ReadingPayload(reading));
}

void TWebService::Close()
{
    server_.reset();
    SetText(QStringLiteral("Página web desligada"));
}

void TWebService::Describe(const AnnouncedBoard &board)
{
    state_->Describe(board);
}

void TWebService::TakeAlarm(const AlarmEvent &event)
{
    state_->TakeAlarm(event);
    if (server_)
        server_->Push("alarme", AlarmPayload(event));
}

void TWebService::SetStatus(const WebSessionStatus &status)
{
    state_->SetStatus(status);
    // Only a change in line, recording text, connection or recording is pushed; the state still
    // takes every status.
    const bool shown = status.line == status_.line && status.recordingText == status_.recordingText
        && status.connected == status_.connected && status.recording == status_.recording;
    status_ = status;
    if (!shown && server_)
        server_->Push("estado", StatusPayload(status));
}

WebServerStatus TWebService::ServerStatus() const
{
    // With no server, a default-constructed status.
    return server_ ? server_->Status() : WebServerStatus{};
}

void TWebService::SetText(const QString &text)
{
    // StatusChanged is emitted only when the text really changes.
    if (text == text_)
        return;
    text_ = text;
    emit StatusChanged();
}

} // namespace varnix
