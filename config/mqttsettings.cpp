/*
 * Reads and writes the [MQTT] section through TIniFile. ReadMqttSettings starts from
 * DefaultMqttSettings and replaces each field with the file's value. It keeps the default where
 * the port is out of range or MqttTopicRefusal rejects the topic. WriteMqttSettings only adds keys
 * to a TIniFile already open. SaveMqttSettings opens the file, calls it, and then calls UpdateFile
 * to put the result on disk.
 */
#include "config/mqttsettings.h"

#include "config/configuration.h"
#include "config/inifile.h"
#include "config/mqtttopic.h"

#include <QFile>

namespace varnix {

namespace {

const QString Section = QStringLiteral("MQTT");
const QString KeyServer = QStringLiteral("Servidor");
const QString KeyPort = QStringLiteral("Porta");
const QString KeyTls = QStringLiteral("TLS");
const QString KeyCa = QStringLiteral("CA");
const QString KeyUser = QStringLiteral("Usuário");
const QString KeyPassword = QStringLiteral("Senha");
const QString KeyTopic = QStringLiteral("Tópico");
const QString KeyActive = QStringLiteral("Ativa");
const QString KeyHomeAssistant = QStringLiteral("HomeAssistant");

// True as soon as ValueExists holds for any one of the nine keys this file writes, so a section
// holding only other keys counts as absent.
bool SectionPresent(TIniFile &ini)
{
    for (const QString &key : {KeyServer, KeyPort, KeyTls, KeyCa, KeyUser, KeyPassword, KeyTopic, KeyActive, KeyHomeAssistant})
        if (ini.ValueExists(Section, key))
            return true;
    return false;
}

} // namespace

MqttSettings DefaultMqttSettings(const QString &hostName)
{
    MqttSettings settings;
    settings.topic = QStringLiteral("varnix/") + hostName;
    return settings;
}

MqttSettings ReadMqttSettings(const QString &path, const QString &hostName)
{
    MqttSettings settings = DefaultMqttSettings(hostName);
    if (!ConfigurationFilePresent(path))
        return settings;
    TIniFile ini(path);
    settings.server = ini.ReadString(Section, KeyServer, settings.server);
    // TLS is read before the port because the port's fallback depends on it: with TLS=1 and no
    // Porta the port becomes 8883, with TLS=0 it becomes 1883.
    settings.tls = ini.ReadBool(Section, KeyTls, settings.tls);
    const int port = ini.ReadInteger(Section, KeyPort, settings.tls ? MqttTlsPort : MqttPort);
    // A value outside 1 to 65535 falls back the same way, e.g. Porta=70000 with TLS=1 gives 8883.
    settings.port = port >= 1 && port <= 65535 ? port : (settings.tls ? MqttTlsPort : MqttPort);
    settings.caFile = ini.ReadString(Section, KeyCa, settings.caFile);
    settings.user = ini.ReadString(Section, KeyUser, settings.user);
    settings.password = ini.ReadString(Section, KeyPassword, settings.password);
    const QString topic = ini.ReadString(Section, KeyTopic, settings.topic);
    // The topic is kept as read, trailing slashes included; MqttTopicRefusal drops them only in
    // its own copy. A refused topic leaves "varnix/" plus the host name.
    if (MqttTopicRefusal(topic).isEmpty())
        settings.topic = topic;
    settings.active = ini.ReadBool(Section, KeyActive, settings.active);
    settings.homeAssistant = ini.ReadBool(Section, KeyHomeAssistant, settings.homeAssistant);
    return settings;
}

void WriteMqttSettings(TIniFile &ini, const QString &path, const MqttSettings &settings, const QString &hostName)
{
    // Settings equal to the defaults are written only over a section that already has one of the
    // keys, so a file without [MQTT] keeps none.
    if (settings == DefaultMqttSettings(hostName) && !SectionPresent(ini))
        return;
    // The mode is narrowed before any key goes in. A file that does not exist yet is not touched
    // here, and a failed chmod aborts the whole write.
    if (!settings.password.isEmpty()) {
        QFile file(path);
        if (file.exists() && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw EIniFileException(("Unable to write to " + path).toStdString());
    }
    ini.WriteString(Section, KeyServer, settings.server);
    ini.WriteInteger(Section, KeyPort, settings.port);
    ini.WriteBool(Section, KeyTls, settings.tls);
    ini.WriteString(Section, KeyCa, settings.caFile);
    ini.WriteString(Section, KeyUser, settings.user);
    ini.WriteString(Section, KeyPassword, settings.password);
    ini.WriteString(Section, KeyTopic, settings.topic);
    ini.WriteBool(Section, KeyActive, settings.active);
    // While off and absent, the key stays out.
    if (settings.homeAssistant || ini.ValueExists(Section, KeyHomeAssistant))
        ini.WriteBool(Section, KeyHomeAssistant, settings.homeAssistant);
}

void SaveMqttSettings(const QString &path, const MqttSettings &settings, const QString &hostName)
{
    // Nothing is written when ConfigurationFilePresent says there is no file, so a save never
    // creates one.
    if (!ConfigurationFilePresent(path))
        return;
    TIniFile ini(path);
    WriteMqttSettings(ini, path, settings, hostName);
    ini.UpdateFile();
}

} // namespace varnix
