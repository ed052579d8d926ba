// The third panel of the status bar, reconnecting and "Dispositivos…", on a
// real window whose port is a symbolic link to a pseudo-terminal.

#include "tests/app/windowfixture.h"

#include "app/configurationpage.h"
#include "app/devicedialog.h"
#include "board/serialportng.h"
#include "config/configuration.h"
#include "tests/support/messageboxcatcher.h"
#include "tests/support/qtprint.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Maps COM1 to a symbolic link in the test folder, so a test can move the port to another
// pseudo-terminal, or to none, by relinking while the window runs.
class LinkStateTest : public WindowTest {
protected:
    QString LinkPath() const { return dir.filePath("board"); }
    // Replaces the whole settings file with just the port name and its mapping to the link.
    void WriteSettingsOnLink()
    {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + LinkPath().toLocal8Bit() + "\r\n");
    }
    void PointLinkAt(const PtyBoard &to)
    {
        // Removed first because QFile::link does not replace an existing file.
        QFile::remove(LinkPath());
        ASSERT_TRUE(QFile::link(to.DevicePath(), LinkPath()));
    }
    QString Panel() const { return form->LinkStatePanel->text(); }
    bool WaitForPanel(const QString &text, std::chrono::milliseconds deadline = 5s)
    {
        return WaitFor([&] { return Panel() == text; }, deadline);
    }
    // Returns an empty array when the settings file cannot be opened.
    QByteArray FileBytes() const
    {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(LinkStateTest, TheThirdPanelSaysConnectedBesideTheTwoItFollows)
{
    WriteSettingsOnLink();
    PointLinkAt(board);
    Start();
    EXPECT_EQ(Panel(), "Conectada");
    EXPECT_EQ(form->LinkStatePanel->textFormat(), Qt::PlainText);
    EXPECT_EQ(form->StatusPanels[0]->text(), "Porta: COM1");
    EXPECT_EQ(form->StatusPanels[1]->text(), "Velocidade: 19200 Bps");
    // The third panel sits at or to the right of the speed panel.
    EXPECT_GE(form->LinkStatePanel->x(), form->StatusPanels[1]->x());
}

TEST_F(LinkStateTest, AVanishedBoardIsDisconnectedThenReadAgainBehindTheSameLink)
{
    WriteSettingsOnLink();
    auto first = std::make_unique<PtyBoard>();
    PointLinkAt(*first);
    MessageBoxCatcher boxes;
    Start();
    ASSERT_EQ(Panel(), "Conectada");

    // Destroying the first pseudo-terminal leaves the link dangling.
    first.reset();
    ASSERT_TRUE(WaitForPanel("Desconectada"));
    // Still missing a second later: still "Desconectada".
    QTest::qWait(1200);
    EXPECT_EQ(Panel(), "Desconectada");

    PtyBoard second;
    // A new pseudo-terminal behind the same link path; the window reconnects to it without a
    // restart.
    PointLinkAt(second);
    ASSERT_TRUE(WaitForPanel("Conectada"));
    Click(form->ReadButtons[1]);
    EXPECT_EQ(second.Receive(1s), "l");
    second.Send(QByteArray("\xff\x13", 2));
    EXPECT_TRUE(WaitFor([&] { return DisplayText(2) == "4,995 V"; })) << DisplayText(2).toStdString();
    Stop();
    // The closing command reaches the second board, and no box was shown through the loss and the
    // return.
    EXPECT_EQ(second.Receive(1s), "F");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(LinkStateTest, ABoardMissingAtStartIsReadOnceItAppears)
{
    WriteSettingsOnLink();
    Start();
    EXPECT_EQ(Panel(), "Não encontrada");
    // The tooltip names the link path that was looked for.
    EXPECT_EQ(form->LinkStatePanel->toolTip(), LinkPath());
    PointLinkAt(board);
    ASSERT_TRUE(WaitForPanel("Conectada"));
    Click(form->ReadButtons[0]);
    EXPECT_EQ(board.Receive(1s), "k");
    board.Send(QByteArray("\x00\x02", 2));
    EXPECT_TRUE(WaitFor([&] { return DisplayText(1) == "2,500 V"; })) << DisplayText(1).toStdString();
}

TEST_F(LinkStateTest, ABoardHeldByAnotherProgramIsInUseUntilReleased)
{
    WriteSettingsOnLink();
    PointLinkAt(board);
    // Another descriptor takes an exclusive non-blocking flock on the device; O_NONBLOCK keeps
    // open from waiting on the terminal.
    const int holder = open(board.DevicePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    Start();
    EXPECT_EQ(Panel(), "Em uso");
    // Closing the descriptor drops the lock, and the panel turns to "Conectada" without a restart.
    close(holder);
    ASSERT_TRUE(WaitForPanel("Conectada"));
    Click(form->ReadButtons[2]);
    EXPECT_EQ(board.Receive(1s), "m");
}

TEST_F(LinkStateTest, AFileAsPortIsNotASerialPortAndStaysUntouched)
{
    const QString path = dir.filePath("not-a-port");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // After start, a read click and closing, these bytes must be unchanged, so neither 'k' nor
        // 'F' was written into the file.
        file.write("\xff\x13");
    }
    QFile settings(Path());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + path.toLocal8Bit() + "\r\n");
    settings.close();
    Start();
    EXPECT_EQ(Panel(), "Não é uma porta serial");
    Click(form->ReadButtons[0]);
    QTest::qWait(400);
    EXPECT_EQ(DisplayText(1), "0,000");
    Stop();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xff\x13"));
}

// A folder of its own with two adapters, one stable name and no on-board port.
class DeviceDialogTest : public LinkStateTest {
protected:
    // Creates empty regular files for two adapters and a relative link under serial/by-id to
    // ttyUSB0; none of them has to be a real device.
    void MakeDevices()
    {
        for (const char *name : {"dev/ttyUSB0", "dev/ttyACM0"}) {
            QDir().mkpath(QFileInfo(root.filePath(name)).path());
            QFile file(root.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        QDir().mkpath(root.filePath("dev/serial/by-id"));
        ASSERT_TRUE(QFile::link("../../ttyUSB0", root.filePath("dev/serial/by-id/usb-FTDI_A1")));
    }
    TDeviceDialog *OpenDialog()
    {
        // DeviceRoot is set to the temporary root before the dialog opens; the entries the next
        // test expects all lie under it.
        form->DeviceRoot = root.path();
        form->PageControl1->setCurrentIndex(1);
        Click(Configuration().DevicesButton);
        TDeviceDialog *dialog = nullptr;
        // The wait's result is not checked; the dialog returned is whatever findChild last gave,
        // null if none was created.
        WaitFor([&] { return (dialog = form->findChild<TDeviceDialog *>()) != nullptr && dialog->isVisible(); });
        return dialog;
    }
    QTemporaryDir root;
};

TEST_F(DeviceDialogTest, RowsOfferTheDevicesPresentAndStartAtTodaysMapping)
{
    MakeDevices();
    WriteSettings("COM1", "COM3=/dev/ttyACM9\r\n");
    Start();
    EXPECT_EQ(Configuration().DevicesButton->text(), "Dispositivos…");
    TDeviceDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    // Expected order on every row: the stable by-id name first, then ttyUSB0, then ttyACM0.
    const QStringList expected = {root.filePath("dev/serial/by-id/usb-FTDI_A1"), root.filePath("dev/ttyUSB0"),
                                  root.filePath("dev/ttyACM0")};
    for (int row = 0; row < 5; ++row) {
        QStringList offered;
        for (int i = 0; i < dialog->DeviceBoxes[row]->count(); ++i)
            offered << dialog->DeviceBoxes[row]->itemText(i);
        EXPECT_EQ(offered, expected) << "row " << row;
        EXPECT_TRUE(dialog->DeviceBoxes[row]->isEditable());
    }
    // COM1 is on the board's device from WriteSettings, unmapped COM2 shows /dev/ttyS1, and COM3
    // comes from the extra settings line.
    const varnix::PortMap mapping = dialog->Mapping();
    EXPECT_EQ(mapping[0], board.DevicePath());
    EXPECT_EQ(mapping[1], "/dev/ttyS1");
    EXPECT_EQ(mapping[2], "/dev/ttyACM9");
    dialog->reject();
}

TEST_F(DeviceDialogTest, SaveWritesTheChosenMappingAndCancelReadsItBack)
{
    MakeDevices();
    WriteSettings();
    Start();
    TDeviceDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->DeviceBoxes[1]->setEditText(root.filePath("dev/ttyACM0"));
    dialog->DeviceBoxes[4]->setEditText("/dev/serial/by-id/usb-Olá");
    dialog->accept();

    // "Cancelar" drops the choice: "Salvar" then writes no mapping.
    Click(Configuration().BitBtn7);
    form->PageControl1->setCurrentIndex(1);
    Click(Configuration().BitBtn1);
    EXPECT_FALSE(FileBytes().contains("COM2=")) << FileBytes().toStdString();

    dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    // After the cancel, the dialog shows COM2 back at /dev/ttyS1.
    EXPECT_EQ(dialog->DeviceBoxes[1]->currentText(), "/dev/ttyS1");
    dialog->DeviceBoxes[1]->setEditText(root.filePath("dev/ttyACM0"));
    dialog->DeviceBoxes[4]->setEditText("/dev/serial/by-id/usb-Olá");
    dialog->accept();
    Click(Configuration().BitBtn1);
    const QByteArray saved = FileBytes();
    EXPECT_TRUE(saved.contains("\r\nCOM2=" + root.filePath("dev/ttyACM0").toLocal8Bit() + "\r\n")) << saved.toStdString();
    // The non-ASCII device name is expected as a Windows-1252 byte, as the failure message names.
    EXPECT_TRUE(saved.contains("\r\nCOM5=/dev/serial/by-id/usb-Ol\xe1\r\n")) << "not in Windows-1252";
    EXPECT_TRUE(saved.contains("[HARDWARE]\r\nPorta=COM1\r\n")) << "the key Porta keeps its port name";
    // The link stays on its device until the next start.
    EXPECT_EQ(form->Core.Link().CommPort(), board.DevicePath());
    Stop();
    // PortDevice reads the saved mapping back from the file after the window is closed.
    EXPECT_EQ(varnix::PortDevice(Path(), "COM2"), root.filePath("dev/ttyACM0"));
}

TEST_F(DeviceDialogTest, AFirstStartWritesNoPortSection)
{
    // The window is constructed and destroyed without Start or show; the settings file it leaves
    // must have no PORTAS section.
    form = std::make_unique<TFormPrincipal>(Path());
    form.reset();
    EXPECT_FALSE(FileBytes().contains("PORTAS"));
}

} // namespace
