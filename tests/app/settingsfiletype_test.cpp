/*
 * Checks the main form when the settings path names a directory or a FIFO instead of a regular
 * file. The form reports that it cannot write there, starts without opening the link and shows
 * default labels. The configuration page's save reports the file as not found, and the path is
 * left as it was. FifoUnblocker's flag is the check that nothing blocked waiting on the FIFO.
 */
#include "tests/app/windowfixture.h"

#include "app/configurationpage.h"
#include "board/serialportng.h"
#include "config/configuration.h"
#include "tests/support/fifounblocker.h"
#include "tests/support/messageboxcatcher.h"
#include "tests/support/qtprint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <sys/stat.h>

namespace {

// Something that is not a regular file in the place of the settings file is
// taken as a missing file that cannot be created, and nothing waits on it.
TEST_F(WindowTest, ASettingsFileThatIsNoRegularFileIsTakenAsMissing)
{
    // Each case makes the odd entry at the path and later checks that the path is still of that
    // kind.
    const struct {
        const char *what;
        std::function<bool(const QString &)> make;
        std::function<bool(const QFileInfo &)> still;
    } cases[] = {
        {"directory", [](const QString &p) { return QDir().mkdir(p); }, [](const QFileInfo &i) { return i.isDir(); }},
        {"FIFO", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; },
         [](const QFileInfo &i) { return !i.isFile() && !i.isDir() && i.exists(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // The path lies in this case's own temporary folder, not the fixture's, which is why the
        // form is built here rather than with Start.
        const QString path = varnix::ConfigurationPath(folder.path());
        ASSERT_TRUE(c.make(path));
        FifoUnblocker unblocker(path);
        {
            MessageBoxCatcher boxes;
            form = std::make_unique<TFormPrincipal>(path);
            form->show();
            // The box comes from the started form, not from this call, hence the wait.
            ASSERT_TRUE(WaitFor([&] { return boxes.boxes.size() == 1; }));
            EXPECT_EQ(boxes.boxes[0].text, "Unable to write to " + path + ".");
        }
        // With no settings read the link stays closed, the status names no port and channel 1
        // keeps its default title.
        EXPECT_FALSE(form->Core.Link().Active());
        EXPECT_EQ(form->StatusPanels[0]->text(), "Porta:");
        EXPECT_EQ(form->TitleLabels[0]->text(), "Canal 1");
        {
            MessageBoxCatcher boxes;
            form->PageControl1->setCurrentIndex(1);
            // Saving reports a missing file; BitBtn7 then returns to tab 0 with no further box.
            Click(Configuration().BitBtn1);
            ASSERT_TRUE(WaitFor([&] { return boxes.boxes.size() == 1; }));
            EXPECT_EQ(boxes.boxes[0].text, "Arquivo de configuração não encontrado!");
            Click(Configuration().BitBtn7);
            EXPECT_EQ(form->PageControl1->currentIndex(), 0);
            EXPECT_EQ(boxes.boxes.size(), 1u);
        }
        // The form is stopped before the unblocker flag is read, so the check covers everything
        // the form did.
        Stop();
        EXPECT_FALSE(unblocker.neededUnblocking);
        EXPECT_TRUE(c.still(QFileInfo(path)));
    }
}

} // namespace
