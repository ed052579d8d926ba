#pragma once

#include <QString>

#include <array>

class TIniFile;

namespace varnix {

// The device behind a port name. The optional section "PORTAS" of the
// settings file maps a name to a device path (COM1=/dev/ttyUSB0); without it
// "COM1" to "COM5" are the first five on-board serial ports, /dev/ttyS0 to
// /dev/ttyS4.
QString PortDevice(const QString &configurationPath, const QString &portName);

// The devices of "COM1" to "COM5", in that order.
using PortMap = std::array<QString, 5>;

// The device of each port name, as PortDevice gives it.
PortMap ReadPortMap(const QString &configurationPath);

// Adds the section to a write in progress.
void WritePortMap(TIniFile &ini, const PortMap &map);

// Writes the section "PORTAS" (COMn=device) into the settings file, beside
// the rest, in the file's encoding. Only a mapping the user chose is written:
// a first start writes no such section. Throws EIniFileException when the
// file cannot be written; it is then left as it was.
void SavePortMap(const QString &configurationPath, const PortMap &map);

} // namespace varnix
