/*
 * Builds the main window and connects it both ways to the acquisition core it owns. The
 * constructor creates the five tabs, the readings page and the alarm view. It ties the core's
 * signals to the displays, title labels, status bar and chart, and ties page signals to the core's
 * setters, all before FormCreate starts the core. Every user action runs through Guard, which
 * turns a std::exception into an error box. The chart and settings pages wire their buttons only
 * once their controls exist, and closing the window closes the core.
 */
#include "app/formprincipal.h"

#include "app/alarmspage.h"
#include "app/alarmview.h"
#include "app/chartpage.h"
#include "app/picturefile.h"
#include "app/closeicon.h"
#include "app/configurationpage.h"
#include "app/displayedit.h"
#include "app/displaytext.h"
#include "app/devicedialog.h"
#include "app/errorbox.h"
#include "core/localenumberformat.h"
#include "app/networkpage.h"
#include "app/windowfonts.h"
#include "board/devicelist.h"
#include "board/serialportng.h"
#include "config/configuration.h"
#include "config/savecheck.h"
#include "config/recordingsettings.h"
#include "core/alarmwatch.h"
#include "core/readingpublisher.h"
#include "core/recordingcontrol.h"
#include "core/webservice.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>

namespace {

// Long enough to be read; the page "Rede" keeps the state after it.
constexpr int UnprotectedNoticeMs = 20000;

} // namespace

TFormPrincipal::TFormPrincipal(const QString &configurationPath, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint)
    , Core(configurationPath, LocaleNumberFormat(QLocale()))
{
    setObjectName(QStringLiteral("FormPrincipal"));
    setWindowTitle(QStringLiteral("Monitor Varnix-S"));
    setFont(WindowFont(11));
    setFixedSize(543, 368);
    move(223, 144);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(0, 0, 543, 368);
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet3 = new TConfigurationPage(Core, PageControl1);
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    ChartPage = new TChartPage(Core.History(), PageControl1);
    // Tab indices follow this order: 0 readings, 1 settings, 2 chart, 3 network, 4 alarms; the
    // currentChanged handler relies on 0 and 2.
    PageControl1->addTab(TabSheet1, QStringLiteral("Leitores"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Configurações"));
    PageControl1->addTab(ChartPage, QStringLiteral("Gráfico"));
    NetworkPage = new TNetworkPage(Core, PageControl1);
    PageControl1->addTab(NetworkPage, QStringLiteral("Rede"));
    AlarmsPage = new TAlarmsPage(Core, PageControl1);
    PageControl1->addTab(AlarmsPage, QStringLiteral("Alarmes"));
    BuildReadingsPage();
    // Comes after BuildReadingsPage, which creates the displays, title labels and alarm count
    // panel handed to it.
    AlarmView = new TAlarmView(Core, Displays, TitleLabels, AlarmCountPanel, *AlarmsPage, this);

    connect(&Core, &varnix::TAcquisition::ReadingShown, this, &TFormPrincipal::SerialPortNG1RxClusterEvent);
    connect(&Core, &varnix::TAcquisition::HistoryChanged, this, [this] {
        // An emptied history rebuilds the chart; any other change adds the latest reading.
        if (Core.History().Size() == 0)
            ChartPage->Rebuild();
        else
            ChartPage->ReadingRecorded();
    });
    connect(&Core, &varnix::TAcquisition::ShownTitlesChanged, this, &TFormPrincipal::ShowTitles);
    connect(&Core, &varnix::TAcquisition::LineShown, this, &TFormPrincipal::ShowLineState);
    connect(NetworkPage, &TNetworkPage::SettingsEdited, this,
            [this] { Guard([this] { Core.SetMqtt(NetworkPage->Settings()); }); });
    connect(NetworkPage, &TNetworkPage::WebEdited, this, [this] { Guard([this] { Core.SetWeb(NetworkPage->Web()); }); });
    connect(&Core.Web(), &varnix::TWebService::Unprotected, this,
            [this](const QString &message) { StatusBar1->showMessage(message, UnprotectedNoticeMs); });
    connect(&Core.Web(), &varnix::TWebService::CertificateWarning, this,
            [this](const QString &message) { StatusBar1->showMessage(message, UnprotectedNoticeMs); });
    connect(AlarmsPage, &TAlarmsPage::SoundToggled, this, [this](bool on) {
        // Starts from the alarm settings in force and changes only the sound flag.
        varnix::AlarmSettings settings = Core.Alarms().Settings();
        settings.sound = on;
        Core.SetAlarms(settings);
    });
    connect(AlarmsPage, &TAlarmsPage::AcknowledgeAllClicked, &Core.Alarms(), &varnix::TAlarmWatch::AcknowledgeAll);
    connect(&Core, &varnix::TAcquisition::SettingsLoaded, AlarmsPage, &TAlarmsPage::ShowSettings);
    // Queued: the box is modal, and opened inside a reading's delivery it
    // would hold up that reading's display.
    connect(&Core, &varnix::TAcquisition::AlarmFileFailed, this, &TFormPrincipal::AlarmFileFailed,
            Qt::QueuedConnection);

    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        // Only the readings and chart tabs do work on becoming current.
        if (index == 0)
            Guard([this] { TabSheet1Show(); });
        else if (index == 2)
            Guard([this] { ChartPageShow(); });
    });
    connect(&Core.Settings(), &varnix::TBoardSettings::BoardTitleChanged, ChartPage, &TChartPage::SetTitle);
    // The chart's statistics follow each channel's present precision and unit.
    const auto showChannelFormats = [this] {
        std::array<int, 5> precisions;
        std::array<QString, 5> units;
        // Channels run from 1 to 5, the arrays from 0 to 4.
        for (int c = 1; c <= 5; ++c) {
            precisions[std::size_t(c - 1)] = Core.Settings().Fields(c).precision;
            units[std::size_t(c - 1)] = Core.Settings().Unit(c);
        }
        ChartPage->SetChannelFormats(precisions, units);
    };
    connect(&Core.Settings(), &varnix::TBoardSettings::Changed, this, showChannelFormats);
    // The chart and configuration pages build their controls when first shown.
    connect(ChartPage, &TChartPage::ControlsBuilt, this, &TFormPrincipal::WireChartControls);
    connect(ChartPage, &TChartPage::ImageExportRequested, this,
            [this](TChartPage *chart) { Guard([this, chart] { ExportImageClick(chart); }); });
    connect(TabSheet3, &TConfigurationPage::ControlsBuilt, this, [this] {
        // Runs once the lazy page has built its controls, since before that the buttons do not
        // exist.
        OnClick(TabSheet3->BitBtn1, &TFormPrincipal::BitBtn1Click);
        OnClick(TabSheet3->BitBtn7, &TFormPrincipal::BitBtn7Click);
        OnClick(TabSheet3->DevicesButton, &TFormPrincipal::DevicesClick);
    });

    BuildRecording();

    // All connections exist before the core starts, so whatever Start emits already reaches the
    // window.
    Guard([this] { FormCreate(); });
    // Called once by hand; afterwards only Changed and BoardTitleChanged update the chart.
    showChannelFormats();
    ChartPage->SetTitle(Core.Settings().BoardTitle());
}

// The core, a member, goes before the pages, which are child widgets: its
// destruction waits for the closing "F" and stops its link's worker first,
// and the queued clusters still pending die with it.
TFormPrincipal::~TFormPrincipal() = default;

void TFormPrincipal::WireChartControls()
{
    OnClick(ChartPage->ExportButton, &TFormPrincipal::ExportCsvClick);
    OnClick(ChartPage->ClearButton, &TFormPrincipal::ClearClick);
    connect(ChartPage->AutoReading, &QCheckBox::toggled, this, [this](bool on) { Guard([this, on] { AutoReadingToggled(on); }); });
    // The spin box counts seconds and the core milliseconds: 5 becomes 5000.
    connect(ChartPage->IntervalSeconds, &QSpinBox::valueChanged, this,
            [this](int seconds) { Core.SetAutoReadingInterval(seconds * 1000); });
    WireRecordingControls();
    OnClick(ChartPage->LiveButton, &TFormPrincipal::LiveClick);
    OnClick(ChartPage->CancelButton, &TFormPrincipal::CancelJobClick);
}

void TFormPrincipal::BuildReadingsPage()
{
    // Controls on this page default to WindowFont(16); the labels and the status bar go back to
    // 11.
    TabSheet1->setFont(WindowFont(16));

    // Colours through palettes rather than style sheets, which cost the
    // window a noticeable part of its start-up.
    auto *panel = new QFrame(TabSheet1);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(22, 16, 493, 225);
    QPalette panelColours = panel->palette();
    panelColours.setColor(QPalette::Window, QColor(192, 220, 192));
    panel->setPalette(panelColours);
    panel->setAutoFillBackground(true);
    panel->setObjectName(QStringLiteral("Panel1"));
    Panel1 = panel;

    const QFont displayFont = DisplayFont(DisplayPixelSize);
    QPalette displayColours;
    displayColours.setColor(QPalette::Base, Qt::black);
    displayColours.setColor(QPalette::Text, QColor(0, 255, 0));
    // Two columns of displays, at x 16 and 256, in three rows 72 pixels apart; the left ones are
    // 233 wide and the right ones 225.
    const QPoint displayAt[5] = {{16, 8}, {256, 8}, {16, 80}, {256, 80}, {16, 152}};
    const TProgramFontScope formFont(font());
    for (int i = 0; i < 5; ++i) {
        const QString channel = QStringLiteral("Canal %1").arg(i + 1);
        auto *display = new TDisplayEdit(QStringLiteral("0,000"), Panel1);
        display->setObjectName(QStringLiteral("MaskEdit%1").arg(i + 1));
        display->setGeometry(QRect(displayAt[i], QSize(displayAt[i].x() == 16 ? 233 : 225, 51)));
        display->setFont(displayFont);
        display->setPalette(displayColours);
        display->setAccessibleName(channel);
        Displays[i] = display;

        auto *label = new QLabel(channel, Panel1);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setTextFormat(Qt::PlainText);
        label->setFont(WindowFont(11));
        // Each title label sits 56 pixels below its display's top, under its 51-pixel height.
        label->move(displayAt[i] + QPoint(0, 56));
        label->adjustSize();
        TitleLabels[i] = label;
    }

    BitBtn3 = new QPushButton(CloseIcon(), QStringLiteral("&Fechar"), TabSheet1);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setGeometry(448, 267, 84, 33);
    // close goes through closeEvent, which closes the core.
    connect(BitBtn3, &QPushButton::clicked, this, &QWidget::close);

    // Object names of the five read buttons, in channel order.
    const int readButtonNumber[5] = {2, 4, 5, 6, 8};
    for (int i = 0; i < 5; ++i) {
        auto *button = new QPushButton(QStringLiteral("Lê Canal %1").arg(i + 1), TabSheet1);
        button->setObjectName(QStringLiteral("BitBtn%1").arg(readButtonNumber[i]));
        // Buttons step 88 pixels from x 0, each 81 pixels wide.
        button->setGeometry(88 * i, 272, 81, 25);
        connect(button, &QPushButton::clicked, this, [this, i] { Guard([this, i] { ReadChannel(i + 1); }); });
        ReadButtons[i] = button;
    }

    StatusBar1 = new QStatusBar(TabSheet1);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFont(WindowFont(11));
    StatusBar1->setGeometry(0, 316, 535, 24);
    StatusPanels[0] = new QLabel(QStringLiteral("Porta:"));
    StatusPanels[0]->setFixedWidth(100);
    StatusPanels[1] = new QLabel(QStringLiteral("Velocidade:"));
    for (QLabel *panel : StatusPanels)
        panel->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(StatusPanels[0]);
    // The speed panel stretches to fill the bar; permanent widgets sit at the right, the alarm
    // count before the link state.
    StatusBar1->addWidget(StatusPanels[1], 1);
    LinkStatePanel = new QLabel;
    LinkStatePanel->setTextFormat(Qt::PlainText);
    AlarmCountPanel = new QLabel;
    AlarmCountPanel->setTextFormat(Qt::PlainText);
    StatusBar1->addPermanentWidget(AlarmCountPanel);
    StatusBar1->addPermanentWidget(LinkStatePanel);

    // Displays 1 to 5, "&Fechar", then the read buttons.
    QList<QWidget *> order(Displays.begin(), Displays.end());
    order << BitBtn3;
    order.append(QList<QWidget *>(ReadButtons.begin(), ReadButtons.end()));
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TFormPrincipal::OnClick(QPushButton *button, void (TFormPrincipal::*handler)())
{
    // Wraps a member handler so that a click runs it inside Guard.
    connect(button, &QPushButton::clicked, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
}

void TFormPrincipal::ExportImageClick(TChartPage *chart)
{
    QString chosen;
    const QString path = QFileDialog::getSaveFileName(chart->window(), QStringLiteral("Exportar imagem"),
                                                      QDir::home().filePath(QStringLiteral("grafico-varnix.png")),
                                                      PictureFilters(), &chosen);
    if (!path.isEmpty())
        chart->ExportImage(WithPictureSuffix(path, chosen));
}

void TFormPrincipal::Guard(const std::function<void()> &handler)
{
    // Only std::exception is caught; its message text is taken as UTF-8.
    try {
        handler();
    } catch (const std::exception &error) {
        ShowErrorBox(this, QString::fromUtf8(error.what()));
    }
}

void TFormPrincipal::FormCreate()
{
    const QStringList problems = Core.Start();
    StatusPanels[0]->setText(QStringLiteral("Porta: ") + Core.PortText());
    // The speed shown is fixed text.
    StatusPanels[1]->setText(QStringLiteral("Velocidade: 19200 Bps"));
    // What could not start (the publisher's plugin, say) is said each on
    // its own; the rest of the session runs.
    for (const QString &problem : problems)
        Guard([&problem] { throw std::runtime_error(problem.toStdString()); });
}

void TFormPrincipal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The readings tab is current from the start, so currentChanged never fires for it on the
    // first show. This does its work once, and only if that tab is still current.
    if (!shownOnce_ && PageControl1->currentIndex() == 0) {
        shownOnce_ = true;
        Guard([this] { TabSheet1Show(); });
    }
}

void TFormPrincipal::TabSheet1Show()
{
    Core.ReloadShownTitles();
}

void TFormPrincipal::ShowTitles()
{
    for (int i = 0; i < 5; ++i) {
        // ShownTitles is indexed from 0 by display; adjustSize fits each label to its new text.
        TitleLabels[i]->setText(Core.ShownTitles()[i]);
        TitleLabels[i]->adjustSize();
    }
}

void TFormPrincipal::ReadChannel(int channel)
{
    Core.ReadChannel(channel);
}

void TFormPrincipal::BitBtn1Click()
{
    const QString missing = QStringLiteral("Arquivo de configuração não encontrado!");
    // Nothing is checked or saved when the settings file is missing.
    if (!varnix::ConfigurationFilePresent(ConfigurationPath())) {
        ShowMessage(this, missing);
        return;
    }
    const varnix::AlarmSettings alarms = AlarmsPage->Settings();
    const varnix::TBoardSettings &settings = Core.Settings();
    // A ratio that ParseRatio rejects is passed on as nullopt rather than as an exception out of
    // the save.
    varnix::CheckRatiosReadBack(settings, [this](const QString &ratio) -> std::optional<long double> {
        try {
            return varnix::ParseRatio(ratio.toStdString(), Core.Format());
        } catch (const varnix::ReadingError &) {
            return std::nullopt;
        }
    });
    if (const auto losses = varnix::TextsLostOnSave(settings);
        !losses.empty() && !AskYesNo(this, varnix::TextLossQuestion(losses)))
        return;
    // The first attempt passes false; only after the user agrees at ChangedOnDisk is the save
    // repeated with true.
    auto result = Core.Save(false, alarms);
    if (result == varnix::SaveResult::ChangedOnDisk) {
        if (!AskYesNo(this, varnix::ChangedOnDiskQuestion))
            return;
        result = Core.Save(true, alarms);
    }
    // The file can still turn out missing at saving time, though it was present at the check
    // above.
    if (result == varnix::SaveResult::FileMissing)
        ShowMessage(this, missing);
}

void TFormPrincipal::BitBtn7Click()
{
    Core.Reload();
    // Cancel reloads the core, returns to the readings tab and then reports unusable alarms.
    PageControl1->setCurrentIndex(0);
    TellUnusableAlarms();
}

void TFormPrincipal::TellUnusableAlarms()
{
    // Throws rather than showing a box; its callers run inside Guard, which shows the text.
    if (const QString text = Core.Alarms().ProblemsText(); !text.isEmpty())
        throw std::runtime_error(text.toStdString());
}

void TFormPrincipal::SerialPortNG1RxClusterEvent(const varnix::ShownReading &reading)
{
    // Displays are numbered from 1 in a reading and from 0 in the array.
    ShowDisplayText(Displays[reading.shown.display - 1], QString::fromStdString(reading.shown.text));
}

void TFormPrincipal::AlarmFileFailed(const QString &message)
{
    // Thrown inside Guard only to reuse its error box.
    Guard([&message] { throw std::runtime_error(message.toStdString()); });
}

void TFormPrincipal::ChartPageShow()
{
    ChartPage->EnsureChart();
    const auto titles = varnix::ReadChannelTitles(ConfigurationPath());
    const auto units = varnix::ReadChannelUnits(ConfigurationPath());
    // If either list could not be read, the legend keeps what it had; the chart is refreshed
    // either way.
    if (titles && units)
        ChartPage->SetLegend(*titles, *units);
    ChartPage->Refresh();
}

void TFormPrincipal::ExportCsvClick()
{
    QString local;
    const QString filters = CsvFilters(&local);
    QString chosen;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar CSV"),
                                                      QDir::home().filePath(QStringLiteral("leituras-varnix.csv")),
                                                      filters, &chosen);
    if (path.isEmpty())
        return;
    // Locale style is used only when the chosen filter is the locale one that CsvFilters reported.
    StartExport(path, chosen == local ? varnix::CsvStyle::Locale : varnix::CsvStyle::Plain);
}

void TFormPrincipal::ExportCsv(const QString &path, varnix::CsvStyle style)
{
    varnix::WriteCsvFile(path, Core.History(), style, Core.Format());
}

void TFormPrincipal::ClearClick()
{
    Core.ClearHistory();
}

void TFormPrincipal::AutoReadingToggled(bool on)
{
    if (!on) {
        Core.StopAutoReading();
        return;
    }
    // When the core refuses to start, the page's auto-reading is switched back off.
    if (!Core.StartAutoReading(ChartPage->ReadingIntervalSeconds() * 1000))
        ChartPage->SetAutoReading(false);
}

// The device list is read only now, when the user asks for it.
void TFormPrincipal::DevicesClick()
{
    auto *dialog = new TDeviceDialog(Core.Ports(), varnix::SerialDevices(DeviceRoot), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { Core.ChoosePorts(dialog->Mapping()); });
    // open shows the dialog window-modal and returns at once; the mapping reaches the core only on
    // OK.
    dialog->open();
}

void TFormPrincipal::ShowLineState(const varnix::LineEvent &event)
{
    // The text shows the state, and the tool tip the whole event.
    LinkStatePanel->setText(varnix::LineStateText(event.state));
    LinkStatePanel->setToolTip(varnix::LineStateToolTip(event));
}

void TFormPrincipal::closeEvent(QCloseEvent *event)
{
    Guard([this] { FormClose(); });
    // The window closes even when FormClose threw; the error box comes first.
    event->accept();
}

void TFormPrincipal::FormClose()
{
    Core.Close();
}
