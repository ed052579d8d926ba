/*
 * Resolves named paths from the environment first, then from a key=value file beside the test
 * executable. That file is read once per process. A name found in neither fails the calling test
 * and yields an empty path.
 */
#include "tests/support/testpaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

namespace {

QString PathsFile()
{
    return QCoreApplication::applicationDirPath() + "/varnix-test-paths";
}

QHash<QString, QString> ReadPathsFile()
{
    QHash<QString, QString> paths;
    QFile file(PathsFile());
    if (!file.open(QIODevice::ReadOnly))
        return paths;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        if (line.endsWith('\n'))
            line.chop(1);
        // Lines without '=', or starting with it, are skipped; the value is all after the first
        // '=', so "A=b=c" maps A to "b=c", and a repeated key keeps its last value.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            paths.insert(line.left(equals), line.mid(equals + 1));
    }
    return paths;
}

}

QString TestPath(const char *name)
{
    if (const QString value = qEnvironmentVariable(name); !value.isEmpty())
        return value;
    // Read on the first call only; later changes to the file are not seen.
    static const QHash<QString, QString> file = ReadPathsFile();
    if (const auto found = file.constFind(QString::fromLatin1(name)); found != file.constEnd())
        return found.value();
    ADD_FAILURE() << name << " is neither in the environment nor in " << PathsFile().toStdString()
                  << ", which CMake writes beside the test programs: start the test program where CMake built it, "
                     "or set "
                  << name << " to the path";
    return {};
}

QString SourceFile(const QString &relative)
{
    return TestPath("VARNIX_SOURCE_DIR") + '/' + relative;
}
