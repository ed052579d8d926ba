#pragma once

// The serial devices present, for choosing the board's device by hand.

#include <QString>
#include <QStringList>

namespace varnix {

// The serial devices under `root` (the file system's root, "/", outside
// tests), as paths under it: the stable names in dev/serial/by-id first, then
// dev/ttyUSB* and dev/ttyACM*, then the on-board dev/ttyS* whose UART the
// kernel found (sys/class/tty/ttySn/type other than 0). Nothing is opened.
QStringList SerialDevices(const QString &root);

} // namespace varnix
