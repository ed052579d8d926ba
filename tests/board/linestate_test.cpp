/*
 * Checks the varnix helpers around a serial line's state. They map a failed open's errno to a
 * LineState, give each state its Portuguese text and a tooltip for NoPermission, choose the state
 * to show after the previous one, and decide which states make the link try opening again.
 */
#include "board/linestate.h"

#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace varnix;

TEST(LineState, OpenFailuresNameTheirCause)
{
    const struct {
        int error;
        // Several errno values share one state: ENODEV, ENXIO and EIO count as NotFound,
        // EWOULDBLOCK as Busy, and EISDIR as NotSerial.
        LineState state;
    } cases[] = {
        {ENOENT, LineState::NotFound},     {ENODEV, LineState::NotFound},  {ENXIO, LineState::NotFound},
        {EIO, LineState::NotFound},        {EACCES, LineState::NoPermission}, {EPERM, LineState::NoPermission},
        {EBUSY, LineState::Busy},          {EWOULDBLOCK, LineState::Busy}, {ENOTTY, LineState::NotSerial},
        {EISDIR, LineState::NotSerial},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(OpenFailureState(c.error), c.state);
    }
}

TEST(LineState, EachStateHasItsText)
{
    const struct {
        LineState state;
        const char *text;
    } cases[] = {
        {LineState::Connected, "Conectada"},       {LineState::NotFound, "Não encontrada"},
        {LineState::NoPermission, "Sem permissão"}, {LineState::Busy, "Em uso"},
        {LineState::Lost, "Desconectada"},         {LineState::NotSerial, "Não é uma porta serial"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LineStateText(c.state), QString::fromUtf8(c.text));
}

// The tooltip names the device and a usermod command for the event's group.
TEST(LineState, NoPermissionTellsTheGroupAndTheCommand)
{
    LineEvent event{LineState::NoPermission, EACCES, "/dev/ttyUSB0", "uucp"};
    const QString tip = LineStateToolTip(event);
    EXPECT_TRUE(tip.contains("/dev/ttyUSB0")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("sudo usermod -aG uucp $USER")) << tip.toStdString();
    // With no group in the event, the suggested command uses dialout.
    event.group.clear();
    EXPECT_TRUE(LineStateToolTip(event).contains("sudo usermod -aG dialout $USER"));
}

TEST(LineState, AVanishedDeviceStaysDisconnectedWhileItIsMissing)
{
    // The first argument is the state shown before, the second the new one. Lost followed by
    // NotFound keeps showing Lost, while Busy or Connected replace it. NotFound after Connected
    // shows as NotFound.
    EXPECT_EQ(ShownLineState(LineState::Lost, LineState::NotFound), LineState::Lost);
    EXPECT_EQ(ShownLineState(LineState::Lost, LineState::Busy), LineState::Busy);
    EXPECT_EQ(ShownLineState(LineState::Lost, LineState::Connected), LineState::Connected);
    EXPECT_EQ(ShownLineState(LineState::Connected, LineState::NotFound), LineState::NotFound);
}

TEST(LineState, OnlyWhatMayChangeIsTriedAgain)
{
    EXPECT_TRUE(RetriesOpening(LineState::NotFound));
    EXPECT_TRUE(RetriesOpening(LineState::Busy));
    EXPECT_TRUE(RetriesOpening(LineState::Lost));
    EXPECT_TRUE(RetriesOpening(LineState::NoPermission));
    // Of the six states, NotSerial and Connected alone are not retried.
    EXPECT_FALSE(RetriesOpening(LineState::NotSerial));
    EXPECT_FALSE(RetriesOpening(LineState::Connected));
}
