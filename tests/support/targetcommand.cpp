/*
 * Prefixes a built program's command line with the emulator and its options, if any, and starts
 * it.
 */
#include "tests/support/targetcommand.h"

#include <QProcess>

QStringList TargetEmulator()
{
    // '|' separates entries; an empty value gives no prefix.
    return QString(VARNIX_TARGET_EMULATOR).split('|', Qt::SkipEmptyParts);
}

QStringList TargetCommand(const QString &program, const QStringList &arguments)
{
    return TargetEmulator() + QStringList{program} + arguments;
}

void StartTarget(QProcess &process, const QString &program, const QStringList &arguments)
{
    QStringList command = TargetCommand(program, arguments);
    const QString first = command.takeFirst();
    process.start(first, command);
}
