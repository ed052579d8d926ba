/*
 * Edits the alarm limits of five channels and lists alarm transitions. Build lays out a grid with
 * one row per channel: five line edits, addressed through the parallel tables Captions and TextOf,
 * plus a delay spin box. It fills the event list from the watch before connecting the watch's
 * Transition signal, and ControlsReady then fills the controls through ShowSettings. Settings
 * reads the controls back through ParseAlarmTexts once the page is built, and falls back to the
 * core's stored settings before that. ShownTexts prefers the raw texts the watch could not use, so
 * they reach the fields unchanged.
 */
#include "app/alarmspage.h"

#include "app/windowfonts.h"
#include "core/acquisition.h"
#include "core/alarmwatch.h"

#include <QCheckBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Captions[i] and TextOf[i] name the same field, in column order from the lowest limit to the
// hysteresis. Build, Settings and ShowSettings index both with the same field number, so
// reordering one table without the other puts values under the wrong captions.
const QString *const Captions[5] = {&varnix::LowCriticalCaption, &varnix::LowCaption, &varnix::HighCaption,
                                    &varnix::HighCriticalCaption, &varnix::HysteresisCaption};
// Pointers to members let one loop copy each of the five texts of a ChannelLimitTexts to or from
// its line edit, as texts[channel].*TextOf[field].
QString varnix::ChannelLimitTexts::*const TextOf[5] = {
    &varnix::ChannelLimitTexts::lowCritical, &varnix::ChannelLimitTexts::low, &varnix::ChannelLimitTexts::high,
    &varnix::ChannelLimitTexts::highCritical, &varnix::ChannelLimitTexts::hysteresis};

// One line of the list: when, which channel, what happened.
QString EventLine(const varnix::AlarmEvent &event)
{
    // The time is shown in the offset recorded with the event, not in the machine's current zone:
    // utcOffsetMinutes of -180 gives -10800 seconds, so an event at 12:00 UTC is listed at 09:00.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(event.timeMs, Qt::OffsetFromUTC, event.utcOffsetMinutes * 60);
    QString line = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                 + QStringLiteral("  Canal %1 (%2): %3, %4")
                       .arg(event.channel)
                       .arg(QString::fromStdString(event.title), QString::fromUtf8(varnix::AlarmChangeText(event.change)),
                            QString::fromUtf8(varnix::AlarmLevelText(event.level)));
    // The event's own text is added only when it has one, so an empty text leaves no trailing
    // comma.
    if (!event.text.empty())
        line += QStringLiteral(", ") + QString::fromStdString(event.text);
    return line;
}

} // namespace

TAlarmsPage::TAlarmsPage(varnix::TAcquisition &core, QWidget *parent)
    : TLazyPage(parent)
    , core_(core)
{
    setObjectName(QStringLiteral("AlarmsPage"));
}

varnix::AlarmSettings TAlarmsPage::Settings() const
{
    // Starting from the core's settings keeps every member other than the channels and the sound
    // as the core holds it.
    varnix::AlarmSettings settings = core_.Alarms().Settings();
    // Before Build there are no controls, so the core's settings are returned. The parse below is
    // made only for what it refuses when the watch reported problems with the file's limits; its
    // result is dropped.
    if (!Built()) {
        // Unusable limits from the file are refused here as on the page.
        if (!core_.Alarms().Problems().isEmpty())
            varnix::ParseAlarmTexts(ShownTexts(), core_.Format());
        return settings;
    }
    varnix::AlarmTexts texts;
    // After Build each channel's five texts and its delay are taken from the controls and parsed
    // again, so an unusable text in a field throws here.
    for (int channel = 0; channel < 5; ++channel) {
        for (int field = 0; field < 5; ++field)
            texts[channel].*TextOf[field] = Fields[channel][field]->text();
        // The spin box already limits the delay to 1 through ChannelLimits::MaxDelay.
        texts[channel].delay = Delays[channel]->value();
    }
    settings.channels = varnix::ParseAlarmTexts(texts, core_.Format());
    settings.sound = Sound->isChecked();
    return settings;
}

// Limits the file holds but that cannot be used are shown as they are, so
// that they are mended rather than lost: "Salvar" refuses them until then.
varnix::AlarmTexts TAlarmsPage::ShownTexts() const
{
    // Starts from the usable settings turned back into texts in the core's number format. Then,
    // channel by channel, it replaces all of a channel's texts with the ones the watch kept
    // unparsed.
    varnix::AlarmTexts texts = varnix::AlarmTextsOf(core_.Alarms().Settings(), core_.Format());
    for (int channel = 0; channel < 5; ++channel) {
        if (const auto &unusable = core_.Alarms().UnusableTexts()[channel])
            texts[channel] = *unusable;
    }
    return texts;
}

void TAlarmsPage::ShowSettings()
{
    // Before Build there are no fields; ControlsReady calls this again once they exist.
    if (!Built())
        return;
    const varnix::AlarmSettings &settings = core_.Alarms().Settings();
    const varnix::AlarmTexts texts = ShownTexts();
    for (int channel = 0; channel < 5; ++channel) {
        for (int field = 0; field < 5; ++field)
            Fields[channel][field]->setText(texts[channel].*TextOf[field]);
        Delays[channel]->setValue(texts[channel].delay);
        // The limits are in the channel's unit.
        const QString unit = core_.Settings().Unit(channel + 1);
        // Channel 2 with unit "°C" is labelled "2 (°C)"; with no unit it is just "2". Units are
        // asked for with 1-based channel numbers.
        ChannelLabels[channel]->setText(unit.isEmpty() ? QString::number(channel + 1)
                                                       : QStringLiteral("%1 (%2)").arg(channel + 1).arg(unit));
    }
    // Blocking the box keeps this change from emitting toggled, which is connected to
    // SoundToggled, the signal meant for a switch made by the user.
    const QSignalBlocker quiet(Sound);
    Sound->setChecked(settings.sound);
}

void TAlarmsPage::SetSoundProblem(const QString &text)
{
    // Stored even while the page is not built, so that Build can put it into SoundState later.
    soundProblem_ = text;
    if (SoundState)
        SoundState->setText(text);
}

void TAlarmsPage::Build()
{
    setFont(WindowFont(9));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(6, 6, 6, 6);
    page->setSpacing(4);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    grid->addWidget(new QLabel(QStringLiteral("Canal")), 0, 0);
    for (int field = 0; field < 5; ++field)
        grid->addWidget(new QLabel(*Captions[field]), 0, field + 1);
    grid->addWidget(new QLabel(varnix::DelayCaption), 0, 6);
    for (int channel = 0; channel < 5; ++channel) {
        auto *label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        grid->addWidget(label, channel + 1, 0);
        ChannelLabels[channel] = label;
        for (int field = 0; field < 5; ++field) {
            auto *edit = new QLineEdit;
            // Object names run from Alarme1_1 to Alarme5_5, channel first, then field.
            edit->setObjectName(QStringLiteral("Alarme%1_%2").arg(channel + 1).arg(field + 1));
            edit->setAccessibleName(QStringLiteral("Canal %1, %2").arg(channel + 1).arg(*Captions[field]));
            edit->setMaxLength(32);
            grid->addWidget(edit, channel + 1, field + 1);
            Fields[channel][field] = edit;
        }
        auto *delay = new QSpinBox;
        delay->setRange(1, varnix::ChannelLimits::MaxDelay);
        delay->setAccessibleName(QStringLiteral("Canal %1, %2").arg(channel + 1).arg(varnix::DelayCaption));
        grid->addWidget(delay, channel + 1, 6);
        Delays[channel] = delay;
    }
    page->addLayout(grid);

    auto *row = new QHBoxLayout;
    Sound = new QCheckBox(QStringLiteral("Som"));
    AcknowledgeAll = new QPushButton(QStringLiteral("Reconhecer todos"));
    SoundState = new QLabel(soundProblem_);
    SoundState->setTextFormat(Qt::PlainText);
    row->addWidget(Sound);
    row->addWidget(AcknowledgeAll);
    row->addWidget(SoundState, 1);
    page->addLayout(row);

    Events = new QListWidget;
    Events->setAccessibleName(QStringLiteral("Ocorrências"));
    page->addWidget(Events, 1);
    // Events the watch already keeps are listed first; the connection below then appends each
    // later transition.
    for (const varnix::AlarmEvent &event : core_.Alarms().Events())
        AddEvent(event);

    connect(Sound, &QCheckBox::toggled, this, &TAlarmsPage::SoundToggled);
    connect(AcknowledgeAll, &QPushButton::clicked, this, &TAlarmsPage::AcknowledgeAllClicked);
    connect(&core_.Alarms(), &varnix::TAlarmWatch::Transition, this, &TAlarmsPage::AddEvent);
}

void TAlarmsPage::ControlsReady()
{
    ShowSettings();
}

void TAlarmsPage::AddEvent(const varnix::AlarmEvent &event)
{
    Events->addItem(EventLine(event));
    // The list holds no more than the watch's KeptEvents lines. Once it is over, the oldest line,
    // at row 0, is taken out and deleted, because takeItem hands ownership to the caller.
    while (Events->count() > static_cast<int>(varnix::TAlarmWatch::KeptEvents))
        delete Events->takeItem(0);
    Events->scrollToBottom();
}
