#include "app/chartwindow.h"

#include "app/chartpage.h"
#include "app/windowstate.h"

#include <QDir>
#include <QFileInfo>
#include <QAction>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// Room for eight time labels and every row of "Estatísticas" at first.
constexpr int FirstWidth = 900;
constexpr int FirstHeight = 600;
const QString GeometryKey = QStringLiteral("Janela/Geometria");

} // namespace

TChartWindow::TChartWindow(const TChartPage &source)
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("JanelaGrafico"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Closing the main window ends the program with this one open.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Gráfico — Varnix"));
    setAccessibleName(QStringLiteral("Gráfico em janela"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    chart_ = new TChartPage(source.Live(), this, TChartPage::Role::Window);
    layout->addWidget(chart_);
    chart_->EnsureChart();
    chart_->Mirror(source);
    auto *fullScreen = new QAction(QStringLiteral("Tela cheia"), this);
    fullScreen->setShortcut(Qt::Key_F11);
    addAction(fullScreen);
    connect(fullScreen, &QAction::triggered, this, &TChartWindow::ToggleFullScreen);
    resize(FirstWidth, FirstHeight);
    RestoreState();
}

// Closed, or with the main window at the program's end.
TChartWindow::~TChartWindow()
{
    SaveState();
}

void TChartWindow::ToggleFullScreen()
{
    setWindowState(windowState() ^ Qt::WindowFullScreen);
}

void TChartWindow::RestoreState()
{
    const QSettings state(ChartWindowStateFile(), QSettings::IniFormat);
    restoreGeometry(state.value(GeometryKey).toByteArray());
}

// Losing what the window remembers is no error worth a box: it opens at
// its first size next time.
void TChartWindow::SaveState() const
{
    const QString file = ChartWindowStateFile();
    if (file.isEmpty())
        return;
    QDir().mkpath(QFileInfo(file).path());
    QSettings state(file, QSettings::IniFormat);
    state.setValue(GeometryKey, saveGeometry());
}
