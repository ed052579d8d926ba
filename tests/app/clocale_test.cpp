/*
 * Checks that a reading written under the C locale has no grouping character between its digits. A
 * process whose system locale is not C does not check the display itself. It starts its own
 * executable twice, filtered to this test, with VARNIX_TEST_LOCALE set to C and then to C.UTF-8,
 * and requires each child to pass.
 */
#include "tests/app/windowfixture.h"

#include "tests/support/qtprint.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

// The window's own locale is the system's, read once at start, so the test
// runs itself again under each locale without grouping.
TEST_F(WindowTest, UnderTheCLocaleAReadingHasNoGroupingCharacter)
{
    // A process already under the C locale goes straight to the check at the end.
    if (QLocale::system().language() != QLocale::C) {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        // The filter narrows the child to this one test, so its summary must report exactly one
        // passed test.
        const QString filter = QString("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
        for (const char *locale : {"C", "C.UTF-8"}) {
            SCOPED_TRACE(locale);
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("VARNIX_TEST_LOCALE", locale);
            child.setProcessEnvironment(environment);
            // Merged channels put the child's whole output into any failure message.
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(), {filter});
            ASSERT_TRUE(child.waitForFinished(60000));
            const QByteArray output = child.readAll();
            EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
            EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        }
        return;
    }
    WriteSettings("COM1", "[CANAL 1]\r\nRela\xe7\xe3o=0.001\r\nUnidade=V\r\n");
    Start();
    board.Send(QByteArray("\xff\x03", 2));
    // Four integer digits, a point as the separator, and nothing between the digits.
    EXPECT_TRUE(WaitFor([&] { return DisplayText(1) == "4995.117 V"; })) << DisplayText(1).toStdString();
}

} // namespace
