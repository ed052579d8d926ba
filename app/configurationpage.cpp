/*
 * Builds the settings page and keeps it and the core's board settings in step both ways. Build
 * places every control at fixed coordinates and fills it from the settings. ControlsReady then
 * connects each control to its setter, listens for the settings' Changed signal and announces with
 * ControlsBuilt that the window may wire the buttons. Typing goes from control to setter at once;
 * ShowSettings brings values back only into controls that differ, so the two directions do not
 * feed each other.
 */
#include "app/configurationpage.h"

#include "app/spinedit.h"
#include "config/configuration.h"
#include "core/acquisition.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The page keeps the window's 535-pixel page width: groups and columns sit
// closer together than on the Windows form, in the same order and grouping.
constexpr int TitleX = 56, PrecisionX = 168, RatioX = 280, UnitX = 392, FieldWidth = 105;
// Tops of the five channel rows inside the group box, 24 pixels apart.
constexpr int RowTop[5] = {32, 56, 80, 104, 128};

QLabel *MakeLabel(const QString &objectName, const QString &text, QWidget *parent, int x, int y)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->move(x, y);
    // Sized to its text, as only its position is given.
    label->adjustSize();
    return label;
}

QLineEdit *MakeEdit(const QString &objectName, QWidget *parent, const QRect &geometry, const QString &text,
                    const QString &name)
{
    auto *edit = new QLineEdit(parent);
    // No longer than the settings file gives back.
    edit->setMaxLength(varnix::MaxTitleLength);
    edit->setText(text);
    edit->setObjectName(objectName);
    edit->setGeometry(geometry);
    edit->setAccessibleName(name);
    return edit;
}

void MakeSeparator(const QString &objectName, QWidget *parent, int x, int y, int width)
{
    auto *line = new QFrame(parent);
    line->setObjectName(objectName);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // A sunken frame two pixels high draws the dividing line.
    line->setGeometry(x, y, width, 2);
}

} // namespace

TConfigurationPage::TConfigurationPage(varnix::TAcquisition &core, QWidget *parent)
    : TLazyPage(parent)
    , settings_(core.Settings())
{
}

void TConfigurationPage::ControlsReady()
{
    // Wiring comes before listening to Changed, and the signal comes last, once every control can
    // be connected.
    WireEdits();
    connect(&settings_, &varnix::TBoardSettings::Changed, this, &TConfigurationPage::ShowSettings);
    emit ControlsBuilt();
}

void TConfigurationPage::WireEdits()
{
    varnix::TBoardSettings &s = settings_;
    connect(Edit2, &QLineEdit::textChanged, &s, &varnix::TBoardSettings::SetBoardTitle);
    connect(ComboBox2, &QComboBox::currentIndexChanged, &s, &varnix::TBoardSettings::SelectPort);
    for (int i = 0; i < 5; ++i) {
        // Channels are numbered from 1 in the settings: row i is channel i + 1.
        const int ch = i + 1;
        // The settings object is the connection's context, so the lambdas, which hold it by
        // reference, are dropped with it.
        connect(RecordBoxes[i], &QCheckBox::toggled, &s, [&s, ch](bool on) { s.SetRecordFlag(ch, on); });
        connect(TitleEdits[i], &QLineEdit::textChanged, &s, [&s, ch](const QString &t) { s.SetTitle(ch, t); });
        connect(SpinEdits[i], &TSpinEdit::TextChanged, &s, [&s, ch](const QString &t) { s.SetPrecisionText(ch, t); });
        connect(RatioEdits[i], &QLineEdit::textChanged, &s, [&s, ch](const QString &t) { s.SetRatio(ch, t); });
        connect(UnitEdits[i], &QLineEdit::textChanged, &s, [&s, ch](const QString &t) { s.SetUnit(ch, t); });
    }
}

void TConfigurationPage::ShowSettings()
{
    // Writing only a text that differs leaves the control being typed into untouched, cursor
    // included, and keeps setText's textChanged from calling the setter again with the same value.
    const auto show = [](QLineEdit *edit, const QString &text) {
        if (edit->text() != text)
            edit->setText(text);
    };
    show(Edit2, settings_.BoardTitle());
    // The same test applies here: an index set here would reach SelectPort again through
    // currentIndexChanged.
    if (ComboBox2->currentIndex() != settings_.PortIndex())
        ComboBox2->setCurrentIndex(settings_.PortIndex());
    for (int i = 0; i < 5; ++i) {
        const varnix::ChannelSettings &channel = settings_.Channel(i + 1);
        if (RecordBoxes[i]->isChecked() != channel.recordFlag)
            RecordBoxes[i]->setChecked(channel.recordFlag);
        show(TitleEdits[i], channel.title);
        if (SpinEdits[i]->text() != channel.precisionText)
            SpinEdits[i]->SetText(channel.precisionText);
        show(RatioEdits[i], channel.ratio);
        show(UnitEdits[i], channel.unit);
    }
}

void TConfigurationPage::Build()
{
    Label6 = MakeLabel(QStringLiteral("Label6"), QStringLiteral("Título do Gráfico"), this, 8, 32);
    // The accessible name repeats the heading, as the label is not made its buddy.
    Edit2 = MakeEdit(QStringLiteral("Edit2"), this, {8, 48, 177, 21}, settings_.BoardTitle(), QStringLiteral("Título do Gráfico"));

    GroupBox1 = new QGroupBox(QStringLiteral("Comunicação"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(192, 16, 150, 89);
    Label7 = MakeLabel(QStringLiteral("Label7"), QStringLiteral("Porta"), GroupBox1, 8, 16);
    ComboBox2 = new QComboBox(GroupBox1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    // Items follow the order of PortNames, so the combo's index is the settings' port index.
    ComboBox2->addItems(varnix::PortNames);
    ComboBox2->setGeometry(8, 32, 134, 21);
    ComboBox2->setAccessibleName(QStringLiteral("Porta"));
    ComboBox2->setCurrentIndex(settings_.PortIndex());
    DevicesButton = new QPushButton(QStringLiteral("Dispositivos…"), GroupBox1);
    DevicesButton->setGeometry(8, 58, 134, 23);

    GroupBox4 = new QGroupBox(QStringLiteral("Registro dos dados"), this);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    GroupBox4->setGeometry(350, 16, 177, 89);
    // Three boxes sit in the first column and two in the second.
    const QPoint boxAt[5] = {{16, 16}, {16, 40}, {16, 64}, {96, 16}, {96, 40}};
    for (int i = 0; i < 5; ++i) {
        RecordBoxes[i] = new QCheckBox(QStringLiteral("Canal %1").arg(i + 1), GroupBox4);
        // Object names run from CheckBox6 to CheckBox10.
        RecordBoxes[i]->setObjectName(QStringLiteral("CheckBox%1").arg(i + 6));
        RecordBoxes[i]->setGeometry(QRect(boxAt[i], QSize(65, 17)));
        RecordBoxes[i]->setChecked(settings_.Channel(i + 1).recordFlag);
    }

    MakeSeparator(QStringLiteral("Bevel3"), this, 8, 120, 519);

    GroupBox2 = new QGroupBox(QStringLiteral("Visualização dos canais"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(8, 136, 519, 161);
    // The headings are shifted right of their columns' left edges.
    MakeLabel(QStringLiteral("Label16"), QStringLiteral("Título"), GroupBox2, TitleX + 24, 16);
    MakeLabel(QStringLiteral("Label17"), QStringLiteral("Precisão(casas decimais)"), GroupBox2, PrecisionX, 16);
    MakeLabel(QStringLiteral("Label18"), QStringLiteral("Rel. volt/unid."), GroupBox2, RatioX + 32, 16);
    MakeLabel(QStringLiteral("Label19"), QStringLiteral("Unidade"), GroupBox2, UnitX + 32, 16);
    for (int i = 0; i < 5; ++i) {
        const int y = RowTop[i];
        const QString channel = QStringLiteral("Canal %1").arg(i + 1);
        // Names each row's edits four apart: row 1 (channel 2) gives Edit5, Edit7 and Edit8.
        // Column 2 belongs to the spin edit, and 4 * 0 + 2 is the board title's Edit2.
        const auto edit = [i](int column) { return QStringLiteral("Edit%1").arg(4 * i + column); };
        RowLabels[i] = MakeLabel(QStringLiteral("Label%1").arg(i + 11), channel + QLatin1Char(':'), GroupBox2, 8, y);
        TitleEdits[i] = MakeEdit(edit(1), GroupBox2, {TitleX, y, FieldWidth, 21}, settings_.Channel(i + 1).title,
                                 channel + QStringLiteral(": título"));
        SpinEdits[i] = new TSpinEdit(GroupBox2);
        SpinEdits[i]->setObjectName(QStringLiteral("SpinEdit%1").arg(i + 1));
        SpinEdits[i]->setGeometry(PrecisionX, y, FieldWidth, 22);
        SpinEdits[i]->setAccessibleName(channel + QStringLiteral(": precisão"));
        // The spin edit takes its value as text, the same text ShowSettings compares against.
        SpinEdits[i]->SetText(settings_.Channel(i + 1).precisionText);
        RatioEdits[i] = MakeEdit(edit(3), GroupBox2, {RatioX, y, FieldWidth, 21}, settings_.Channel(i + 1).ratio,
                                 channel + QStringLiteral(": relação volt/unidade"));
        UnitEdits[i] = MakeEdit(edit(4), GroupBox2, {UnitX, y, FieldWidth, 21}, settings_.Channel(i + 1).unit,
                                channel + QStringLiteral(": unidade"));
    }

    MakeSeparator(QStringLiteral("Bevel2"), this, 8, 304, 519);

    BitBtn1 = new QPushButton(QStringLiteral("Salvar"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Save and cancel sit at the bottom right, below the second divider; the window connects them
    // after ControlsBuilt.
    BitBtn1->setGeometry(368, 312, 75, 25);
    BitBtn7 = new QPushButton(QStringLiteral("Cancelar"), this);
    BitBtn7->setObjectName(QStringLiteral("BitBtn7"));
    BitBtn7->setGeometry(448, 312, 75, 25);

    // Down each column of the channel grid, then the port, the record flags,
    // the two buttons and last the board title.
    QList<QWidget *> order;
    const auto append = [&order](const auto &column) {
        for (QWidget *field : column)
            order << field;
    };
    append(TitleEdits);
    append(SpinEdits);
    append(RatioEdits);
    append(UnitEdits);
    order << ComboBox2 << DevicesButton;
    append(RecordBoxes);
    order << BitBtn1 << BitBtn7 << Edit2;
    // Each pair links one field to the next, making the list the Tab key's path.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}
