#include "app/windowstate.h"

#include <QDir>

QString StateFolder(const QString &xdgStateHome, const QString &home)
{
    // The desktop's rules take a relative path for unset.
    const QString base = QDir::isAbsolutePath(xdgStateHome) ? xdgStateHome : home + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/varnix"));
}

QString ChartWindowStateFile()
{
    return StateFolder(qEnvironmentVariable("XDG_STATE_HOME"), QDir::homePath())
           + QStringLiteral("/janela-grafico.ini");
}
