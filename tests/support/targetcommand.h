#pragma once

// How a test starts a program built with the project (the logger, or the
// test program itself again). In a cross build such a program is for another
// architecture, which this machine runs only through the emulator named at
// configure time: no binfmt handler is assumed to be registered. Programs of
// the machine (the simulator, mosquitto, setpriv) start as they are.

#include <QString>
#include <QStringList>

class QProcess;

// The emulator and its options, or nothing in a native build.
QStringList TargetEmulator();

// program and arguments as one command line: the emulator's first.
QStringList TargetCommand(const QString &program, const QStringList &arguments = {});

// Starts the built program through the emulator where there is one.
void StartTarget(QProcess &process, const QString &program, const QStringList &arguments = {});
