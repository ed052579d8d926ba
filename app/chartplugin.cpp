/*
 * Loads the chart plugin, searching from the executable's folder, and calls its exported creation
 * function to build a chart canvas.
 */
#include "app/chartplugin.h"

#include "plugin/programplugin.h"

#include <QCoreApplication>

std::unique_ptr<TChartCanvas> CreateChartCanvas(QWidget *parent, int legendPixelSize)
{
    void *create = varnix::LoadProgramPlugin(ChartPluginName, CreateChartCanvasSymbol, "Módulo do gráfico não encontrado:",
                                             QCoreApplication::applicationDirPath().toStdString());
    // The loaded symbol is cast to the creation function's type; the caller then owns the canvas
    // it returns.
    return std::unique_ptr<TChartCanvas>(reinterpret_cast<CreateChartCanvasFunction>(create)(parent, legendPixelSize));
}
