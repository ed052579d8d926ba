#include "tests/app/windowfixture.h"

#include "app/configurationpage.h"
#include "app/displaytext.h"
#include "tests/support/qtprint.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <optional>

namespace {

// Columns of the display's lime-green text in an image.
std::optional<std::pair<int, int>> GreenColumns(const QImage &image)
{
    int first = image.width(), last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > 128 && c.red() < 100 && c.blue() < 100) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    if (last < 0)
        return std::nullopt;
    return std::pair{first, last};
}

// The text drawn whole, with room to spare, in the display's font.
int WholeTextWidth(const QString &text, const QFont &font)
{
    QImage image(1600, 120, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(QColor(0, 255, 0));
        painter.drawText(20, 90, text);
    }
    const auto columns = GreenColumns(image);
    return columns ? columns->second - columns->first : -1;
}

// Long readings are shown whole: their sign and first digits are not
// scrolled out of view, and a text that does not fit is drawn smaller.
TEST_F(WindowTest, EveryReadingIsShownWholeWithinItsDisplay)
{
    WriteSettings();
    Start();
    const struct {
        const char *ratio;
        const char *unit;
        QByteArray frame;
        int channel;
        const char *text;
        bool fullSize;
    } cases[] = {
        {"1", "V", QByteArray("\xff\x03", 2), 1, "4,995 V", true},
        {"-0,001", "mV", QByteArray("\xff\x03", 2), 1, "-4.995,117 mV", false},
        {"1E-20", "V", QByteArray("\xff\x03", 2), 1, "4,9951171875E20 V", false},
        {"0,00001", "mm", QByteArray("\xff\x03", 2), 1, "499.511,719 mm", false},
        {"-0,001", "mV", QByteArray("\xff\x13", 2), 2, "-4.995,117 mV", false},
        {"0,00001", "mm", QByteArray("\xff\x13", 2), 2, "499.511,719 mm", false},
        {"1", "V", QByteArray("\xff\x13", 2), 2, "4,995 V", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        form->Core.Settings().SetRatio(c.channel, c.ratio);
        form->Core.Settings().SetUnit(c.channel, c.unit);
        board.Send(c.frame);
        ASSERT_TRUE(WaitFor([&] { return DisplayText(c.channel) == c.text; })) << DisplayText(c.channel).toStdString();

        QLineEdit *display = form->Displays[c.channel - 1];
        EXPECT_EQ(display->font().pixelSize() == DisplayPixelSize, c.fullSize) << display->font().pixelSize();
        EXPECT_GE(display->font().pixelSize(), 20);
        const QImage shown = display->grab().toImage();
        const auto columns = GreenColumns(shown);
        ASSERT_TRUE(columns.has_value());
        // Inside the border, and as wide as the whole text drawn freely.
        EXPECT_GE(columns->first, 1);
        EXPECT_LE(columns->second, shown.width() - 2);
        EXPECT_NEAR(columns->second - columns->first, WholeTextWidth(c.text, display->font()), 2);
    }
}

} // namespace
