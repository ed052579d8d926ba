/*
 * Tests PortDevice against a file whose [portas] section maps com2 to /dev/ttyUSB0 and leaves COM3
 * empty. Mapped names match regardless of case. Other COMn names and empty values fall back to
 * /dev/ttyS followed by n minus 1. A device path passes through, and a missing file uses the
 * fallback.
 */
#include "config/portmap.h"

#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using varnix::PortDevice;

TEST(PortDevice, MapsPortNamesToDevices)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Varnix.ini");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The lowercase key and the blanks around "=" check that both are tolerated.
    file.write("[portas]\r\ncom2 = /dev/ttyUSB0\r\nCOM3=\r\n");
    file.close();

    const struct {
        const char *name;
        const char *device;
    } cases[] = {
        {"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyUSB0"}, {"COM3", "/dev/ttyS2"},
        {"COM5", "/dev/ttyS4"}, {"/dev/ttyACM0", "/dev/ttyACM0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortDevice(path, c.name), c.device);
    }
    EXPECT_EQ(PortDevice(dir.filePath("absent.ini"), "COM2"), "/dev/ttyS1");
}
