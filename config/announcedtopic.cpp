/*
 * Remembers, for each settings file, the Home Assistant topic last announced. It is kept in a
 * small file in the state folder whose name derives from the settings file's absolute path. That
 * file holds the path on its first line and the topic on its second; reading checks the path, so
 * any file that names another settings file yields an empty topic.
 */
#include "config/announcedtopic.h"

#include "config/statefolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace varnix {

namespace {

// One file per settings file, as two loggers of two boards may share a user:
// its first line names the settings file, its second the topic.
QString FileOf(const QString &settingsPath)
{
    const QString folder = StateFolder();
    if (folder.isEmpty())
        return {};
    // Uses the absolute path, so the same settings file reached through different relative paths
    // maps to one file name, built from the first 16 hex digits of the hash.
    const QByteArray hash = QCryptographicHash::hash(QFileInfo(settingsPath).absoluteFilePath().toUtf8(),
                                                     QCryptographicHash::Sha1);
    return folder + QStringLiteral("/homeassistant-") + QString::fromLatin1(hash.toHex().left(16));
}

} // namespace

QString ReadAnnouncedTopic(const QString &settingsPath)
{
    QFile file(FileOf(settingsPath));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Fewer than two lines, or a first line naming another settings file, gives no topic.
    if (lines.size() < 2 || QString::fromUtf8(lines[0]) != QFileInfo(settingsPath).absoluteFilePath())
        return {};
    return QString::fromUtf8(lines[1]);
}

bool WriteAnnouncedTopic(const QString &settingsPath, const QString &topic)
{
    const QString path = FileOf(settingsPath);
    // Also creates the state folder when it does not exist yet.
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes aside and replaces the file only on commit, so a reader sees the old or the
    // new content, never half.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QFileInfo(settingsPath).absoluteFilePath().toUtf8() + '\n' + topic.toUtf8() + '\n');
    return file.commit();
}

} // namespace varnix
