/*
 * Implements the WindowTest helpers: a settings file in the fixture's temporary directory,
 * starting and stopping the main form, access to its pages, and clicks and Tab walks. Start must
 * come before the page accessors, DisplayText and TabWalk, which all go through the form it
 * creates.
 */
#include "tests/app/windowfixture.h"

#include "config/configuration.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

QString WindowTest::Path() const
{
    return varnix::ConfigurationPath(dir.path());
}

// Truncates the file and writes a HARDWARE section naming the port and a PORTAS section mapping it
// to the board's device path, with CRLF line ends, then appends more as it stands.
void WindowTest::WriteSettings(const QString &port, const QByteArray &more)
{
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[HARDWARE]\r\nPorta=" + port.toLatin1() + "\r\n[PORTAS]\r\n" + port.toLatin1() + "="
               + board.DevicePath().toLocal8Bit() + "\r\n" + more);
}

// Replaces any form already running, so a test can start again after Stop.
TFormPrincipal &WindowTest::Start()
{
    form = std::make_unique<TFormPrincipal>(Path());
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The link reports its first opening from its own thread.
    WaitFor([&] { return !form->LinkStatePanel->text().isEmpty(); }, std::chrono::seconds(2));
    return *form;
}

// Closes the form and then destroys it, so the next Start begins from a new one.
void WindowTest::Stop()
{
    form->close();
    form.reset();
}

// The page is built on demand, so it is built before tests reach into its widgets.
TConfigurationPage &WindowTest::Configuration()
{
    form->TabSheet3->EnsureBuilt();
    return *form->TabSheet3;
}

TChartPage &WindowTest::Chart()
{
    form->ChartPage->EnsureBuilt();
    return *form->ChartPage;
}

TNetworkPage &WindowTest::Network()
{
    form->NetworkPage->EnsureBuilt();
    return *form->NetworkPage;
}

// Channels are numbered from 1 here and map to Displays starting at 0.
QString WindowTest::DisplayText(int channel) const
{
    return form->Displays.at(channel - 1)->text();
}

void WindowTest::Click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

// Records the focused widget before each Tab, so the list starts with first and holds count
// entries; the window must be active for focus to move.
QList<QWidget *> WindowTest::TabWalk(QWidget *first, int count)
{
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    first->setFocus(Qt::OtherFocusReason);
    QList<QWidget *> walked;
    for (int i = 0; i < count; ++i) {
        walked << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return walked;
}
