/*
 * Reads, checks and writes the section [WEB]. ReadWebSettings keeps the default for each value it
 * cannot parse and collects one message per such value. Only when it finds none does it call
 * WebSettingsProblems, which checks the settings as a whole and only while they are active.
 * ReadPemFile loads a certificate or key through ReadSmallFile with a 1 MiB cap. WriteWebSettings
 * works as the MQTT writer does: it skips unchanged defaults where no section exists, and narrows
 * the mode before a password goes in.
 */
#include "config/websettings.h"

#include "config/configuration.h"
#include "config/inifile.h"

#include "base/smallfile.h"
#include "base/systemerror.h"

#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <sys/stat.h>

namespace varnix {

namespace {

const QString Section = QStringLiteral("WEB");
const QString KeyActive = QStringLiteral("Ativa");
const QString KeyAddress = QStringLiteral("Endereço");
const QString KeyPort = QStringLiteral("Porta");
const QString KeyUser = QStringLiteral("Usuário");
const QString KeyPassword = QStringLiteral("Senha");
const QString KeyTls = QStringLiteral("TLS");
const QString KeyCertificate = QStringLiteral("Certificado");
const QString KeyKey = QStringLiteral("Chave");

// Passed as the default to tell an absent key from a present one, as in the recording settings.
const QString Absent = QStringLiteral("\x01");

// No certificate chain or key comes near this.
constexpr std::size_t PemFileLimit = 1024 * 1024;

// True once ValueExists holds for any one of the eight keys written below.
bool SectionPresent(TIniFile &ini)
{
    for (const QString &key : {KeyActive, KeyAddress, KeyPort, KeyUser, KeyPassword, KeyTls, KeyCertificate, KeyKey})
        if (ini.ValueExists(Section, key))
            return true;
    return false;
}

QString Refusal(const QString &key, const QString &why)
{
    // e.g. "[WEB] Porta: ..." with the reason after the colon.
    return QStringLiteral("[%1] %2: %3").arg(Section, key, why);
}

// A flag is 0 or 1, as every flag this program writes.
void ReadFlag(TIniFile &ini, const QString &key, bool &flag, QStringList &problems)
{
    // Trimmed first, so " 1 " reads as on. A refused value such as "true" leaves the flag at its
    // default.
    const QString text = ini.ReadString(Section, key, Absent).trimmed();
    if (text == Absent)
        return;
    if (text == QLatin1String("0") || text == QLatin1String("1"))
        flag = text == QLatin1String("1");
    else
        problems << Refusal(key, QStringLiteral("\"%1\" não é 0 nem 1.").arg(text));
}

bool IsAddress(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    unsigned char buffer[16];
    return inet_pton(AF_INET, bytes.constData(), buffer) == 1 || inet_pton(AF_INET6, bytes.constData(), buffer) == 1;
}

QString NotRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("é uma pasta");
    if (S_ISFIFO(mode))
        return QStringLiteral("é um FIFO, não um arquivo PEM");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("é um dispositivo, não um arquivo PEM");
    return QStringLiteral("não é um arquivo comum");
}

} // namespace

SavedWebSettings ReadWebSettings(const QString &path)
{
    SavedWebSettings saved;
    if (!ConfigurationFilePresent(path))
        return saved;
    TIniFile ini(path);
    WebSettings &s = saved.settings;
    ReadFlag(ini, KeyActive, s.active, saved.problems);
    s.address = ini.ReadString(Section, KeyAddress, s.address).trimmed();
    if (!s.address.isEmpty() && !IsAddress(s.address)) {
        saved.problems << Refusal(KeyAddress, QStringLiteral("\"%1\" não é um endereço IPv4 ou IPv6.").arg(s.address));
        // Cleared, so WebListenAddress falls back to the loopback address.
        s.address.clear();
    }
    const QString portText = ini.ReadString(Section, KeyPort, Absent).trimmed();
    if (portText != Absent) {
        bool number = false;
        // toInt on the trimmed text, so "80x" is no number and the default port stays.
        const int port = portText.toInt(&number);
        if (number && port >= 1 && port <= 65535)
            s.port = port;
        else
            saved.problems << Refusal(KeyPort, QStringLiteral("\"%1\" não é uma porta de 1 a 65535.").arg(portText));
    }
    s.user = ini.ReadString(Section, KeyUser, s.user);
    s.password = ini.ReadString(Section, KeyPassword, s.password);
    ReadFlag(ini, KeyTls, s.tls, saved.problems);
    s.certificate = ini.ReadString(Section, KeyCertificate, s.certificate).trimmed();
    s.key = ini.ReadString(Section, KeyKey, s.key).trimmed();
    if (saved.problems.isEmpty())
        saved.problems = WebSettingsProblems(s);
    return saved;
}

QStringList WebSettingsProblems(const WebSettings &settings)
{
    QStringList problems;
    // Inactive settings raise no problems at all, whatever they hold.
    if (!settings.active)
        return problems;
    if (!settings.address.isEmpty() && !IsAddress(settings.address))
        problems << Refusal(KeyAddress, QStringLiteral("\"%1\" não é um endereço IPv4 ou IPv6.").arg(settings.address));
    if (settings.port < 1 || settings.port > 65535)
        problems << Refusal(KeyPort, QStringLiteral("%1 não é uma porta de 1 a 65535.").arg(settings.port));
    if (settings.tls) {
        // The certificate is checked before the key, so its message comes first. Each named file
        // is read in full through ReadPemFile.
        for (const bool key : {false, true}) {
            const QString &file = key ? settings.key : settings.certificate;
            if (file.isEmpty())
                problems << Refusal(key ? KeyKey : KeyCertificate, QStringLiteral("falta o arquivo PEM, exigido com TLS=1."));
            else if (const QString why = ReadPemFile(file).problem; !why.isEmpty())
                problems << TlsFileRefusal(key, file, why);
        }
    }
    return problems;
}

PemFile ReadPemFile(const QString &path)
{
    // encodeName gives the path in the local 8-bit encoding the file system uses.
    SmallFile read = ReadSmallFile(QFile::encodeName(path).toStdString(), PemFileLimit);
    PemFile file;
    switch (read.problem) {
    case SmallFile::Problem::None:
        file.text = QByteArray::fromStdString(read.contents);
        break;
    case SmallFile::Problem::Unreadable:
        file.problem = QStringLiteral("não pode ser lido: %1").arg(QString::fromStdString(SystemErrorText(read.error)));
        break;
    case SmallFile::Problem::NotRegular:
        file.problem = NotRegular(read.mode);
        break;
    case SmallFile::Problem::TooLarge:
        file.problem = QStringLiteral("é maior que 1 MiB: não é um certificado nem uma chave");
        break;
    }
    return file;
}

QString TlsFileRefusal(bool key, const QString &path, const QString &problem)
{
    return Refusal(key ? KeyKey : KeyCertificate, QStringLiteral("o arquivo %1 %2.").arg(path, problem));
}

QString WebListenAddress(const WebSettings &settings)
{
    return settings.address.isEmpty() ? WebLoopback : settings.address;
}

bool IsLoopbackAddress(const QString &address)
{
    const QByteArray bytes = address.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, bytes.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, bytes.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

void WriteWebSettings(TIniFile &ini, const QString &path, const WebSettings &settings)
{
    // Default-built WebSettings are the defaults here, with no host name involved as there is for
    // MQTT.
    if (settings == WebSettings{} && !SectionPresent(ini))
        return;
    if (!settings.password.isEmpty()) {
        QFile file(path);
        // As for MQTT, a file not yet on disk is not touched, and a failed chmod aborts the write
        // before any key goes in.
        if (file.exists() && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw EIniFileException(("Unable to write to " + path).toStdString());
    }
    ini.WriteBool(Section, KeyActive, settings.active);
    ini.WriteString(Section, KeyAddress, settings.address);
    ini.WriteInteger(Section, KeyPort, settings.port);
    ini.WriteString(Section, KeyUser, settings.user);
    ini.WriteString(Section, KeyPassword, settings.password);
    ini.WriteBool(Section, KeyTls, settings.tls);
    ini.WriteString(Section, KeyCertificate, settings.certificate);
    ini.WriteString(Section, KeyKey, settings.key);
}

} // namespace varnix
