/*
 * Builds a fake root in a temporary folder with device files, links under dev/serial/by-id and
 * sysfs type files. It then checks which paths varnix::SerialDevices lists for that root and in
 * what order; an empty root gives an empty list.
 */
#include "board/devicelist.h"

#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void Touch(const QString &path, const QByteArray &contents = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

TEST(SerialDevices, StableNamesFirstThenAdaptersThenOnBoardPortsThatExist)
{
    QTemporaryDir root;
    const QString r = root.path();
    for (const char *name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "tty0", "null"})
        Touch(r + "/dev/" + name);
    QDir().mkpath(r + "/dev/serial/by-id");
    ASSERT_TRUE(QFile::link("../../ttyUSB2", r + "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"));
    ASSERT_TRUE(QFile::link("../../ttyACM0", r + "/dev/serial/by-id/usb-Arduino_Uno_75-if00"));
    // ttyS0 with type 0 and ttyS2 with no type file are left out, and ttyS1 with type 4 is listed;
    // tty0 and null are never listed.
    Touch(r + "/sys/class/tty/ttyS0/type", "0\n");
    Touch(r + "/sys/class/tty/ttyS1/type", "4\n");

    // The USB adapters sort by number, ttyUSB2 before ttyUSB10, and the two linked devices still
    // appear under their own names as well.
    const QStringList expected = {
        r + "/dev/serial/by-id/usb-Arduino_Uno_75-if00",
        r + "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0",
        r + "/dev/ttyUSB2",
        r + "/dev/ttyUSB10",
        r + "/dev/ttyACM0",
        r + "/dev/ttyS1",
    };
    EXPECT_EQ(varnix::SerialDevices(r), expected);
}

TEST(SerialDevices, NothingPresentIsAnEmptyList)
{
    QTemporaryDir root;
    EXPECT_EQ(varnix::SerialDevices(root.path()), QStringList());
}
