/*
 * Moves the settings between Varnix.ini's sections (SOFTWARE, HARDWARE and CANAL 1 to 5) and the
 * configuration page's fields. Each public function opens its own TIniFile on the path and returns
 * the file's bytes as it saw them. SaveConfiguration compares those bytes with the caller's `seen`
 * to leave alone a file changed since. A missing file makes LoadConfiguration write the
 * first-start values, while saving, reloading and the title and unit readers only report it
 * missing.
 */
#include "config/configuration.h"

#include "config/inifile.h"
#include "config/savecheck.h"

#include <QFileInfo>

#include <functional>

namespace varnix {

// Ties the title limit to the length at which a read cuts values.
static_assert(MaxTitleLength == TIniFile::MaxValueLength);

namespace {

const QString Software = QStringLiteral("SOFTWARE");
const QString Hardware = QStringLiteral("HARDWARE");
const QString KeyTitle = QStringLiteral("Título");
const QString KeyPort = QStringLiteral("Porta");
const QString KeySpeed = QStringLiteral("Velocidade");
const QString KeyPrecision = QStringLiteral("Precisão");
const QString KeyRatio = QStringLiteral("Relação");
const QString KeyUnit = QStringLiteral("Unidade");
const QString KeyRecord = QStringLiteral("Registrar");
const QString DefaultBoardTitle = QStringLiteral("Placa de aquisição Varnix-S");
constexpr int DefaultPrecision = 3;
constexpr int Channels = 5;

QString ChannelSection(int channel)
{
    return QStringLiteral("CANAL %1").arg(channel);
}

QString DefaultTitle(int channel)
{
    return QStringLiteral("Canal %1").arg(channel);
}

// Letter case counts: "com2" selects nothing, and the selection stays.
void SelectPortByName(ConfigurationFields &fields, const QString &name)
{
    // The comparison is case-sensitive; a name outside PortNames leaves the current selection.
    const int index = PortNames.indexOf(name);
    if (index >= 0)
        fields.SelectPort(index);
}

// The channel values in the order both loading and reloading read them.
void ReadChannels(TIniFile &ini, ConfigurationFields &fields)
{
    // Each key is read for all five channels before the next key, and both load and reload call
    // the setters in this order.
    for (int ch = 1; ch <= Channels; ++ch)
        fields.SetRecordFlag(ch, ini.ReadBool(ChannelSection(ch), KeyRecord, true));
    for (int ch = 1; ch <= Channels; ++ch)
        fields.SetTitle(ch, ini.ReadString(ChannelSection(ch), KeyTitle, DefaultTitle(ch)));
    for (int ch = 1; ch <= Channels; ++ch)
        fields.SetPrecisionText(ch, QString::number(ini.ReadInteger(ChannelSection(ch), KeyPrecision, DefaultPrecision)));
    for (int ch = 1; ch <= Channels; ++ch)
        fields.SetRatio(ch, ini.ReadString(ChannelSection(ch), KeyRatio, QStringLiteral("1")));
    for (int ch = 1; ch <= Channels; ++ch)
        fields.SetUnit(ch, ini.ReadString(ChannelSection(ch), KeyUnit, QStringLiteral("V")));
}

// One text key of each channel section, or nothing when the file is absent.
std::optional<QStringList> ReadChannelTexts(const QString &path, const QString &key,
                                            const std::function<QString(int)> &defaultFor)
{
    // An absent file gives nothing, so callers keep what they show.
    if (!ConfigurationFilePresent(path))
        return std::nullopt;
    TIniFile ini(path);
    QStringList texts;
    for (int ch = 1; ch <= Channels; ++ch)
        texts << ini.ReadString(ChannelSection(ch), key, defaultFor(ch));
    return texts;
}

void WriteFirstStart(TIniFile &ini)
{
    ini.WriteString(Hardware, KeyPort, PortNames[0]);
    ini.WriteInteger(Hardware, KeySpeed, 19200);
    ini.WriteString(Software, KeyTitle, DefaultBoardTitle);
    for (int ch = 1; ch <= Channels; ++ch) {
        ini.WriteString(ChannelSection(ch), KeyTitle, DefaultTitle(ch));
        ini.WriteInteger(ChannelSection(ch), KeyPrecision, DefaultPrecision);
        ini.WriteString(ChannelSection(ch), KeyRatio, QStringLiteral("1"));
        ini.WriteString(ChannelSection(ch), KeyUnit, QStringLiteral("volts"));
        ini.WriteBool(ChannelSection(ch), KeyRecord, true);
    }
}

} // namespace

QString ConfigurationPath(const QString &executableDir)
{
    QString dir = executableDir;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    // "/opt/varnix" becomes "/opt/varnix//Varnix.ini", and a trailing slash is not doubled before
    // the added one.
    return dir + QStringLiteral("/Varnix.ini");
}

bool ConfigurationFilePresent(const QString &path)
{
    // Only a regular file: reading a FIFO or a device would wait on it.
    return QFileInfo(path).isFile();
}

QByteArray LoadConfiguration(const QString &path, ConfigurationFields &fields)
{
    TIniFile ini(path);
    // The file is written with first-start values and the fields are left untouched; the bytes
    // returned are those written.
    if (!ConfigurationFilePresent(path)) {
        WriteFirstStart(ini);
        ini.UpdateFile();
        return ini.Content();
    }
    fields.SetBoardTitle(ini.ReadString(Software, KeyTitle, DefaultBoardTitle));
    // With no port key, COM3 is looked up, unlike reload's COM1.
    SelectPortByName(fields, ini.ReadString(Hardware, KeyPort, QStringLiteral("COM3")));
    ReadChannels(ini, fields);
    return ini.Content();
}

SaveResult SaveConfiguration(const QString &path, const ConfigurationFields &fields)
{
    std::optional<QByteArray> seen;
    // overwrite is true, so the throwaway `seen` is never compared.
    return SaveConfiguration(path, fields, seen, true);
}

SaveResult SaveConfiguration(const QString &path, const ConfigurationFields &fields, std::optional<QByteArray> &seen,
                             bool overwrite, const std::function<void(TIniFile &)> &sections)
{
    // Nothing is created here: a missing file is only reported.
    if (!ConfigurationFilePresent(path))
        return SaveResult::FileMissing;
    TIniFile ini(path);
    // The check comes before any write, so a refused save leaves the file untouched.
    if (!overwrite && ChangedSince(seen, ini.Content()))
        return SaveResult::ChangedOnDisk;
    ini.WriteString(Software, KeyTitle, fields.BoardTitle());
    ini.WriteString(Hardware, KeyPort, fields.PortText());
    for (int ch = 1; ch <= Channels; ++ch) {
        ini.WriteString(ChannelSection(ch), KeyTitle, fields.Title(ch));
        // A precision text that is no integer is written as 0 by toInt.
        ini.WriteInteger(ChannelSection(ch), KeyPrecision, fields.PrecisionText(ch).toInt());
        ini.WriteString(ChannelSection(ch), KeyRatio, fields.Ratio(ch));
        ini.WriteString(ChannelSection(ch), KeyUnit, fields.Unit(ch));
        ini.WriteBool(ChannelSection(ch), KeyRecord, fields.RecordFlag(ch));
    }
    // The caller's sections go into the same TIniFile, so one UpdateFile writes everything
    // together.
    if (sections)
        sections(ini);
    ini.UpdateFile();
    // Holds the bytes just written, so the next non-overwriting save compares against this
    // monitor's own write.
    seen = ini.Content();
    return SaveResult::Saved;
}

std::optional<QByteArray> ReloadConfiguration(const QString &path, ConfigurationFields &fields)
{
    if (!ConfigurationFilePresent(path))
        return std::nullopt;
    TIniFile ini(path);
    // The board title is not read again; only the port and channel values are.
    SelectPortByName(fields, ini.ReadString(Hardware, KeyPort, QStringLiteral("COM1")));
    ReadChannels(ini, fields);
    return ini.Content();
}

std::optional<QStringList> ReadChannelTitles(const QString &path)
{
    return ReadChannelTexts(path, KeyTitle, DefaultTitle);
}

std::optional<QStringList> ReadChannelUnits(const QString &path)
{
    // An absent unit key reads as "V".
    return ReadChannelTexts(path, KeyUnit, [](int) { return QStringLiteral("V"); });
}

} // namespace varnix
