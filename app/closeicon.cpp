/*
 * Draws a red cross, two antialiased round-capped strokes between opposite corners of the middle 8
 * pixels, on a transparent 16-pixel pixmap.
 */
#include "app/closeicon.h"

#include <QPainter>
#include <QPixmap>

QIcon CloseIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(176, 32, 32), 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 4), QPointF(12, 12));
    painter.drawLine(QPointF(12, 4), QPointF(4, 12));
    painter.end();
    return QIcon(pixmap);
}
