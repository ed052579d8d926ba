// Only a regular file is a settings file; nothing waits on a FIFO.

#include "config/configuration.h"
#include "config/inifile.h"
#include "tests/support/fifounblocker.h"
#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Builds one entry of each kind in a fresh folder: a regular file, a link to it, a folder, a FIFO
// and a link to the FIFO, plus a name never made. Only the regular file and the link that resolves
// to it may count as present.
TEST(SettingsFileType, OnlyARegularFileOrALinkToOneIsPresent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString regular = dir.filePath("regular.ini");
    QFile file(regular);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(regular, dir.filePath("link.ini")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.ini")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("fifo.ini"), dir.filePath("fifo-link.ini")));

    const struct {
        const char *name;
        bool present;
    } cases[] = {
        {"regular.ini", true}, {"link.ini", true},     {"folder.ini", false},
        {"fifo.ini", false},   {"fifo-link.ini", false}, {"missing.ini", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(varnix::ConfigurationFilePresent(dir.filePath(c.name)), c.present);
    }
}

TEST(SettingsFileType, AFifoReadsAsEmptyAndCannotBeWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Varnix.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    // The checks on neededUnblocking below expect that no read or write here ever waited on the
    // FIFO.
    FifoUnblocker unblocker(path);

    TIniFile ini(path);
    // A FIFO reads like an empty file, so the default comes back.
    EXPECT_EQ(ini.ReadString("SOFTWARE", "Título", "padrão"), "padrão");
    ini.WriteString("SOFTWARE", "Título", "novo");
    try {
        ini.UpdateFile();
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), "Unable to write to " + path);
    }
    EXPECT_FALSE(unblocker.neededUnblocking);
    // The failed write must leave the FIFO in place rather than a regular file.
    EXPECT_FALSE(QFileInfo(path).isFile());
}

} // namespace
