#pragma once

// Opens the link's device again, quietly, after it vanished or when it was
// missing, busy or forbidden: one try a second on the user-interface thread,
// until the device opens or Stop() is called. Nothing runs while the link is
// connected.

#include "board/linestate.h"

#include <QObject>
#include <QTimer>

class TSerialPortNG;

class TLinkReconnect : public QObject {
    Q_OBJECT
public:
    TLinkReconnect(TSerialPortNG &link, QObject *parent = nullptr);

    // No further tries, whatever the link reports later.
    void Stop();
    bool Waiting() const { return retry_.isActive(); }

private:
    void LineChanged(const varnix::LineEvent &event);

    TSerialPortNG &link_;
    QTimer retry_;
    bool stopped_ = false;
};
