/*
 * Checks where a settings file's announced topic is remembered. StateFolderOf picks the state
 * folder from XDG_STATE_HOME or the home folder, and ReadAnnouncedTopic and WriteAnnouncedTopic
 * keep one file per settings path under its Varnix subfolder.
 */
#include "config/announcedtopic.h"
#include "config/statefolder.h"

#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace varnix;

TEST(AnnouncedTopic, TheStateFolderFollowsTheXdgRules)
{
    // A relative XDG_STATE_HOME is ignored in favour of home/.local/state, a trailing separator is
    // dropped, and with neither value set there is no folder.
    const struct {
        const char *name;
        QString xdgStateHome;
        QString home;
        QString folder;
    } cases[] = {
        {"XDG_STATE_HOME set", "/x/state", "/home/ana", "/x/state/Varnix"},
        {"XDG_STATE_HOME ending in a separator", "/x/state/", "/home/ana", "/x/state/Varnix"},
        {"XDG_STATE_HOME unset", "", "/home/ana", "/home/ana/.local/state/Varnix"},
        {"XDG_STATE_HOME relative", "state", "/var/lib/varnix", "/var/lib/varnix/.local/state/Varnix"},
        {"no home", "", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StateFolderOf(c.xdgStateHome, c.home), c.folder) << c.name;
}

TEST(AnnouncedTopic, EachSettingsFileRemembersItsOwn)
{
    QTemporaryDir state;
    const QByteArray stateHome = qgetenv("XDG_STATE_HOME");
    // XDG_STATE_HOME points into a temporary folder and is restored at the end. Writing the same
    // path again replaces its topic instead of adding a file, so two files remain.
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    EXPECT_EQ(ReadAnnouncedTopic("/etc/varnix/bancada1.ini"), QString()) << "nothing yet";
    ASSERT_TRUE(WriteAnnouncedTopic("/etc/varnix/bancada1.ini", "lab/b1"));
    ASSERT_TRUE(WriteAnnouncedTopic("/etc/varnix/bancada2.ini", "lab/b2"));
    ASSERT_TRUE(WriteAnnouncedTopic("/etc/varnix/bancada1.ini", "lab/b1-novo"));
    EXPECT_EQ(ReadAnnouncedTopic("/etc/varnix/bancada1.ini"), "lab/b1-novo");
    EXPECT_EQ(ReadAnnouncedTopic("/etc/varnix/bancada2.ini"), "lab/b2");
    EXPECT_EQ(QDir(state.filePath("Varnix")).entryList(QDir::Files).size(), 2);
    qputenv("XDG_STATE_HOME", stateHome);
}
