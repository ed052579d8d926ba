#pragma once

// The settings of publishing to an MQTT broker, kept in the section [MQTT]
// of the settings file, which the Windows program ignores.

#include <QString>

class TIniFile;

namespace varnix {

struct MqttSettings {
    QString server;
    int port = 1883;
    bool tls = false;
    QString caFile;
    QString user;
    QString password;
    QString topic;
    bool active = false;
    // Announce the channels to Home Assistant (MQTT discovery).
    bool homeAssistant = false;

    bool operator==(const MqttSettings &) const = default;
};

inline constexpr int MqttPort = 1883;
inline constexpr int MqttTlsPort = 8883;

// Off, port 1883, topic "varnix/" plus the host name.
MqttSettings DefaultMqttSettings(const QString &hostName);

// The section's values, each missing or unreadable key giving its default,
// as does a port out of range or a topic that cannot be published under
// (MqttTopicRefusal); the defaults when the file is absent.
MqttSettings ReadMqttSettings(const QString &path, const QString &hostName);

// Adds the section to a write in progress of the file at path; the section
// is left out while it is absent and holds the defaults, and the file is
// made private to its owner before a password goes in. "HomeAssistant" is
// written only once it is on or the file has it, so that a section written
// before it existed stays as it was.
void WriteMqttSettings(TIniFile &ini, const QString &path, const MqttSettings &settings, const QString &hostName);

// Writes the section when the file already has it or the settings differ
// from the defaults, so that a user who never publishes keeps the file as
// it was. Before a password is written the file gets mode 0600. Throws
// EIniFileException when the file cannot be written.
void SaveMqttSettings(const QString &path, const MqttSettings &settings, const QString &hostName);

} // namespace varnix
