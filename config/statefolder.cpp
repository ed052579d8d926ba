/*
 * Picks the state folder from two plain strings, so StateFolder passes in the environment and
 * other callers can pass in anything.
 */
#include "config/statefolder.h"

#include <QDir>

namespace varnix {

QString StateFolderOf(const QString &xdgStateHome, const QString &home)
{
    // With XDG_STATE_HOME "state" and HOME "/home/u" the result is /home/u/.local/state/Varnix.
    if (xdgStateHome.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(xdgStateHome + QStringLiteral("/Varnix"));
    if (home.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(home + QStringLiteral("/.local/state/Varnix"));
    return {};
}

QString StateFolder()
{
    return StateFolderOf(qEnvironmentVariable("XDG_STATE_HOME"), qEnvironmentVariable("HOME"));
}

} // namespace varnix
