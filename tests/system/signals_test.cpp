// The signals a logout or a terminal sends end the program as its close
// button does: the board is told "F" and the program exits normally.

#include "tests/system/systemtest.h"

#include <csignal>

namespace {

using namespace std::chrono_literals;

using Signals = SystemTest;

TEST_F(Signals, TerminateInterruptAndHangUpCloseTheWindowWithTheClosingCommand)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        ASSERT_NO_FATAL_FAILURE(StartOn({"--fixed", "512"}));
        monitor->ClickRead(1);
        ASSERT_TRUE(monitor->WaitForDisplay(1, "2,500 volts")) << "the port is not open";
        const qsizetype seen = board->Received().size();

        const auto took = monitor->CloseWithSignal(signal);
        ASSERT_TRUE(took.has_value()) << "still running after the signal";
        EXPECT_LT(took->count(), 2000);
        EXPECT_EQ(monitor->ExitStatus(), QProcess::NormalExit);
        EXPECT_EQ(monitor->ExitCode(), 0) << monitor->Output().toStdString();
        EXPECT_TRUE(board->WaitForReceived("rx 46 F", seen, 2s)) << board->Received().join('\n').toStdString();
        monitor.reset();
        board.reset();
        desktop.reset();
    }
}

} // namespace
