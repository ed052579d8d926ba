#pragma once

// Answers every message box that opens while it lives, as a user would: OK
// where that is the only answer, otherwise `answer` ("Sim" or "Não"), and
// keeps what each one showed.

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <vector>

class MessageBoxCatcher : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
    };

    explicit MessageBoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Yes);

    std::vector<Box> boxes;
    QMessageBox::StandardButton answer;

private:
    QTimer timer_;
};
