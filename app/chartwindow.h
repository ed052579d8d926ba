#pragma once

// The chart of the page "Gráfico" in a top-level window of its own: the same
// readings, zoom controls and "Estatísticas", with a zoom of its own, laid
// out to use whatever room the window has. F11 makes it full screen. Its size
// and place are remembered in the desktop's state folder (app/windowstate.h).

#include <QWidget>

class TChartPage;

class TChartWindow : public QWidget {
    Q_OBJECT
public:
    // Shows what `source` shows; `source` outlives the window or deletes it.
    explicit TChartWindow(const TChartPage &source);
    ~TChartWindow() override;

    TChartPage &Chart() const { return *chart_; }
    // Toggles full screen, as F11 does.
    void ToggleFullScreen();

private:
    void RestoreState();
    void SaveState() const;

    TChartPage *chart_;
};
