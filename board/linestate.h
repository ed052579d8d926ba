#pragma once

// What happens to the board's line, as the link reports it, and the words the
// window shows for it.

#include <QMetaType>
#include <QString>

namespace varnix {

enum class LineState {
    Connected,    // the device is open
    NotFound,     // no such device
    NoPermission, // the user may not open it
    Busy,         // another program holds it
    NotSerial,    // it exists but takes no terminal settings: never read or written
    Lost,         // it was open and vanished
};

struct LineEvent {
    LineState state = LineState::NotFound;
    // The operating system's error code, 0 where there is none.
    int error = 0;
    // The device path as configured.
    QString device;
    // The group that owns the device, for NoPermission; empty when unknown.
    QString group;
};

// The state an open() failure with this error code means.
LineState OpenFailureState(int error);

QString LineStateText(LineState state);
// The panel's tooltip: for NoPermission the group and the command that adds
// the user to it, otherwise the device path.
QString LineStateToolTip(const LineEvent &event);

// A device that vanished stays "Desconectada" while it is still missing; any
// other outcome of trying it again is shown as it is.
LineState ShownLineState(LineState shown, LineState next);

// Whether opening is worth trying again later: the device may come back, be
// released or be granted.
bool RetriesOpening(LineState state);

} // namespace varnix

Q_DECLARE_METATYPE(varnix::LineEvent)
