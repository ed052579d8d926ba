#pragma once

// Closes the window when the program is asked to stop by a signal, as its
// close button does: the closing command is sent and the port closed.

#include "core/stopsignals.h"

class QWidget;

class TSignalClose : public QObject {
    Q_OBJECT
public:
    explicit TSignalClose(QWidget &window);

private:
    varnix::TStopSignals signals_;
};
