#include "config/recordingsettings.h"

#include "config/configuration.h"
#include "config/inifile.h"

namespace varnix {

namespace {

const QString Section = QStringLiteral("GRAVAÇÃO");
const QString KeyFile = QStringLiteral("Arquivo");
const QString KeyFormat = QStringLiteral("Formato");
const QString KeyActive = QStringLiteral("Ativa");

} // namespace

std::optional<RecordingSettings> ReadRecordingSettings(const QString &path)
{
    if (!ConfigurationFilePresent(path))
        return std::nullopt;
    TIniFile ini(path);
    RecordingSettings settings;
    settings.file = ini.ReadString(Section, KeyFile, QString());
    if (settings.file.isEmpty())
        return std::nullopt;
    settings.format = ini.ReadInteger(Section, KeyFormat, 0) == 1 ? 1 : 0;
    settings.active = ini.ReadBool(Section, KeyActive, false);
    return settings;
}

void WriteRecordingSettings(TIniFile &ini, const RecordingSettings &settings)
{
    ini.WriteString(Section, KeyFile, settings.file);
    ini.WriteInteger(Section, KeyFormat, settings.format);
    ini.WriteBool(Section, KeyActive, settings.active);
}

} // namespace varnix
