#include "app/displaytext.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>

namespace {

// QLineEdit keeps this many pixels free on each side of its text.
constexpr int LineEditMargin = 2;

// The width QLineEdit gives its text, as it works it out when painting.
int TextAreaWidth(const QLineEdit *display)
{
    QStyleOptionFrame option;
    option.initFrom(display);
    option.rect = display->rect();
    option.lineWidth = display->hasFrame() ? display->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, display) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = display->style()->subElementRect(QStyle::SE_LineEditContents, &option, display);
    return contents.marginsRemoved(display->textMargins()).width() - 2 * LineEditMargin;
}

// QLineEdit scrolls its text unless this much room is free for it.
bool Fits(QFont font, int pixelSize, const QString &text, int width)
{
    font.setPixelSize(pixelSize);
    const QFontMetricsF metrics(font);
    const qreal bearings = std::max<qreal>(0, -metrics.minLeftBearing()) + std::max<qreal>(0, -metrics.minRightBearing());
    return std::round(metrics.horizontalAdvance(text)) + 1 + std::ceil(bearings) <= width;
}

} // namespace

int FittingPixelSize(const QFont &font, const QString &text, int width)
{
    const int largest = font.pixelSize();
    if (Fits(font, largest, text, width))
        return largest;
    // The advance grows about in proportion to the size: start from that
    // guess and correct it by single pixels.
    const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
    int size = std::clamp(static_cast<int>(largest * width / std::max<qreal>(advance, 1)), 1, largest - 1);
    while (size > 1 && !Fits(font, size, text, width))
        --size;
    while (size + 1 < largest && Fits(font, size + 1, text, width))
        ++size;
    return size;
}

void ShowDisplayText(QLineEdit *display, const QString &text)
{
    QFont font = display->font();
    font.setPixelSize(DisplayPixelSize);
    const int size = FittingPixelSize(font, text, TextAreaWidth(display));
    if (display->font().pixelSize() != size) {
        font.setPixelSize(size);
        display->setFont(font);
    }
    display->setText(text);
    display->setCursorPosition(0);
}
