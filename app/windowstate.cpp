/*
 * Puts the chart window's state file in the state folder, or returns an empty path when there is
 * no folder, so that callers can skip saving.
 */
#include "app/windowstate.h"

#include "config/statefolder.h"

QString ChartWindowStateFile()
{
    const QString folder = varnix::StateFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/janela-grafico.ini");
}
