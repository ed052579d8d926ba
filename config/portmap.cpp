/*
 * Maps COM1 to COM5 to devices through the section [PORTAS]. Reading asks PortDevice for each
 * name, which opens the file once per name.
 */
#include "config/portmap.h"

#include "config/inifile.h"

#include <QRegularExpression>

namespace varnix {

namespace {

const QString Section = QStringLiteral("PORTAS");

QString PortName(std::size_t index)
{
    // Index 0 gives "COM1", index 4 gives "COM5".
    return QStringLiteral("COM%1").arg(index + 1);
}

} // namespace

QString PortDevice(const QString &configurationPath, const QString &portName)
{
    // A mapping in the file wins over the built-in rule, even for a name like COM3.
    const QString mapped = TIniFile(configurationPath).ReadString(Section, portName, QString());
    if (!mapped.isEmpty())
        return mapped;
    // COM3 gives /dev/ttyS2; "COM0" and "COM01" do not match and come back unchanged.
    static const QRegularExpression comPort(QStringLiteral("^COM([1-9][0-9]*)$"));
    const auto match = comPort.match(portName);
    if (match.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
    return portName;
}

PortMap ReadPortMap(const QString &configurationPath)
{
    PortMap map;
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = PortDevice(configurationPath, PortName(i));
    return map;
}

void WritePortMap(TIniFile &ini, const PortMap &map)
{
    // All five are written, default devices included.
    for (std::size_t i = 0; i < map.size(); ++i)
        ini.WriteString(Section, PortName(i), map[i]);
}

void SavePortMap(const QString &configurationPath, const PortMap &map)
{
    TIniFile ini(configurationPath);
    WritePortMap(ini, map);
    ini.UpdateFile();
}

} // namespace varnix
