// The alarms in the window: the page "Alarmes", the display's colour and
// its blinking title, acknowledging by double-click, the status bar, and
// "Salvar" refusing bad limits without touching the file.

#include "tests/app/windowfixture.h"

#include "app/alarmspage.h"
#include "app/alarmview.h"
#include "record/alarmcsv.h"
#include "core/alarmwatch.h"
#include "core/recordingcontrol.h"
#include "tests/support/files.h"
#include "tests/support/messageboxcatcher.h"
#include "tests/support/pulseserver.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Channel 2 at 4,995 V and at 2,500 V.
const QByteArray High("\xff\x13", 2);
const QByteArray Middle("\x00\x12", 2);

// Channel 2 alerts above 4.5 and is critical above 4.9. The sound is off, so these tests play
// none.
const QByteArray Limits = "[ALARMES]\r\nCanal2Maximo=4.5\r\nCanal2MaximoCritico=4.9\r\nSom=0\r\n";

class AlarmWindowTest : public WindowTest {
protected:
    // The page's widgets exist only once it is built, so tests show it and build it before
    // touching them.
    TAlarmsPage &Alarms()
    {
        form->PageControl1->setCurrentWidget(form->AlarmsPage);
        form->AlarmsPage->EnsureBuilt();
        return *form->AlarmsPage;
    }
    // Displays and TitleLabels are indexed from zero, so channel 1 is at index 0.
    QColor TextColour(int channel) const { return form->Displays[channel - 1]->palette().color(QPalette::Text); }
    bool TitleLit(int channel) const { return form->TitleLabels[channel - 1]->autoFillBackground(); }
    // Waiting until the display shows the text proves the frame was read before the next one is
    // sent.
    void Send(const QByteArray &frame, const QString &text)
    {
        board.Send(frame);
        ASSERT_TRUE(WaitFor([&] { return DisplayText(2) == text; }));
        QTest::qWait(120); // the next answer would be taken as part of this one
    }
};

TEST_F(AlarmWindowTest, AnAlarmIsRedBlinksUntilDoubleClickedAndIsCounted)
{
    WriteSettings("COM1", Limits);
    Start();
    // Taken before any alarm, as the normal colour to compare with later.
    const QColor green = TextColour(2);
    EXPECT_FALSE(form->AlarmCountPanel->isVisible());

    Send(High, "4,995 V");
    ASSERT_TRUE(WaitFor([&] { return form->Core.Alarms().Marked() == 1; }));
    // 4,995 V is above the critical 4.9, so the display turns red, while channel 1 keeps the
    // normal colour.
    EXPECT_EQ(TextColour(2), QColor(255, 40, 40));
    EXPECT_EQ(TextColour(1), green);
    EXPECT_TRUE(form->AlarmCountPanel->isVisible());
    EXPECT_EQ(form->AlarmCountPanel->text(), "Alarmes: 1");
    // The title blinks: lit, then dark, then lit again, about once a second.
    ASSERT_TRUE(WaitFor([&] { return TitleLit(2); }, 2s));
    ASSERT_TRUE(WaitFor([&] { return !TitleLit(2); }, 2s));
    ASSERT_TRUE(WaitFor([&] { return TitleLit(2); }, 2s));
    EXPECT_FALSE(TitleLit(1));

    // A double-click on a display with no alarm does nothing.
    QTest::mouseDClick(form->Displays[0], Qt::LeftButton);
    EXPECT_FALSE(form->Core.Alarms().State(2).acknowledged);
    // Displays[1] is channel 2, the one in alarm.
    QTest::mouseDClick(form->Displays[1], Qt::LeftButton);
    EXPECT_TRUE(form->Core.Alarms().State(2).acknowledged);
    EXPECT_FALSE(TitleLit(2));
    // After two blink periods the title is still dark, so acknowledging stopped the blinking.
    QTest::qWait(2 * TAlarmView::BlinkMs);
    EXPECT_FALSE(TitleLit(2));
    EXPECT_EQ(TextColour(2), QColor(255, 40, 40)); // still in alarm

    Send(Middle, "2,500 V");
    // Back below 4.5 after being acknowledged, the alarm is no longer marked and the counter
    // hides.
    ASSERT_TRUE(WaitFor([&] { return form->Core.Alarms().Marked() == 0; }));
    EXPECT_EQ(TextColour(2), green);
    EXPECT_FALSE(form->AlarmCountPanel->isVisible());
}

TEST_F(AlarmWindowTest, AnAlarmBackToNormalStaysMarkedUntilReconhecerTodos)
{
    WriteSettings("COM1", Limits);
    Start();
    Send(Middle, "2,500 V");
    board.Send(QByteArray("\xba\x13", 2)); // 4,658 V: alerta
    ASSERT_TRUE(WaitFor([&] { return form->Core.Alarms().State(2).level == varnix::AlarmLevel::Alert; }));
    // A value between 4.5 and 4.9 is an alert, shown in amber.
    EXPECT_EQ(TextColour(2), QColor(255, 176, 0));
    // board.Send was called directly here, so the pause that Send would add is taken by hand.
    QTest::qWait(120);
    Send(Middle, "2,500 V");
    EXPECT_EQ(form->Core.Alarms().State(2).level, varnix::AlarmLevel::Normal);
    // Because it was never acknowledged, the alarm stays counted and blinking even though the
    // level is normal.
    EXPECT_EQ(form->AlarmCountPanel->text(), "Alarmes: 1");
    ASSERT_TRUE(WaitFor([&] { return TitleLit(2); }, 2s));

    TAlarmsPage &page = Alarms();
    // One event records the start and one the return.
    ASSERT_EQ(page.Events->count(), 2);
    EXPECT_TRUE(page.Events->item(0)->text().contains("Canal 2 (Canal 2): início, alerta, 4,658 V"))
        << page.Events->item(0)->text().toStdString();
    EXPECT_TRUE(page.Events->item(1)->text().contains("retorno, normal, 2,500 V"));
    Click(page.AcknowledgeAll);
    EXPECT_EQ(form->Core.Alarms().Marked(), 0);
    EXPECT_FALSE(form->AlarmCountPanel->isVisible());
    EXPECT_FALSE(TitleLit(2));
    // Acknowledging all clears the marks and adds a third event.
    EXPECT_EQ(page.Events->count(), 3);
}

TEST_F(AlarmWindowTest, ThePageShowsTheFilesLimitsAndSalvarKeepsThem)
{
    // Hysteresis and a delay for channel 2 are added to check that they reach the page.
    WriteSettings("COM1", Limits + "Canal2Histerese=0.05\r\nCanal2Atraso=3\r\n");
    Start();
    ASSERT_EQ(form->PageControl1->tabText(4), "Alarmes");
    // The fifth tab is not built until it is first shown.
    EXPECT_FALSE(form->AlarmsPage->Built());
    TAlarmsPage &page = Alarms();
    // Fields are indexed [channel-1][field], with 1 as Mín., 2 as Máx., 3 as Máx. crítico and 4 as
    // Histerese. Values are shown with a decimal comma.
    EXPECT_EQ(page.Fields[1][2]->text(), "4,5");
    EXPECT_EQ(page.Fields[1][3]->text(), "4,9");
    EXPECT_EQ(page.Fields[1][4]->text(), "0,05");
    EXPECT_EQ(page.Fields[1][0]->text(), "");
    EXPECT_EQ(page.Delays[1]->value(), 3);
    EXPECT_EQ(page.ChannelLabels[1]->text(), "2 (V)");
    EXPECT_FALSE(page.Sound->isChecked());

    // 0,25 on channel 5 is saved with a decimal point and takes effect at once.
    page.Fields[4][1]->setText("0,25");
    Click(Configuration().BitBtn1);
    EXPECT_EQ(form->Core.Alarms().Settings().channels[4].low, 0.25);
    EXPECT_TRUE(ReadBytes(Path()).contains("Canal5Minimo=0.25\r\n"));

    // "Cancelar" brings back what the file holds.
    page.Fields[4][1]->setText("9");
    Click(Configuration().BitBtn7);
    EXPECT_EQ(page.Fields[4][1]->text(), "0,25");
}

TEST_F(AlarmWindowTest, SalvarRefusesBadLimitsAndLeavesTheFileAsItWas)
{
    WriteSettings("COM1", Limits);
    Start();
    TAlarmsPage &page = Alarms();
    const QByteArray before = ReadBytes(Path());
    const struct {
        int channel, field;
        const char *text;
        const char *message;
    } cases[] = {
        {3, 1, "abc", "Canal 3, \"Mín.\": \"abc\" não é um número."},
        {2, 2, "5", "Canal 2, \"Máx. crítico\": deve ser maior ou igual a \"Máx.\"."},
        {1, 4, "-1", "Canal 1, \"Histerese\": não pode ser negativa."},
        {1, 1, "3", "Canal 1, \"Máx.\": deve ser maior que \"Mín.\"."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // ShowSettings is called before each case so that text left from the previous case does
        // not carry over.
        page.ShowSettings();
        // For the case where Máx. must exceed Mín., channel 1's Máx. is set to 2 first, so a Mín.
        // of 3 lies above it.
        if (c.channel == 1 && c.field == 1)
            page.Fields[0][2]->setText("2");
        page.Fields[c.channel - 1][c.field]->setText(QString::fromUtf8(c.text));
        MessageBoxCatcher catcher;
        Click(Configuration().BitBtn1);
        ASSERT_EQ(catcher.boxes.size(), 1u);
        EXPECT_EQ(catcher.boxes[0].text, QString::fromUtf8(c.message));
        // A refused save leaves the file exactly as it was, byte for byte.
        EXPECT_EQ(ReadBytes(Path()), before);
    }
    // The limits in force are unchanged as well.
    EXPECT_EQ(form->Core.Alarms().Settings().channels[1].high, 4.5);
}

TEST_F(AlarmWindowTest, LimitsTheFileHoldsButCannotBeUsedAreNamedAndTheRestWorks)
{
    // This line is appended to the ALARMES section, so channel 3's Máx. is text that is not a
    // number.
    WriteSettings("COM1", Limits + "Canal3Maximo=2 V\r\n");
    const QString refusal = QString::fromUtf8("Canal 3, \"Máx.\": \"2 V\" não é um número.");
    {
        MessageBoxCatcher atStart;
        Start();
        // The refusal is shown in a box at start.
        ASSERT_TRUE(WaitFor([&] { return atStart.boxes.size() == 1; }));
        EXPECT_TRUE(atStart.boxes[0].text.contains(refusal)) << atStart.boxes[0].text.toStdString();
    }
    Send(High, "4,995 V");
    ASSERT_TRUE(WaitFor([&] { return form->Core.Alarms().Marked() == 1; }));
    // Channel 2 still raises an alarm, while channel 3, whose limit cannot be used, is not
    // watched.
    EXPECT_FALSE(form->Core.Alarms().Watched(3));

    // "Salvar" refuses them until they are mended, and leaves the file alone.
    const QByteArray before = ReadBytes(Path());
    MessageBoxCatcher boxes;
    Click(Configuration().BitBtn1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, refusal);
    EXPECT_EQ(ReadBytes(Path()), before);
    // The page shows them as the file holds them.
    EXPECT_EQ(Alarms().Fields[2][2]->text(), "2 V");
    // "Cancelar" reads the file again, and says so again.
    Click(Configuration().BitBtn7);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(boxes.boxes[1].text.contains(refusal));

    Alarms().Fields[2][2]->setText("2");
    Click(Configuration().BitBtn1);
    // Once the limit is mended, saving shows no further box and writes it to the file.
    EXPECT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(form->Core.Alarms().Settings().channels[2].high, 2.0);
    EXPECT_TRUE(ReadBytes(Path()).contains("Canal3Maximo=2\r\n"));
}

// "Não" to "alterado por outro programa. Substituir?" keeps the old limits
// in force as well as in the file.
TEST_F(AlarmWindowTest, LimitsNotSavedDoNotTakeEffect)
{
    // The test runs once answering Não and once answering Sim to the replace question.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        const bool saved = answer == QMessageBox::Yes;
        SCOPED_TRACE(saved ? "Sim" : "Não");
        WriteSettings("COM1", Limits);
        Start();
        Alarms().Fields[1][2]->setText("4");
        // The file is changed behind the window's back, so saving asks whether to replace it.
        WriteBytes(Path(), ReadBytes(Path()) + "[OUTRO]\r\nChave=1\r\n");
        MessageBoxCatcher boxes(answer);
        Click(Configuration().BitBtn1);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        // Only Sim puts 4 in force; Não keeps 4.5.
        EXPECT_EQ(form->Core.Alarms().Settings().channels[1].high, saved ? 4.0 : 4.5);
        EXPECT_EQ(ReadBytes(Path()).contains("Canal2Maximo=4\r\n"), saved);
        // The window is stopped so that the next answer starts from a fresh one.
        Stop();
    }
}

// An events file that cannot be written while a value keeps crossing its
// limit: one box for the cause, never one per crossing, and every reading
// on its display.
TEST_F(AlarmWindowTest, AnUnusableEventsFileIsSaidOnceAndTheDisplaysGoOn)
{
    WriteSettings("COM1", Limits);
    Start();
    const QString recording = dir.filePath("bancada.csv");
    // A folder created where the alarm events file would go makes that file impossible to write.
    ASSERT_TRUE(QDir().mkpath(varnix::AlarmFilePath(recording)));
    form->Core.Recording().ChooseFile(recording, varnix::CsvStyle::Plain);
    ASSERT_TRUE(form->Core.Recording().Start());
    MessageBoxCatcher boxes;
    // Four trips out of range and back give eight events.
    for (int i = 0; i < 4; ++i) {
        Send(High, "4,995 V");
        Send(Middle, "2,500 V");
    }
    ASSERT_TRUE(WaitFor([&] { return !boxes.boxes.empty(); }));
    // The extra wait gives a second box time to appear, if one were shown.
    QTest::qWait(200);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].text.contains("bancada-alarmes.csv")) << boxes.boxes[0].text.toStdString();
    // The events are still kept in memory even though the file fails.
    EXPECT_GE(form->Core.Alarms().Events().size(), 8u);
}

// The sound goes to the test's own PulseAudio server, or to none.
void UseSoundServer(const QString &address)
{
    // PULSE_SERVER picks the PulseAudio server, and CANBERRA_DRIVER makes libcanberra use its
    // pulse backend.
    qputenv("PULSE_SERVER", address.toUtf8());
    qputenv("CANBERRA_DRIVER", "pulse");
}

TEST_F(AlarmWindowTest, TheAlarmSoundPlaysWhenAnAlarmStarts)
{
    // The sound played is the theme's alarm-clock-elapsed, so the theme must be installed.
    if (!QFile::exists("/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga"))
        GTEST_SKIP() << "the freedesktop sound theme is not installed (sound-theme-freedesktop)";
    PulseServer server;
    if (!server.Start())
        GTEST_SKIP() << server.Why();
    UseSoundServer(server.Address());
    WriteSettings("COM1", "[ALARMES]\r\nCanal2Maximo=4.5\r\nSom=1\r\n");
    Start();
    Send(High, "4,995 V");
    ASSERT_TRUE(WaitFor([&] { return form->Core.Alarms().Marked() == 1; }));
    // The playing stream shows up among the server's sink inputs under the event id.
    const bool played =
        WaitFor([&] { return server.Pactl({"list", "sink-inputs"}).contains("alarm-clock-elapsed"); }, 5s);
    // A libcanberra built without the pulse backend reports that there is no driver; that case is
    // skipped rather than failed.
    if (!played && form->AlarmsPage->SoundProblem().contains("nenhum servidor ou dispositivo de som"))
        GTEST_SKIP() << "libcanberra has no PulseAudio backend: " << form->AlarmsPage->SoundProblem().toStdString();
    EXPECT_TRUE(played) << form->AlarmsPage->SoundProblem().toStdString();
    // The sound repeats while the alarm is unacknowledged and stops on a double-click.
    EXPECT_TRUE(form->AlarmView->SoundRepeat().isActive());
    QTest::mouseDClick(form->Displays[1], Qt::LeftButton);
    EXPECT_FALSE(form->AlarmView->SoundRepeat().isActive());
}

TEST_F(AlarmWindowTest, WhereNoSoundCanBePlayedThePageSaysSoOnceAndTheAlarmGoesOn)
{
    QTemporaryDir none;
    // A socket path in an empty folder, where no server answers.
    UseSoundServer("unix:" + none.filePath("no-server"));
    // ALSA is pointed at a configuration file that does not exist.
    qputenv("ALSA_CONFIG_PATH", none.filePath("no-alsa.conf").toUtf8());
    WriteSettings("COM1", "[ALARMES]\r\nCanal2Maximo=4.5\r\nSom=1\r\n");
    Start();
    Send(High, "4,995 V");
    ASSERT_TRUE(WaitFor([&] { return !form->AlarmsPage->SoundProblem().isEmpty(); }));
    EXPECT_TRUE(form->AlarmsPage->SoundProblem().startsWith("Som indisponível")) << form->AlarmsPage->SoundProblem().toStdString();
    // With no sound available, the repeat timer is never started.
    EXPECT_FALSE(form->AlarmView->SoundRepeat().isActive());
    // There is no critical limit here, so 4,995 V above 4.5 is only an alert, shown in amber.
    EXPECT_EQ(TextColour(2), QColor(255, 176, 0));
    TAlarmsPage &page = Alarms();
    // The page shows the same problem text.
    EXPECT_EQ(page.SoundState->text(), page.SoundProblem());
    Send(Middle, "2,500 V");
    // Readings are still shown and judged after the sound has failed.
    EXPECT_EQ(form->Core.Alarms().State(2).level, varnix::AlarmLevel::Normal);
}

} // namespace
