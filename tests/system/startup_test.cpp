// What the first window does not show stays out of the process: the chart's
// library comes in with the page "Gráfico", the MQTT client's not at all
// while nothing is published, and no font but the one the window draws with.

#include "tests/system/systemtest.h"

#include <QFile>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace {

using StartUp = SystemTest;

QString MappedFiles(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
}

// The font files mapped, one line each.
QStringList MappedFonts(const QString &maps)
{
    QStringList fonts;
    for (const QString &line : maps.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QLatin1String("/usr/share/fonts/"));
        if (at >= 0 && !fonts.contains(line.mid(at)))
            fonts << line.mid(at);
    }
    return fonts;
}

TEST_F(StartUp, TheFirstWindowLoadsItsFontAloneTheChartWithItsPageAndTheNetworkLibrariesNotAtAll)
{
    ASSERT_NO_FATAL_FAILURE(StartOn({"--fixed", "512"}));
    const auto mapped = [&](const char *library) { return MappedFiles(monitor->Pid()).contains(library); };
    ASSERT_TRUE(mapped("libQt6Widgets")) << "the maps of the program cannot be read";
    EXPECT_FALSE(mapped("libQt6Charts"));
    EXPECT_FALSE(mapped("libQt6Svg"));
    EXPECT_FALSE(mapped("varnix_chart_plugin"));
    EXPECT_FALSE(mapped("libmosquitto"));
    EXPECT_FALSE(mapped("libmicrohttpd"));
    EXPECT_FALSE(mapped("libgnutls"));
    EXPECT_FALSE(mapped("varnix_web_plugin"));
    // Every text of the first window is in the form's families ("MS Sans
    // Serif", "Arial", or Liberation Sans in their place); a file of any
    // other, such as the desktop's default font, is a font loaded for nothing.
    const QStringList fonts = MappedFonts(MappedFiles(monitor->Pid()));
    EXPECT_FALSE(fonts.isEmpty());
    QStringList others;
    for (const QString &font : fonts)
        if (!font.contains(QRegularExpression(QStringLiteral("liberationsans-|/arial|sserif"),
                                              QRegularExpression::CaseInsensitiveOption)))
            others << font;
    EXPECT_TRUE(others.isEmpty()) << others.join(QLatin1Char(' ')).toStdString();

    monitor->NextPage();
    monitor->NextPage();
    EXPECT_TRUE(WaitFor([&] { return mapped("libQt6Charts"); }, 5s)) << "the page \"Gráfico\" did not load its chart";
    EXPECT_FALSE(mapped("libmosquitto"));
    EXPECT_FALSE(mapped("libmicrohttpd"));
    ExpectClosesWithAltF4();
}

} // namespace
