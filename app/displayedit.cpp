#include "app/displayedit.h"

#include <QPainter>

TDisplayEdit::TDisplayEdit(const QString &text, QWidget *parent)
    : QLineEdit(text, parent)
{
    setFrame(false);
    // The border's pixel is kept out of the text's room.
    setTextMargins(1, 1, 1, 1);
    setReadOnly(true);
}

void TDisplayEdit::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
