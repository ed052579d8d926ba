// A writable settings file in a folder that takes no new file is saved in
// place; only a file that cannot be written itself gives the error.

#include "config/configuration.h"
#include "config/inifile.h"
#include "tests/support/qtprint.h"
#include "tests/support/targetcommand.h"
#include "tests/support/unwritable.h"

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the inode number of path. info is zeroed first, so a failed stat gives 0. The tests
// compare the inode before and after a save to tell a rewrite of the same file from a new file put
// in its place.
ino_t Inode(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_ino;
}

TEST(InPlaceSave, AWritableFileInAnImmutableFolderIsRewrittenInPlace)
{
    // Each case starts from before, sets [A] k to value and must end with exactly after. "growing"
    // makes the file longer. "shrinking" makes it shorter: the "; tail" line after the key must
    // survive, and no old bytes may remain past the new end.
    const struct {
        const char *what;
        QByteArray before;
        QString value;
        QByteArray after;
    } cases[] = {
        {"growing", "[A]\r\nk=1\r\n", "a longer value than before", "[A]\r\nk=a longer value than before\r\n"},
        {"shrinking", "[A]\r\nk=a long value that will shrink\r\n; tail\r\n", "1", "[A]\r\nk=1\r\n; tail\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ImmutableCapableDir dir;
        // When the folder cannot be made immutable here, the test is skipped with the reason from
        // dir.Why().
        if (!dir.IsValid())
            GTEST_SKIP() << dir.Why();
        const QString path = dir.FilePath("Varnix.ini");
        WriteBytes(path, c.before);
        // Taken before the folder is locked. The file has to exist by then, since afterwards the
        // folder takes no new entry.
        const ino_t inode = Inode(path);
        ASSERT_TRUE(dir.MakeImmutable(dir.Path()));

        TIniFile ini(path);
        ini.WriteString("A", "k", c.value);
        EXPECT_NO_THROW(ini.UpdateFile());
        EXPECT_EQ(ReadBytes(path), c.after);
        // The same inode shows that the existing file was rewritten rather than replaced by a new
        // file renamed over it.
        EXPECT_EQ(Inode(path), inode);
        // No temporary or backup file may be left beside it.
        EXPECT_EQ(Entries(dir.Path()), QStringList{"Varnix.ini"});
    }
}

// The role the test runs itself in as the unprivileged user: save the file
// named by the environment, as "Salvar" would.
constexpr char ChildPathVariable[] = "VARNIX_TEST_SAVE_AS_USER";

// Returns an empty string when the test can run as the user nobody, otherwise the reason it
// cannot. The process must be root, setpriv must be on the path and the user nobody must exist.
QString SetprivUnavailableReason()
{
    if (::geteuid() != 0)
        return "not root: cannot switch to the user nobody";
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        return "setpriv is not installed";
    if (::getpwnam("nobody") == nullptr)
        return "there is no user nobody";
    // A private TMPDIR (mktemp -d makes it 0700) keeps nobody from the test's folders.
    for (QDir folder(QDir::tempPath());; folder.cdUp()) {
        struct stat st{};
        // Climbs from the temporary folder up to the root. Each folder must give others the
        // execute bit, or nobody could not reach the files; a folder that stat cannot read also
        // fails. For example, a TMPDIR of mode 0700 is named in the reason.
        if (::stat(QFile::encodeName(folder.absolutePath()).constData(), &st) != 0 || !(st.st_mode & S_IXOTH))
            return "the user nobody cannot reach the temporary folder through " + folder.absolutePath();
        if (folder.isRoot())
            return {};
    }
}

// As the user nobody, in a folder of root's that nobody cannot write: the
// file nobody owns is saved, the file root owns is not.
TEST(InPlaceSave, AsAnUnprivilegedUserInAFolderItCannotWrite)
{
    // Child role: when the variable holds a path, this run is the one started under setpriv. It
    // saves k=salvo there and turns an EIniFileException into a test failure, so the child exits
    // nonzero and its output carries the message.
    if (const QByteArray child = qgetenv(ChildPathVariable); !child.isEmpty()) {
        const QString path = QString::fromLocal8Bit(child);
        TIniFile ini(path);
        ini.WriteString("A", "k", "salvo");
        try {
            ini.UpdateFile();
        } catch (const EIniFileException &error) {
            FAIL() << error.what();
        }
        // Returning here keeps the child from taking the parent's role and starting a child of its
        // own.
        return;
    }
    if (const QString why = SetprivUnavailableReason(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const passwd *nobody = ::getpwnam("nobody");
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    // The child runs only this one test, through a gtest filter built from the current suite and
    // test names.
    const QString filter = QString("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());

    for (const bool ownedByNobody : {true, false}) {
        SCOPED_TRACE(ownedByNobody ? "file of nobody's" : "file of root's");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Others may enter and list the folder but not write to it, so nobody can reach the file
        // yet cannot create anything beside it.
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString path = varnix::ConfigurationPath(dir.path());
        const QByteArray original = "[A]\r\nk=1\r\n";
        WriteBytes(path, original);
        // With 0644 only the owner may write, so the chown below alone decides whether nobody can
        // save.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        if (ownedByNobody) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        }

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(ChildPathVariable, path);
        child.setProcessEnvironment(environment);
        // Merged so that the child's test output and error text arrive in one stream for the
        // checks below.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("setpriv", QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"}
                                   + TargetCommand(QCoreApplication::applicationFilePath(), {filter}));
        // Waits at most 60 seconds for the child.
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        // When nobody cannot even start the program, gtest never prints its RUN line. That is a
        // limit of the machine's setup, so the case is skipped rather than failed.
        if (output.contains("Permission denied") && !output.contains("[ RUN      ]"))
            GTEST_SKIP() << "nobody cannot run the test program here: " << output.toStdString();

        if (ownedByNobody) {
            EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
            EXPECT_EQ(ReadBytes(path), "[A]\r\nk=salvo\r\n");
            // The owner is still nobody, so the save wrote into the existing file.
            EXPECT_EQ(QFileInfo(path).ownerId(), nobody->pw_uid);
        } else {
            EXPECT_NE(child.exitCode(), 0) << output.toStdString();
            // The child's failure message must name the path it could not write.
            EXPECT_TRUE(output.contains(("Unable to write to " + path).toLocal8Bit())) << output.toStdString();
            EXPECT_EQ(ReadBytes(path), original);
        }
        // In both rounds the folder holds only the settings file afterwards.
        EXPECT_EQ(Entries(dir.path()), QStringList{"Varnix.ini"});
    }
}

} // namespace
