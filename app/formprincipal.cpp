#include "app/formprincipal.h"

#include "app/chartpage.h"
#include "app/closeicon.h"
#include "app/configurationpage.h"
#include "app/displayedit.h"
#include "app/displaytext.h"
#include "app/devicedialog.h"
#include "app/errorbox.h"
#include "app/localenumberformat.h"
#include "app/networkpage.h"
#include "app/readingpublisher.h"
#include "app/windowfonts.h"
#include "board/autoreader.h"
#include "board/devicelist.h"
#include "board/linkreconnect.h"
#include "board/serialportng.h"
#include "config/configuration.h"
#include "config/inifile.h"
#include "config/mqttsettings.h"
#include "config/portmap.h"
#include "config/savecheck.h"
#include "record/filerecording.h"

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
#include <QSysInfo>
#include <QTabWidget>

namespace {

constexpr int BaudRate = 19200;
// The read command of each channel.
constexpr char ReadCommands[5] = {'k', 'l', 'm', 'n', 'o'};
constexpr char CloseCommand = 'F';

} // namespace

TFormPrincipal::TFormPrincipal(const QString &configurationPath, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint)
    , configurationPath_(configurationPath)
    , numberFormat_(LocaleNumberFormat(QLocale()))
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
    TabSheet3 = new TConfigurationPage(PageControl1);
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    TabSheet4 = new TChartPage(history_, PageControl1);
    PageControl1->addTab(TabSheet1, QStringLiteral("Leitores"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Configurações"));
    PageControl1->addTab(TabSheet4, QStringLiteral("Gráfico"));
    TabSheet5 = new TNetworkPage(PageControl1);
    PageControl1->addTab(TabSheet5, QStringLiteral("Rede"));
    BuildReadingsPage();

    connect(this, &TFormPrincipal::ReadingShown, this, &TFormPrincipal::Record);
    Publisher = new TReadingPublisher(TabSheet5, this);
    connect(this, &TFormPrincipal::ReadingShown, Publisher, &TReadingPublisher::Publish);
    connect(TabSheet5, &TNetworkPage::SettingsEdited, this, [this] { Guard([this] { Publisher->Apply(); }); });
    FileRecording = new varnix::TFileRecording(numberFormat_, this);
    connect(this, &TFormPrincipal::ReadingShown, FileRecording, &varnix::TFileRecording::Take);

    SerialPortNG1 = new TSerialPortNG(this);
    SerialPortNG1->OnRxClusterEvent = [this](TSerialPortNG &sender) { SerialPortNG1RxClusterEvent(sender); };
    connect(SerialPortNG1, &TSerialPortNG::LineChanged, this, &TFormPrincipal::ShowLineState);
    LinkReconnect = new TLinkReconnect(*SerialPortNG1, this);

    AutoReader = new TAutoReader(
        [this] {
            std::vector<int> channels;
            for (int ch = 1; ch <= 5; ++ch)
                if (TabSheet3->RecordFlag(ch))
                    channels.push_back(ch);
            return channels;
        },
        [this](int channel) { ReadChannel(channel); }, this);

    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 0)
            Guard([this] { TabSheet1Show(); });
        else if (index == 2)
            Guard([this] { ChartPageShow(); });
    });
    connect(TabSheet3, &TConfigurationPage::BoardTitleChanged, TabSheet4, &TChartPage::SetTitle);
    // The chart and configuration pages build their controls when first shown.
    connect(TabSheet4, &TChartPage::ControlsBuilt, this, &TFormPrincipal::WireChartControls);
    connect(TabSheet3, &TConfigurationPage::ControlsBuilt, this, [this] {
        OnClick(TabSheet3->BitBtn1, &TFormPrincipal::BitBtn1Click);
        OnClick(TabSheet3->BitBtn7, &TFormPrincipal::BitBtn7Click);
        OnClick(TabSheet3->DevicesButton, &TFormPrincipal::DevicesClick);
    });

    BuildRecording();

    Guard([this] { FormCreate(); });
    Guard([this] { Publisher->Apply(); });
    TabSheet4->SetTitle(TabSheet3->BoardTitle());
    Guard([this] { ResumeRecording(); });
}

// The link goes first: its worker must not hand a cluster to a window whose
// pages are already gone.
TFormPrincipal::~TFormPrincipal()
{
    delete SerialPortNG1;
}

void TFormPrincipal::WireChartControls()
{
    OnClick(TabSheet4->ExportButton, &TFormPrincipal::ExportCsvClick);
    OnClick(TabSheet4->ClearButton, &TFormPrincipal::ClearClick);
    connect(TabSheet4->AutoReading, &QCheckBox::toggled, this, [this](bool on) { Guard([this, on] { AutoReadingToggled(on); }); });
    connect(TabSheet4->IntervalSeconds, &QSpinBox::valueChanged, this,
            [this](int seconds) { AutoReader->SetInterval(seconds * 1000); });
    connect(TabSheet4->RecordToFile, &QCheckBox::toggled, this,
            [this](bool on) { Guard([this, on] { RecordToFileToggled(on); }); });
    OnClick(TabSheet4->RecordFileButton, &TFormPrincipal::RecordFileClick);
    OnClick(TabSheet4->OpenButton, &TFormPrincipal::OpenRecordClick);
    OnClick(TabSheet4->LiveButton, &TFormPrincipal::LiveClick);
    OnClick(TabSheet4->CancelButton, &TFormPrincipal::CancelJobClick);
}

void TFormPrincipal::BuildReadingsPage()
{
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

        channelTitles_[i] = channel;
        auto *label = new QLabel(channel, Panel1);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setTextFormat(Qt::PlainText);
        label->setFont(WindowFont(11));
        label->move(displayAt[i] + QPoint(0, 56));
        label->adjustSize();
        TitleLabels[i] = label;
    }

    BitBtn3 = new QPushButton(CloseIcon(), QStringLiteral("&Fechar"), TabSheet1);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setGeometry(448, 267, 84, 33);
    connect(BitBtn3, &QPushButton::clicked, this, &QWidget::close);

    const int readButtonNumber[5] = {2, 4, 5, 6, 8};
    for (int i = 0; i < 5; ++i) {
        auto *button = new QPushButton(QStringLiteral("Lê Canal %1").arg(i + 1), TabSheet1);
        button->setObjectName(QStringLiteral("BitBtn%1").arg(readButtonNumber[i]));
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
    StatusBar1->addWidget(StatusPanels[1], 1);
    LinkStatePanel = new QLabel;
    LinkStatePanel->setTextFormat(Qt::PlainText);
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
    connect(button, &QPushButton::clicked, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
}

void TFormPrincipal::Guard(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        ShowErrorBox(this, QString::fromUtf8(error.what()));
    }
}

void TFormPrincipal::FormCreate()
{
    fileSeen_ = varnix::LoadConfiguration(configurationPath_, *TabSheet3);
    TabSheet5->SetSettings(varnix::ReadMqttSettings(configurationPath_, QSysInfo::machineHostName()));
    const QString port = TabSheet3->PortText();
    SerialPortNG1->SetCommPort(varnix::PortDevice(configurationPath_, port));
    SerialPortNG1->SetBaudRate(BaudRate);
    SerialPortNG1->SetActive(true);
    StatusPanels[0]->setText(QStringLiteral("Porta: ") + port);
    StatusPanels[1]->setText(QStringLiteral("Velocidade: 19200 Bps"));
}

void TFormPrincipal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!shownOnce_ && PageControl1->currentIndex() == 0) {
        shownOnce_ = true;
        Guard([this] { TabSheet1Show(); });
    }
}

void TFormPrincipal::TabSheet1Show()
{
    if (const auto titles = varnix::ReadChannelTitles(configurationPath_)) {
        for (int i = 0; i < 5; ++i) {
            channelTitles_[i] = titles->at(i);
            TitleLabels[i]->setText(titles->at(i));
            TitleLabels[i]->adjustSize();
        }
    }
}

void TFormPrincipal::ReadChannel(int channel)
{
    SerialPortNG1->SendText(QByteArray(1, ReadCommands[channel - 1]));
}

void TFormPrincipal::BitBtn1Click()
{
    const QString missing = QStringLiteral("Arquivo de configuração não encontrado!");
    if (!varnix::ConfigurationFilePresent(configurationPath_)) {
        ShowMessage(this, missing);
        return;
    }
    varnix::CheckRatiosReadBack(*TabSheet3, [this](const QString &ratio) -> std::optional<long double> {
        try {
            return varnix::ParseRatio(ratio.toStdString(), numberFormat_);
        } catch (const varnix::ReadingError &) {
            return std::nullopt;
        }
    });
    if (const auto losses = varnix::TextsLostOnSave(*TabSheet3);
        !losses.empty() && !AskYesNo(this, varnix::TextLossQuestion(losses)))
        return;
    // Our own sections go into the same write as the rest.
    const auto sections = [this](TIniFile &ini) {
        varnix::WriteMqttSettings(ini, configurationPath_, TabSheet5->Settings(), QSysInfo::machineHostName());
        if (recordingSectionRead_ || !recordingSettings_.file.isEmpty())
            varnix::WriteRecordingSettings(ini, recordingSettings_);
        if (chosenPorts_)
            varnix::WritePortMap(ini, *chosenPorts_);
    };
    auto result = varnix::SaveConfiguration(configurationPath_, *TabSheet3, fileSeen_, false, sections);
    if (result == varnix::SaveResult::ChangedOnDisk) {
        if (!AskYesNo(this, varnix::ChangedOnDiskQuestion))
            return;
        result = varnix::SaveConfiguration(configurationPath_, *TabSheet3, fileSeen_, true, sections);
    }
    if (result == varnix::SaveResult::FileMissing)
        ShowMessage(this, missing);
}

void TFormPrincipal::BitBtn7Click()
{
    if (auto read = varnix::ReloadConfiguration(configurationPath_, *TabSheet3)) {
        fileSeen_ = std::move(read);
        TabSheet5->SetSettings(varnix::ReadMqttSettings(configurationPath_, QSysInfo::machineHostName()));
        Publisher->Apply();
    }
    chosenPorts_.reset();
    PageControl1->setCurrentIndex(0);
}

void TFormPrincipal::SerialPortNG1RxClusterEvent(TSerialPortNG &sender)
{
    if (sender.OldestClusterSize() < 0)
        return;
    const QByteArray cluster = sender.TakeOldestCluster();
    const auto fields = [this](unsigned channel) {
        bool isInteger = false;
        const int precision = TabSheet3->PrecisionText(channel).toInt(&isInteger);
        return varnix::ChannelFields{isInteger ? precision : 0, TabSheet3->Ratio(channel).toStdString(),
                                     TabSheet3->Unit(channel).toStdString()};
    };
    const auto shown = varnix::ReadCluster(std::string_view(cluster.constData(), cluster.size()), fields, numberFormat_);
    if (!shown)
        return;
    ShowDisplayText(Displays[shown->display - 1], QString::fromStdString(shown->text));

    const int channel = static_cast<int>(shown->display);
    const QDateTime now = QDateTime::currentDateTime();
    varnix::ShownReading reading;
    reading.timeMs = now.toMSecsSinceEpoch();
    reading.utcOffsetMinutes = now.offsetFromUtc() / 60;
    reading.shown = *shown;
    reading.title = channelTitles_[channel - 1].toStdString();
    reading.unit = TabSheet3->Unit(channel).toStdString();
    reading.ratioText = TabSheet3->Ratio(channel).toStdString();
    reading.recordFlag = TabSheet3->RecordFlag(channel);
    emit ReadingShown(reading);
}

// Readings shown on a channel whose record flag is ticked are kept.
void TFormPrincipal::Record(const varnix::ShownReading &reading)
{
    if (!reading.recordFlag)
        return;
    history_.Add(reading.timeMs, reading.utcOffsetMinutes, reading.shown.reading, reading.title,
                 reading.shown.precision, reading.shown.ratio, reading.unit);
    TabSheet4->ReadingRecorded();
}

void TFormPrincipal::ChartPageShow()
{
    TabSheet4->EnsureChart();
    const auto titles = varnix::ReadChannelTitles(configurationPath_);
    const auto units = varnix::ReadChannelUnits(configurationPath_);
    if (titles && units)
        TabSheet4->SetLegend(*titles, *units);
    TabSheet4->Refresh();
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
    StartExport(path, chosen == local ? varnix::CsvStyle::Locale : varnix::CsvStyle::Plain);
}

void TFormPrincipal::ExportCsv(const QString &path, varnix::CsvStyle style)
{
    varnix::WriteCsvFile(path, history_, style, numberFormat_);
}

void TFormPrincipal::ClearClick()
{
    history_.Clear();
    TabSheet4->Rebuild();
}

void TFormPrincipal::AutoReadingToggled(bool on)
{
    if (!on) {
        AutoReader->Stop();
        return;
    }
    if (!SerialPortNG1->Active()) {
        TabSheet4->SetAutoReading(false);
        return;
    }
    AutoReader->Start(TabSheet4->ReadingIntervalSeconds() * 1000);
}

// The device list is read only now, when the user asks for it.
void TFormPrincipal::DevicesClick()
{
    const varnix::PortMap current = chosenPorts_ ? *chosenPorts_ : varnix::ReadPortMap(configurationPath_);
    auto *dialog = new TDeviceDialog(current, varnix::SerialDevices(DeviceRoot), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { chosenPorts_ = dialog->Mapping(); });
    dialog->open();
}

void TFormPrincipal::ShowLineState(const varnix::LineEvent &event)
{
    const varnix::LineState state = shownLineState_ ? varnix::ShownLineState(*shownLineState_, event.state) : event.state;
    shownLineState_ = state;
    LinkStatePanel->setText(varnix::LineStateText(state));
    if (state == event.state)
        LinkStatePanel->setToolTip(varnix::LineStateToolTip(event));
}

void TFormPrincipal::closeEvent(QCloseEvent *event)
{
    Guard([this] { FormClose(); });
    event->accept();
}

void TFormPrincipal::FormClose()
{
    AutoReader->Stop();
    LinkReconnect->Stop();
    // The link sends it after a command the automatic reading may just have
    // handed over, instead of dropping it as a second pending write.
    SerialPortNG1->CloseWith(QByteArray(1, CloseCommand));
}
