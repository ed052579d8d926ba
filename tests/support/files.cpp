/*
 * Whole-file helpers for tests. Reading gives empty bytes when the file cannot be opened; writing
 * truncates first and fails the test through ASSERT when the open or the write falls short.
 */
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    // ASSERT_EQ in a void function only returns from WriteBytes, and the calling test carries on
    // with the failure recorded.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QStringList Entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
