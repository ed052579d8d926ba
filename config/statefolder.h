#pragma once

// Where the program keeps what a run leaves for the next that is no
// setting (the chart window's size, the topic last announced to Home
// Assistant): the desktop's state folder, apart from the settings file.

#include <QString>

namespace varnix {

// $XDG_STATE_HOME/Varnix, else ~/.local/state/Varnix (a relative
// XDG_STATE_HOME is ignored, as the XDG rules say); empty without a home.
QString StateFolderOf(const QString &xdgStateHome, const QString &home);
// The same for this process's environment.
QString StateFolder();

} // namespace varnix
