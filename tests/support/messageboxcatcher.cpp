/*
 * A 10 ms timer checks the active modal widget and, when it is a visible message box, records its
 * title, text, icon and sorted button labels, then closes it.
 */
#include "tests/support/messageboxcatcher.h"

#include <QAbstractButton>
#include <QApplication>

MessageBoxCatcher::MessageBoxCatcher(QMessageBox::StandardButton answer)
    : answer(answer)
{
    connect(&timer_, &QTimer::timeout, this, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        QStringList buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        buttons.sort();
        boxes.push_back({box->windowTitle(), box->text(), box->icon(), buttons});
        // Ok is pressed whenever the box has one; otherwise answer is pressed, and with neither
        // the box ends as Cancel.
        QAbstractButton *press = box->button(QMessageBox::Ok);
        if (press == nullptr)
            press = box->button(this->answer);
        if (press != nullptr)
            press->click();
        else
            box->done(QMessageBox::Cancel);
    });
    timer_.start(10);
}
