/*
 * Drives the main window's configuration page through WindowTest. Each test writes a settings
 * file, starts the window, opens page 1 and edits its controls. It then checks what Salvar
 * (BitBtn1) writes to the file, what Cancelar (BitBtn7) restores, and which page is current
 * afterwards. Further tests cover the page's tab order, its layout and its field lengths.
 */
#include "tests/app/windowfixture.h"

#include "app/configurationpage.h"
#include "app/errorbox.h"
#include "app/spinedit.h"
#include "config/configuration.h"
#include "tests/support/messageboxcatcher.h"
#include "tests/support/qtprint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace std::chrono_literals;

namespace {

class ConfigurationPageTest : public WindowTest {
protected:
    TConfigurationPage &Page() { return Configuration(); }
    // Page 1 of PageControl1 holds the configuration page.
    void ShowPage() { form->PageControl1->setCurrentIndex(1); }
};

// The page builds its controls when it is first opened: until then the
// settings it holds are the ones readings use, and the controls then show
// them and work as always.
TEST_F(ConfigurationPageTest, ControlsBuiltOnFirstShowingShowTheSettingsHeldUntilThen)
{
    WriteSettings("COM1", "[SOFTWARE]\r\nT\xedtulo=Bancada 7\r\n[CANAL 1]\r\nT\xedtulo=Tens\xe3o\r\n"
                          "Precis\xe3o=1\r\nRela\xe7\xe3o=0,5\r\nUnidade=mV\r\nRegistrar=0\r\n");
    Start();
    TConfigurationPage &page = *form->TabSheet3;
    // Nothing is built before the page is first shown, so it has no child widgets yet.
    EXPECT_FALSE(page.Built());
    EXPECT_TRUE(page.findChildren<QWidget *>().isEmpty());
    board.Send(QByteArray("\xff\x03", 2));
    // Readings already use the file's precision, ratio and unit before the page has any controls.
    ASSERT_TRUE(WaitFor([&] { return DisplayText(1) == "10,0 mV"; })) << DisplayText(1).toStdString();

    ShowPage();
    ASSERT_TRUE(page.Built());
    EXPECT_TRUE(page.TitleEdits[0]->isVisible());
    EXPECT_EQ(page.Edit2->text(), "Bancada 7");
    EXPECT_EQ(page.ComboBox2->currentText(), "COM1");
    EXPECT_EQ(page.TitleEdits[0]->text(), "Tensão");
    EXPECT_EQ(page.SpinEdits[0]->text(), "1");
    EXPECT_EQ(page.RatioEdits[0]->text(), "0,5");
    EXPECT_EQ(page.UnitEdits[0]->text(), "mV");
    EXPECT_EQ(page.TitleEdits[1]->text(), "Canal 2");
    EXPECT_FALSE(page.RecordBoxes[0]->isChecked());
    EXPECT_TRUE(page.RecordBoxes[1]->isChecked());

    page.UnitEdits[0]->setText("V");
    page.Edit2->setText("Bancada 8");
    Click(page.BitBtn1);
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // The save keeps the file's "\r\n" line endings.
    EXPECT_TRUE(saved.contains("Unidade=V\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("T\xedtulo=Bancada 8\r\n")) << saved.toStdString();
}

TEST_F(ConfigurationPageTest, AnUnsavedRatioAppliesAtOnceAndCancelRestoresIt)
{
    WriteSettings();
    Start();
    ShowPage();
    // The ratio affects readings as soon as it is typed, with no save.
    Page().RatioEdits[0]->setText("2");
    board.Send(QByteArray("\xff\x03", 2));
    ASSERT_TRUE(WaitFor([&] { return DisplayText(1) == "2,498 V"; }));
    // Cancel puts the ratio back to 1 and returns to page 0.
    Click(Page().BitBtn7);
    EXPECT_EQ(Page().RatioEdits[0]->text(), "1");
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
}

TEST_F(ConfigurationPageTest, CancelRestoresEveryFieldButTheBoardTitle)
{
    WriteSettings("COM1", "[CANAL 1]\r\nT\xedtulo=Tens\xe3o\r\n");
    Start();
    ShowPage();
    Page().Edit2->setText("Bancada 2");
    // Index 3 of the port list; Cancel must bring back COM1.
    Page().ComboBox2->setCurrentIndex(3);
    for (int i = 0; i < 5; ++i) {
        Page().RecordBoxes[i]->setChecked(false);
        Page().TitleEdits[i]->setText("editado");
        Page().SpinEdits[i]->SetText("1");
        Page().RatioEdits[i]->setText("9");
        Page().UnitEdits[i]->setText("mA");
    }
    Click(Page().BitBtn7);
    // The board title is the one field that Cancel leaves as edited.
    EXPECT_EQ(Page().Edit2->text(), "Bancada 2");
    EXPECT_EQ(Page().ComboBox2->currentText(), "COM1");
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_TRUE(Page().RecordBoxes[i]->isChecked());
        EXPECT_EQ(Page().TitleEdits[i]->text(), i == 0 ? "Tensão" : QString("Canal %1").arg(i + 1));
        EXPECT_EQ(Page().SpinEdits[i]->text(), "3");
        EXPECT_EQ(Page().RatioEdits[i]->text(), "1");
        EXPECT_EQ(Page().UnitEdits[i]->text(), "V");
    }
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    // The restored title also reaches the label on the main page.
    EXPECT_EQ(form->TitleLabels[0]->text(), "Tensão");
}

TEST_F(ConfigurationPageTest, SavedSettingsSurviveARestart)
{
    WriteSettings();
    Start();
    ShowPage();
    Click(Page().RecordBoxes[2]);
    EXPECT_FALSE(Page().RecordBoxes[2]->isChecked());
    Page().ComboBox2->setCurrentIndex(1);
    Click(Page().BitBtn1);
    // Saving keeps the page open, and the status bar names the old port until the window restarts.
    EXPECT_EQ(form->PageControl1->currentIndex(), 1);
    EXPECT_EQ(form->StatusPanels[0]->text(), "Porta: COM1");
    Stop();

    Start();
    EXPECT_FALSE(Page().RecordBoxes[2]->isChecked());
    EXPECT_TRUE(Page().RecordBoxes[1]->isChecked());
    EXPECT_EQ(Page().ComboBox2->currentText(), "COM2");
    EXPECT_EQ(form->StatusPanels[0]->text(), "Porta: COM2");
}

TEST_F(ConfigurationPageTest, SavingWithoutTheFileShowsTheMessageAndCreatesNothing)
{
    WriteSettings();
    Start();
    ShowPage();
    // Removing the file after start leaves the save nothing to write into.
    ASSERT_TRUE(QFile::remove(Path()));
    MessageBoxCatcher boxes;
    Click(Page().BitBtn1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Arquivo de configuração não encontrado!");
    // The box's title is ProgramTitle of the running executable's path.
    EXPECT_EQ(boxes.boxes[0].title, ProgramTitle(QCoreApplication::applicationFilePath()));
    EXPECT_FALSE(QFile::exists(Path()));
    EXPECT_EQ(form->PageControl1->currentIndex(), 1);

    Page().TitleEdits[0]->setText("editado");
    Click(Page().BitBtn7);
    // With the file gone, Cancel leaves the edit as typed, returns to page 0 and raises no second
    // box.
    EXPECT_EQ(Page().TitleEdits[0]->text(), "editado");
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(ConfigurationPageTest, APrecisionLoadedAsSevenIsShownThenLimited)
{
    WriteSettings("COM1", "[CANAL 2]\r\nPrecis\xe3o=7\r\n");
    Start();
    ShowPage();
    // A loaded value beyond the spin's range is shown unchanged; one step up lands on 3, not 8.
    EXPECT_EQ(Page().SpinEdits[1]->text(), "7");
    QTest::keyClick(Page().SpinEdits[1], Qt::Key_Up);
    EXPECT_EQ(Page().SpinEdits[1]->text(), "3");
}

TEST_F(ConfigurationPageTest, KeyboardOrderOfThePage)
{
    WriteSettings();
    Start();
    ShowPage();
    QList<QWidget *> expected;
    // The order runs column by column: the five titles, precisions, ratios and units, then the
    // port, the devices button, the record boxes, the two buttons, and the board title last.
    expected.append(QList<QWidget *>(Page().TitleEdits.begin(), Page().TitleEdits.end()));
    expected.append(QList<QWidget *>(Page().SpinEdits.begin(), Page().SpinEdits.end()));
    expected.append(QList<QWidget *>(Page().RatioEdits.begin(), Page().RatioEdits.end()));
    expected.append(QList<QWidget *>(Page().UnitEdits.begin(), Page().UnitEdits.end()));
    expected << Page().ComboBox2 << Page().DevicesButton;
    expected.append(QList<QWidget *>(Page().RecordBoxes.begin(), Page().RecordBoxes.end()));
    expected << Page().BitBtn1 << Page().BitBtn7 << Page().Edit2;
    const auto walked = TabWalk(expected.first(), expected.size());
    EXPECT_EQ(walked, expected);
}

TEST_F(ConfigurationPageTest, EveryControlIsFullyVisible)
{
    WriteSettings();
    Start();
    ShowPage();
    const QRect page = Page().rect();
    // Hidden and parentless widgets are skipped; every other one must lie inside both its parent
    // and the page.
    for (QWidget *child : Page().findChildren<QWidget *>()) {
        if (!child->isVisibleTo(&Page()) || child->parentWidget() == nullptr)
            continue;
        SCOPED_TRACE(child->metaObject()->className());
        const QRect inParent = child->parentWidget()->rect();
        EXPECT_TRUE(inParent.contains(child->geometry())) << "outside its parent";
        const QRect onPage(child->mapTo(&Page(), QPoint(0, 0)), child->size());
        EXPECT_TRUE(page.contains(onPage)) << "outside the page";
        if (auto *label = qobject_cast<QLabel *>(child)) {
            // A label narrower than its size hint would cut off its text.
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
    }
}

} // namespace

namespace {

// The settings file keeps 2047 characters of a value; a field takes no more,
// so that what a reading carries is what a save keeps.
TEST_F(ConfigurationPageTest, FieldsTakeNoMoreThanTheSettingsFileKeeps)
{
    WriteSettings();
    Start();
    const QString longText(3000, QLatin1Char('x'));
    Page().TitleEdits[1]->setText(longText);
    Page().Edit2->setText(longText);
    // Title(2) is read back for the edit at index 1, so channel numbers here start at 1.
    EXPECT_EQ(form->Core.Settings().Title(2).size(), varnix::MaxTitleLength);
    EXPECT_EQ(form->Core.Settings().BoardTitle().size(), varnix::MaxTitleLength);
    // Each edit reaches the core as it is typed.
    Page().RatioEdits[0]->setText("0,5");
    EXPECT_EQ(form->Core.Settings().Ratio(1), "0,5");
}

} // namespace
