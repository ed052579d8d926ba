// What the first window does not show stays out of the process: the chart's
// library comes in with the page "Gráfico", the MQTT client's not at all
// while nothing is published.

#include "tests/system/systemtest.h"

#include <QFile>

using namespace std::chrono_literals;

namespace {

using StartUp = SystemTest;

QString MappedFiles(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
}

TEST_F(StartUp, TheChartLibraryLoadsWithItsPageAndTheMqttLibraryNotAtAll)
{
    ASSERT_NO_FATAL_FAILURE(StartOn({"--fixed", "512"}));
    const auto mapped = [&](const char *library) { return MappedFiles(monitor->Pid()).contains(library); };
    ASSERT_TRUE(mapped("libQt6Widgets")) << "the maps of the program cannot be read";
    EXPECT_FALSE(mapped("libQt6Charts"));
    EXPECT_FALSE(mapped("varnix_chart_plugin"));
    EXPECT_FALSE(mapped("libmosquitto"));

    monitor->NextPage();
    monitor->NextPage();
    EXPECT_TRUE(WaitFor([&] { return mapped("libQt6Charts"); }, 5s)) << "the page \"Gráfico\" did not load its chart";
    EXPECT_FALSE(mapped("libmosquitto"));
    ExpectClosesWithAltF4();
}

} // namespace
