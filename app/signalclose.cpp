#include "app/signalclose.h"

#include <QCoreApplication>
#include <QWidget>

TSignalClose::TSignalClose(QWidget &window)
{
    connect(&signals_, &varnix::TStopSignals::StopRequested, &window, [&window] {
        window.close();
        // Also ends a message box's loop that the window may be waiting in.
        QCoreApplication::quit();
    });
}
