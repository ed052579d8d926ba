#pragma once

// A file's bytes read and written whole, for tests that compare files byte
// for byte. A file that cannot be read gives no bytes; one that cannot be
// written fails the test.

#include <QByteArray>
#include <QString>
#include <QStringList>

QByteArray ReadBytes(const QString &path);
void WriteBytes(const QString &path, const QByteArray &bytes);
// A folder's entries by name, hidden ones included: what a save left behind.
QStringList Entries(const QString &dir);
