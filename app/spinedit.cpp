#include "app/spinedit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QWheelEvent>

#include <algorithm>

TSpinEdit::TSpinEdit(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    // Selecting and copying stay possible; typing, cutting and pasting do not.
    lineEdit()->setReadOnly(true);
    setAccelerated(false);
    SetText(QStringLiteral("3"));
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::TextChanged);
}

void TSpinEdit::SetText(const QString &text)
{
    lineEdit()->setText(text);
}

int TSpinEdit::Value() const
{
    bool ok = false;
    const int value = text().toInt(&ok);
    return ok ? value : MinValue;
}

void TSpinEdit::stepBy(int steps)
{
    // One step at a time, whatever asked for more; the sum is taken wide so
    // that a loaded value at the integer limits cannot overflow.
    const long long step = (steps > 0) - (steps < 0);
    SetText(QString::number(std::clamp<long long>(Value() + step, MinValue, MaxValue)));
}

QValidator::State TSpinEdit::validate(QString &, int &) const
{
    return QValidator::Acceptable;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const
{
    return StepUpEnabled | StepDownEnabled;
}

void TSpinEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepBy(1);
        event->accept();
        return;
    case Qt::Key_Down:
        stepBy(-1);
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        event->ignore();
        return;
    default:
        break;
    }
    const bool editing = event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)
        || event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace
        || (!event->text().isEmpty() && event->text().at(0).isPrint());
    if (editing) {
        QApplication::beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEdit::wheelEvent(QWheelEvent *event)
{
    wheelDelta_ += event->angleDelta().y();
    if (wheelDelta_ >= 120 || wheelDelta_ <= -120) {
        stepBy(wheelDelta_ > 0 ? 1 : -1);
        wheelDelta_ %= 120;
    }
    event->accept();
}

// The line edit's own menu (copy, select all), without the spin box's
// "Step up" and "Step down".
void TSpinEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = lineEdit()->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void TSpinEdit::focusOutEvent(QFocusEvent *event)
{
    stepBy(0);
    QAbstractSpinBox::focusOutEvent(event);
}
