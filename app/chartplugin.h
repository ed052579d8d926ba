#pragma once

// The chart comes from its plugin, loaded when it is first needed.

#include "app/chartcanvas.h"

#include <memory>

inline constexpr const char *ChartPluginName = "varnix_chart_plugin.so";

// Looks beside the executable, then in the folders this program was built
// with. Throws varnix::PluginError naming the places tried when none loads.
std::unique_ptr<TChartCanvas> CreateChartCanvas(QWidget *parent, int legendPixelSize);
