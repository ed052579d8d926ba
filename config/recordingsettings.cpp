/*
 * Reads, checks and writes the section [GRAVAÇÃO]. Dividir and ManterDias are read with the
 * sentinel Absent as their default, so a missing key can be told from an empty one. The result
 * goes into splitKeyed and keepKeyed, and WriteRecordingSettings uses those to rewrite only keys
 * that were present or now hold a non-default value. ReadRecordingSettings turns unusable values
 * into defaults. RecordingSettingsProblem runs the same parsers to name the first one.
 */
#include "config/recordingsettings.h"

#include "config/configuration.h"
#include "config/inifile.h"

namespace varnix {

namespace {

const QString Section = QStringLiteral("GRAVAÇÃO");
const QString KeyFile = QStringLiteral("Arquivo");
const QString KeyFormat = QStringLiteral("Formato");
const QString KeyActive = QStringLiteral("Ativa");
const QString KeySplit = QStringLiteral("Dividir");
const QString KeyKeep = QStringLiteral("ManterDias");
// No value read from a file holds it, so it tells an absent key.
const QString Absent = QStringLiteral("\x01");

// Only ASCII digits pass, and an empty text is false.
bool AllDigits(const QString &text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !text.isEmpty();
}

} // namespace

std::optional<bool> ParseSplitByDay(const QString &text)
{
    // Empty and "0" both mean off; anything else but "1", such as "2" or "sim", is refused.
    if (text.isEmpty() || text == QLatin1String("0"))
        return false;
    if (text == QLatin1String("1"))
        return true;
    return std::nullopt;
}

std::optional<int> ParseKeepDays(const QString &text)
{
    if (text.isEmpty())
        return 0;
    // The six-character cap keeps toInt far from overflow. "0000365" has seven characters and is
    // refused even though its value is small.
    if (!AllDigits(text) || text.size() > 6)
        return std::nullopt;
    const int days = text.toInt();
    // "36500" passes, "36501" is refused.
    if (days > RecordingSettings::MaxKeepDays)
        return std::nullopt;
    return days;
}

std::optional<RecordingSettings> ReadRecordingSettings(const QString &path)
{
    if (!ConfigurationFilePresent(path))
        return std::nullopt;
    TIniFile ini(path);
    RecordingSettings settings;
    settings.file = ini.ReadString(Section, KeyFile, QString());
    // Without a file name no other key is read and the section counts as absent.
    if (settings.file.isEmpty())
        return std::nullopt;
    // Any Formato but 1 becomes 0, e.g. 2 reads as 0.
    settings.format = ini.ReadInteger(Section, KeyFormat, 0) == 1 ? 1 : 0;
    settings.active = ini.ReadBool(Section, KeyActive, false);
    const QString split = ini.ReadString(Section, KeySplit, Absent);
    // A key that is present but unusable still marks the key as present, so the next save writes
    // it back as its default.
    settings.splitKeyed = split != Absent;
    if (settings.splitKeyed)
        settings.splitByDay = ParseSplitByDay(split).value_or(false);
    const QString keep = ini.ReadString(Section, KeyKeep, Absent);
    settings.keepKeyed = keep != Absent;
    if (settings.keepKeyed)
        settings.keepDays = ParseKeepDays(keep).value_or(0);
    return settings;
}

std::optional<QString> RecordingSettingsProblem(const QString &path)
{
    if (!ConfigurationFilePresent(path))
        return std::nullopt;
    TIniFile ini(path);
    const QString split = ini.ReadString(Section, KeySplit, Absent);
    // The test is whether a value came back, not its truth, so "0" passes here.
    if (split != Absent && !ParseSplitByDay(split))
        return QStringLiteral("O valor \"%1\" de Dividir em [GRAVAÇÃO] não pode ser usado: use 0 (um arquivo só) ou 1 "
                              "(um arquivo por dia)")
            .arg(split);
    const QString keep = ini.ReadString(Section, KeyKeep, Absent);
    // Likewise "0" passes, because 0 is a value and means keep all.
    if (keep != Absent && !ParseKeepDays(keep))
        return QStringLiteral("O valor \"%1\" de ManterDias em [GRAVAÇÃO] não pode ser usado: use um número de dias de 0 "
                              "(manter todos) a %2")
            .arg(keep)
            .arg(RecordingSettings::MaxKeepDays);
    return std::nullopt;
}

void WriteRecordingSettings(TIniFile &ini, const RecordingSettings &settings)
{
    ini.WriteString(Section, KeyFile, settings.file);
    ini.WriteInteger(Section, KeyFormat, settings.format);
    ini.WriteBool(Section, KeyActive, settings.active);
    // A Dividir that was never in the file is written only once it is turned on.
    if (settings.splitKeyed || settings.splitByDay)
        ini.WriteBool(Section, KeySplit, settings.splitByDay);
    if (settings.keepKeyed || settings.keepDays != 0)
        ini.WriteInteger(Section, KeyKeep, settings.keepDays);
}

} // namespace varnix
