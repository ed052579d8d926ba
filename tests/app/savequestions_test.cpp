/*
 * Tests what the configuration page does on save: how quoted titles are stored, the question
 * before text the file cannot hold, the refusal of a ratio that would not read back, and the
 * question before overwriting a file changed since it was read. Each test writes a settings file
 * through the WindowTest fixture, starts the main form and switches to the configuration tab. It
 * then edits fields and clicks BitBtn1, while a MessageBoxCatcher records every box and answers it
 * as told. Results are checked on the raw bytes of the file. BitBtn7 returns to the first tab and,
 * as the last test shows, reads the file back into the edits.
 */
#include "tests/app/windowfixture.h"

#include "app/configurationpage.h"
#include "app/errorbox.h"
#include "app/spinedit.h"
#include "tests/support/messageboxcatcher.h"
#include "tests/support/qtprint.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace {

// Fixture adding shortcuts to the configuration page and a raw read of the settings file.
class SaveTest : public WindowTest {
protected:
    TConfigurationPage &Page() { return Configuration(); }
    // Index 1 is the tab that holds the configuration page in these tests; index 0 is the main
    // view that BitBtn7 returns to.
    void ShowPage() { form->PageControl1->setCurrentIndex(1); }
    // Reads the whole file with no check; if it cannot be opened the result is empty, and the byte
    // comparisons below then fail.
    QByteArray FileBytes() const
    {
        QFile file(Path());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
};

// A title typed with quotes is stored so that it reads back with them, and
// a quoted value written by hand reads without its quotes.
TEST_F(SaveTest, ATitleTypedWithQuotesSurvivesSalvarAndCancelar)
{
    // The extra bytes are appended after the fixture's port sections: channel 1 gets a title in
    // double quotes and a precision in single quotes, and both are expected back without their
    // quotes.
    WriteSettings("COM1", "[CANAL 1]\r\nT\xedtulo=\"Canal A\"\r\nPrecis\xe3o='2'\r\n");
    Start();
    EXPECT_EQ(form->TitleLabels[0]->text(), "Canal A");
    ShowPage();
    EXPECT_EQ(Page().TitleEdits[0]->text(), "Canal A");
    EXPECT_EQ(Page().SpinEdits[0]->text(), "2");

    // With no answer given, the catcher only records boxes; the empty check below means none of
    // these titles raises a question.
    MessageBoxCatcher boxes;
    Page().TitleEdits[1]->clear();
    // Typed key by key through the edit, as a user would, rather than set directly.
    QTest::keyClicks(Page().TitleEdits[1], "\"Temp\"");
    Page().TitleEdits[2]->setText("'x'");
    Page().TitleEdits[3]->setText("\"half");
    Click(Page().BitBtn1);
    EXPECT_TRUE(boxes.boxes.empty());
    const QByteArray saved = FileBytes();
    // A title that starts and ends with the same quote is written inside one more pair of that
    // quote, so "Temp" in quotes becomes ""Temp"" and reads back as typed; "\"half", with one
    // quote only, is written as it stands.
    EXPECT_TRUE(saved.contains("[CANAL 2]\r\nT\xedtulo=\"\"Temp\"\"\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("[CANAL 3]\r\nT\xedtulo=''x''\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("[CANAL 4]\r\nT\xedtulo=\"half\r\n")) << saved.toStdString();

    // Overwrites the edits without saving, so that cancelling must bring the saved values back
    // from the file.
    for (int i = 1; i < 4; ++i)
        Page().TitleEdits[i]->setText("editado");
    // BitBtn7 returns to tab 0 and the edits and labels take the values read from the file, which
    // must equal the typed ones for the round trip to hold.
    Click(Page().BitBtn7);
    EXPECT_EQ(form->PageControl1->currentIndex(), 0);
    const QString expected[] = {"Canal A", "\"Temp\"", "'x'", "\"half"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(Page().TitleEdits[i]->text(), expected[i]);
        EXPECT_EQ(form->TitleLabels[i]->text(), expected[i]);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// Pairs the button the catcher presses with whether the file is expected to change.
struct AnswerCase {
    QMessageBox::StandardButton answer;
    bool written;
};

TEST_F(SaveTest, TextTheFileCannotHoldIsNamedAndAskedAbout)
{
    // Each pass starts a new form on a freshly written file and stops it at the end, so the two
    // answers do not affect each other.
    for (const AnswerCase c : {AnswerCase{QMessageBox::No, false}, AnswerCase{QMessageBox::Yes, true}}) {
        SCOPED_TRACE(c.written ? "Sim" : "Não");
        WriteSettings();
        Start();
        ShowPage();
        // Snapshot taken before the edit, to prove that answering No leaves the file byte for byte
        // as it was.
        const QByteArray before = FileBytes();
        // Omega cannot be stored in the file's text, and the question says it would be written as
        // "?".
        Page().UnitEdits[2]->setText(QString::fromUtf16(u"kΩ"));
        MessageBoxCatcher boxes(c.answer);
        Click(Page().BitBtn1);
        // Exactly one question, naming channel 3 and the field, then asking whether to save
        // anyway.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text,
                  QString::fromUtf16(u"O arquivo de configuração não pode guardar estes textos como estão:\n\n"
                                     u"Canal 3, Unidade: perderia os caracteres \"Ω\" (gravados como \"?\").\n\n"
                                     u"Salvar assim mesmo?"));
        EXPECT_EQ(boxes.boxes[0].buttons, (QStringList{QString::fromUtf16(u"Não"), "Sim"}));
        EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Question);
        EXPECT_EQ(boxes.boxes[0].title, ProgramTitle(QCoreApplication::applicationFilePath()));
        // On Yes the whole channel 3 section is written with its other values and the unit stored
        // as "k?".
        if (c.written)
            EXPECT_TRUE(FileBytes().contains("[CANAL 3]\r\nT\xedtulo=Canal 3\r\nPrecis\xe3o=3\r\nRela\xe7\xe3o=1\r\nUnidade=k?\r\n"));
        else
            EXPECT_EQ(FileBytes(), before);
        Stop();
    }
}

// Under a locale whose decimal separator the file cannot hold, the ratio
// works live, but a save would destroy it: the save is refused.
TEST_F(SaveTest, ARatioThatWouldNotReadBackIsRefusedNamingTheChannel)
{
    // A default-constructed QLocale copies the current default, so it can be restored once the
    // form has started under the Egyptian Arabic locale.
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("ar_EG")));
    WriteSettings();
    Start();
    QLocale::setDefault(previous);
    ShowPage();
    const QByteArray before = FileBytes();
    // The ratio is typed with that locale's decimal separator, which the file cannot hold.
    Page().RatioEdits[1]->setText(QString::fromUtf16(u"0٫5"));
    // The bytes are sent through the fixture's board; the wait proves the typed ratio is already
    // in effect live on channel 2's display.
    board.Send(QByteArray("\xff\x13", 2));
    ASSERT_TRUE(WaitFor([&] { return DisplayText(2) == QString::fromUtf16(u"9٫990 V"); })) << DisplayText(2).toStdString();

    MessageBoxCatcher boxes;
    Click(Page().BitBtn1);
    // A Critical box with no choice: the save is refused outright and the file stays as it was.
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.boxes[0].text,
              QString::fromUtf16(u"A relação volt/unidade do Canal 2 (\"0٫5\") não pode ser salva: o arquivo a "
                                 u"devolveria como \"0?5\", que não é o mesmo número. Nada foi salvo."));
    EXPECT_EQ(FileBytes(), before);

    // With a plain "2" the save goes through and no second box appears, so the count stays at 1.
    Page().RatioEdits[1]->setText("2");
    Click(Page().BitBtn1);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(FileBytes().contains("[CANAL 2]\r\nT\xedtulo=Canal 2\r\nPrecis\xe3o=3\r\nRela\xe7\xe3o=2\r\n"));
}

// Two monitors on one file: the one that read it earlier asks before it
// writes over the other's save.
TEST_F(SaveTest, AFileChangedByAnotherMonitorIsNotOverwrittenWithoutAsking)
{
    for (const AnswerCase c : {AnswerCase{QMessageBox::No, false}, AnswerCase{QMessageBox::Yes, true}}) {
        SCOPED_TRACE(c.written ? "Sim" : "Não");
        WriteSettings();
        Start();
        // A second form on the same file, which reads it before the first form's save below.
        TFormPrincipal other(Path());
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

        ShowPage();
        Page().TitleEdits[0]->setText("Alpha");
        // The first form saves, so the file no longer matches what the second one read.
        Click(Page().BitBtn1);
        const QByteArray alpha = FileBytes();
        ASSERT_TRUE(alpha.contains("T\xedtulo=Alpha\r\n"));

        other.PageControl1->setCurrentIndex(1);
        other.TabSheet3->UnitEdits[0]->setText("mA");
        MessageBoxCatcher boxes(c.answer);
        // The second form's save finds the file changed since it read it and asks before writing.
        Click(other.TabSheet3->BitBtn1);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text,
                  QString::fromUtf16(u"O arquivo de configuração foi alterado por outro programa. Substituir?"));
        EXPECT_EQ(boxes.boxes[0].buttons, (QStringList{QString::fromUtf16(u"Não"), "Sim"}));
        // On Yes the second form writes its own values: the title it read, Canal 1, replaces
        // Alpha, and its new unit is stored.
        if (c.written) {
            EXPECT_TRUE(FileBytes().contains("T\xedtulo=Canal 1\r\n"));
            EXPECT_TRUE(FileBytes().contains("Unidade=mA\r\n"));
            // After its own write, a second save by the same form is not asked about, since the
            // file now matches what it wrote.
            other.TabSheet3->UnitEdits[0]->setText("mV");
            Click(other.TabSheet3->BitBtn1);
            EXPECT_EQ(boxes.boxes.size(), 1u) << "asked again after its own save";
            EXPECT_TRUE(FileBytes().contains("Unidade=mV\r\n"));
        } else {
            // On No the file keeps the first form's save untouched.
            EXPECT_EQ(FileBytes(), alpha);
        }
        other.close();
        Stop();
    }
}

TEST_F(SaveTest, AHandEditBetweenCancelarAndSalvarIsNoticed)
{
    WriteSettings();
    Start();
    ShowPage();
    // Cancelling first makes the page read the file, then the file is changed by hand behind its
    // back.
    Click(Page().BitBtn7);
    QFile file(Path());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("[CANAL 5]\r\nUnidade=bar\r\n");
    file.close();
    ShowPage();
    MessageBoxCatcher boxes(QMessageBox::No);
    Click(Page().BitBtn1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // Answered No, so the hand-added section stays at the end of the file.
    EXPECT_TRUE(FileBytes().endsWith("[CANAL 5]\r\nUnidade=bar\r\n"));

    // Cancelling reads the file again: channel 5 shows the hand-written unit, and the next save is
    // not asked about.
    Click(Page().BitBtn7);
    EXPECT_EQ(Page().UnitEdits[4]->text(), "bar");
    ShowPage();
    Click(Page().BitBtn1);
    EXPECT_EQ(boxes.boxes.size(), 1u) << "asked again after Cancelar read the file";
}

} // namespace
