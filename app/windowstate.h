#pragma once

// Where the monitor keeps what it remembers of its windows between runs: the
// desktop's state folder, apart from Varnix.ini, which is the board's file.

#include <QString>

// The folder for this program's state: $XDG_STATE_HOME/varnix where that is
// an absolute path, else ~/.local/state/varnix.
QString StateFolder(const QString &xdgStateHome, const QString &home);

// The file that holds the chart window's size and place, in this session's
// state folder.
QString ChartWindowStateFile();
