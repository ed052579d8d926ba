/*
 * Builds the device list by concatenating three groups in a fixed order, each sorted on its own:
 * stable by-id names, USB serial nodes, then on-board UARTs. The on-board ports are filtered by
 * reading their sysfs type file under the same root. Only directory listings and those files are
 * read.
 */
#include "board/devicelist.h"

#include <QCollator>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace varnix {

namespace {

// ttyUSB2 before ttyUSB10.
QStringList Sorted(QStringList names)
{
    // Numeric mode compares digit runs as numbers; the collator serves as the sort's less-than.
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    return names;
}

QStringList Paths(const QDir &dir, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names)
        paths << QDir::cleanPath(dir.absoluteFilePath(name));
    return paths;
}

// The kernel names every possible on-board port; a UART type of 0 means none
// was found behind it.
bool UartPresent(const QString &root, const QString &name)
{
    // An unreadable or missing type file counts as no UART. An empty file or a type of "0" also
    // means none.
    QFile type(QDir(root).filePath(QStringLiteral("sys/class/tty/%1/type").arg(name)));
    if (!type.open(QIODevice::ReadOnly))
        return false;
    const QByteArray value = type.read(32).trimmed();
    return !value.isEmpty() && value != "0";
}

} // namespace

QStringList SerialDevices(const QString &root)
{
    // An empty root means the real file system.
    const QDir base(root.isEmpty() ? QStringLiteral("/") : root);
    QStringList devices;

    const QDir byId(base.filePath(QStringLiteral("dev/serial/by-id")));
    // QDir::System lets device nodes and symlinks through, which plain file filters leave out.
    devices << Paths(byId, Sorted(byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)));

    const QDir dev(base.filePath(QStringLiteral("dev")));
    const QDir::Filters any = QDir::System | QDir::Files | QDir::NoDotAndDotDot;
    for (const char *pattern : {"ttyUSB*", "ttyACM*"})
        devices << Paths(dev, Sorted(dev.entryList({QString::fromLatin1(pattern)}, any)));

    QStringList onBoard;
    // The ttyS* names are filtered first and sorted afterwards, so only the present ones are
    // ordered.
    for (const QString &name : dev.entryList({QStringLiteral("ttyS*")}, any))
        if (UartPresent(base.path(), name))
            onBoard << name;
    devices << Paths(dev, Sorted(onBoard));
    return devices;
}

} // namespace varnix
