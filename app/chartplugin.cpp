#include "app/chartplugin.h"

#include "plugin/pluginloader.h"
#include "plugin/pluginpath.h"

#include <QCoreApplication>

std::unique_ptr<TChartCanvas> CreateChartCanvas(QWidget *parent, int legendPixelSize)
{
    void *create = varnix::LoadPluginSymbol(
        varnix::PluginCandidates(ChartPluginName, QCoreApplication::applicationDirPath().toStdString(),
                                 VARNIX_PLUGIN_BUILD_DIR, VARNIX_PLUGIN_INSTALL_DIR),
        CreateChartCanvasSymbol, "Módulo do gráfico não encontrado:");
    return std::unique_ptr<TChartCanvas>(reinterpret_cast<CreateChartCanvasFunction>(create)(parent, legendPixelSize));
}
