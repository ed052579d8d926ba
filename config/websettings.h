#pragma once

// The settings of the web page (live page, Prometheus' /metrics, the
// readings as JSON), kept in the section [WEB] of the settings file, which
// the Windows program ignores.

#include <QString>
#include <QStringList>

class TIniFile;

namespace varnix {

// Not a well-known port of anything a lab is likely to run beside it.
inline constexpr int WebPort = 8780;
inline const QString WebLoopback = QStringLiteral("127.0.0.1");

struct WebSettings {
    bool active = false;
    QString address; // empty: the loopback
    int port = WebPort;
    QString user;     // with a password: the name asked for; empty takes any
    QString password;
    bool tls = false;
    QString certificate; // PEM files
    QString key;

    bool operator==(const WebSettings &) const = default;
};

struct SavedWebSettings {
    WebSettings settings;
    // Each value that could not be used, a sentence naming its key; the
    // page is not served while there is one.
    QStringList problems;
};

// The section's values, each unusable one giving its default and a
// problem; the defaults when the file or the section is absent.
SavedWebSettings ReadWebSettings(const QString &path);

// What keeps these settings from serving the page, each a sentence naming
// its key: an address that is not one, a port out of range, TLS without a
// certificate or key that ReadPemFile reads. Empty while the page is off.
QStringList WebSettingsProblems(const WebSettings &settings);

// A PEM file's text, or why it is not read: only a regular file of at most
// 1 MiB is, and a FIFO or a device is never waited on.
struct PemFile {
    QByteArray text;
    QString problem; // follows "o arquivo X ", as "não existe"; empty when read
};
PemFile ReadPemFile(const QString &path);

// The sentence that refuses the certificate's file (key false) or the key's:
// "[WEB] Chave: o arquivo /etc/varnix/web.key está vazio."
QString TlsFileRefusal(bool key, const QString &path, const QString &problem);

// The address listened on: Endereço, or the loopback when it is empty.
QString WebListenAddress(const WebSettings &settings);
// True for 127.0.0.0/8 and ::1: nobody else can reach the page.
bool IsLoopbackAddress(const QString &address);

// Adds the section to a write in progress of the file at path, only once
// the file has it or the settings differ from the defaults, so that a file
// without it stays byte for byte as it was; the file is made private to its
// owner before a password goes in.
void WriteWebSettings(TIniFile &ini, const QString &path, const WebSettings &settings);

} // namespace varnix
