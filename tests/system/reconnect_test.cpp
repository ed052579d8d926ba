// A board unplugged and plugged back in while the program runs: the program
// opens the same device path again by itself and reads as before.

#include "tests/system/systemtest.h"

#include <QFileInfo>

namespace {

using namespace std::chrono_literals;

using Reconnect = SystemTest;

TEST_F(Reconnect, ARepluggedBoardIsReadAgainWithoutTheUser)
{
    ASSERT_NO_FATAL_FAILURE(StartOn({"--fixed", "512,256", "--unplugged", "1500"}));
    monitor->ClickRead(1);
    ASSERT_TRUE(monitor->WaitForDisplay(1, "2,500 volts")) << "the port is not open";

    board->Unplug();
    ASSERT_TRUE(WaitFor([&] { return !QFileInfo(board->LinkPath()).isSymLink(); }, 5s)) << "not unplugged";
    const double cpuBefore = monitor->CpuSeconds();
    ASSERT_TRUE(WaitFor([&] { return QFileInfo(board->LinkPath()).isSymLink(); }, 5s)) << "not plugged back";

    // The program tries the device at most once a second; a click before it
    // is open again goes nowhere.
    bool read = false;
    for (int attempt = 0; attempt < 8 && !read; ++attempt) {
        monitor->ClickRead(2);
        read = monitor->WaitForDisplay(2, "1,250 volts", 1500ms);
    }
    EXPECT_TRUE(read) << "display 2 shows " << monitor->DisplayText(2).toStdString();
    EXPECT_LT(monitor->CpuSeconds() - cpuBefore, 1.0);
    EXPECT_EQ(MessageBoxes(*desktop), QStringList());
    const qsizetype seen = board->Received().size();
    ExpectClosesWithAltF4();
    EXPECT_TRUE(board->WaitForReceived("rx 46 F", seen, 2s));
}

} // namespace
