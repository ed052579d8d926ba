#include "tests/app/windowfixture.h"
#include "tests/support/slowdown.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTabWidget>

namespace {

// A settings file of 50 MB, of short lines or of bare line ends: the window
// opens, and turning to the pages that read the file does not freeze it.
// The bounds only tell a frozen window from a working one.
TEST_F(WindowTest, AHugeSettingsFileDoesNotFreezeTheWindow)
{
    constexpr qsizetype kFiftyMegabytes = 50 * 1024 * 1024;
    for (const bool lines : {true, false}) {
        SCOPED_TRACE(lines ? "short lines" : "bare line ends");
        WriteSettings("COM1", "[CANAL 1]\r\nT\xedtulo=Primeiro\r\n");
        {
            QFile file(Path());
            ASSERT_TRUE(file.open(QIODevice::Append));
            QByteArray piece;
            while (piece.size() < 65536)
                piece += lines ? "k=v\n" : "\n";
            for (qsizetype written = 0; written < kFiftyMegabytes; written += piece.size())
                ASSERT_EQ(file.write(piece), piece.size());
            ASSERT_TRUE(file.write("[CANAL 5]\r\nT\xedtulo=" + QByteArray(lines ? "Linhas" : "Fins") + "\r\n") > 0);
        }

        QElapsedTimer timer;
        timer.start();
        Start();
        EXPECT_LT(timer.elapsed(), 20000 * SanitizerSlowdown);
        EXPECT_EQ(form->TitleLabels[0]->text(), "Primeiro");
        EXPECT_EQ(form->TitleLabels[4]->text(), lines ? "Linhas" : "Fins");

        for (const int page : {0, 2, 0, 2}) {
            form->PageControl1->setCurrentIndex(1);
            timer.restart();
            form->PageControl1->setCurrentIndex(page);
            EXPECT_LT(timer.elapsed(), 5000 * SanitizerSlowdown) << "page " << page;
        }
        Stop();
    }
}

} // namespace
