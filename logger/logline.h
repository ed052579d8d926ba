#pragma once

// The logger's messages on the standard error, one line each: the local time
// first, or, when the journal reads the stream, the priority as "<3>", "<4>"
// or "<6>" (the sd-daemon convention), which the journal takes off and keeps.

#include <QDateTime>
#include <QString>

namespace varnix {

enum class Priority { Error = 3, Warning = 4, Info = 6 };

// The line with its line end; line ends inside the text become spaces, and
// other control characters (a title's escape sequence, say) their visible
// symbols, as a recording's cell shows them, so that no text colours or
// moves the terminal that reads the line.
QByteArray LogLine(Priority priority, const QString &text, bool journal, const QDateTime &now);

} // namespace varnix
