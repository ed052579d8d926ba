#pragma once

// Where the monitor keeps what it remembers of its windows between runs: the
// desktop's state folder, apart from Varnix.ini, which is the board's file.

#include <QString>

// The file that holds the chart window's size and place, in this session's
// state folder; empty where there is no home to keep it in.
QString ChartWindowStateFile();
