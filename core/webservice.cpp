#include "core/webservice.h"

#include "net/payload.h"
#include "net/webloader.h"
#include "net/webstate.h"

#include <QCoreApplication>
#include <QFile>

#include <stdexcept>

namespace varnix {

namespace {

// Where Debian's libjs-chart.js puts the library the page draws with.
constexpr const char *ChartLibrary = "/usr/share/javascript/chart.js/chart.min.js";

std::string FileText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("O arquivo %1 não pode ser lido: %2")
                                     .arg(path, file.errorString())
                                     .toStdString());
    return file.readAll().toStdString();
}

WebServerSettings ToServer(const WebSettings &s)
{
    WebServerSettings settings;
    settings.address = WebListenAddress(s).toStdString();
    settings.port = s.port;
    settings.user = s.user.toStdString();
    settings.password = s.password.toStdString();
    settings.tls = s.tls;
    if (s.tls) {
        settings.certificatePem = FileText(s.certificate);
        settings.keyPem = FileText(s.key);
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
    const QStringList problems = problems_.isEmpty() ? WebSettingsProblems(settings_) : problems_;
    problems_.clear();
    if (!problems.isEmpty()) {
        server_.reset();
        const QString message = QStringLiteral("Página web não servida: ") + problems.join(QLatin1Char(' '));
        SetText(message);
        throw std::runtime_error(message.toStdString());
    }
    if (server_ && settings_ == running_)
        return;
    try {
        const WebServerSettings wanted = ToServer(settings_);
        if (!server_)
            server_ = CreateWebServer(QCoreApplication::applicationDirPath().toStdString());
        server_->Start(wanted, state_);
    } catch (const std::exception &error) {
        server_.reset();
        const QString message = QStringLiteral("Página web não servida: ") + QString::fromUtf8(error.what());
        SetText(message);
        throw std::runtime_error(message.toStdString());
    }
    running_ = settings_;
    SetText(QStringLiteral("Página web em ") + Url(settings_));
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
    const bool shown = status.line == status_.line && status.recordingText == status_.recordingText
        && status.connected == status_.connected && status.recording == status_.recording;
    status_ = status;
    if (!shown && server_)
        server_->Push("estado", StatusPayload(status));
}

WebServerStatus TWebService::ServerStatus() const
{
    return server_ ? server_->Status() : WebServerStatus{};
}

void TWebService::SetText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    emit StatusChanged();
}

} // namespace varnix
