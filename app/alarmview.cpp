/*
 * Mirrors the alarm watch's state on the readings page and plays the alarm sound. The constructor
 * takes the first display's and first title's palettes as the normal look for all five, connects
 * StatesChanged to Show and Transition to Transition, and filters the displays' double-clicks for
 * acknowledgement. Show recolours the displays and the count, and starts or stops the 500 ms blink
 * timer, whose ticks flip lit_ and repaint the titles. Transition starts the 10 s repeat timer,
 * which calls PlaySound until the sound is switched off, no alarm is left unacknowledged, or
 * playing fails.
 */
#include "app/alarmview.h"

#include "app/alarmspage.h"
#include "core/acquisition.h"
#include "core/alarmwatch.h"
#include "plugin/pluginloader.h"
#include "sound/pluginloader.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>

namespace {

QColor LevelColour(varnix::AlarmLevel level)
{
    // Normal breaks out to the same green that any level the switch does not name also gets.
    switch (level) {
    case varnix::AlarmLevel::Alert: return QColor(255, 176, 0);
    case varnix::AlarmLevel::Critical: return QColor(255, 40, 40);
    case varnix::AlarmLevel::Normal: break;
    }
    return QColor(0, 255, 0);
}

} // namespace

TAlarmView::TAlarmView(varnix::TAcquisition &core, const std::array<QLineEdit *, 5> &displays,
                       const std::array<QLabel *, 5> &titles, QLabel *count, TAlarmsPage &page, QObject *parent)
    : QObject(parent)
    , core_(core)
    , displays_(displays)
    , titles_(titles)
    , count_(count)
    , page_(page)
    , normalDisplay_(displays[0]->palette())
    , normalTitle_(titles[0]->palette())
{
    blink_.setInterval(BlinkMs);
    soundRepeat_.setInterval(SoundRepeatMs);
    connect(&blink_, &QTimer::timeout, this, &TAlarmView::Blink);
    connect(&soundRepeat_, &QTimer::timeout, this, &TAlarmView::PlaySound);
    connect(&core_.Alarms(), &varnix::TAlarmWatch::StatesChanged, this, &TAlarmView::Show);
    connect(&core_.Alarms(), &varnix::TAlarmWatch::Transition, this, &TAlarmView::Transition);
    for (QLineEdit *display : displays_)
        display->installEventFilter(this);
    // Hidden until Show finds a marked channel.
    count_->hide();
}

TAlarmView::~TAlarmView() = default;

bool TAlarmView::eventFilter(QObject *watched, QEvent *event)
{
    // A double-click on the display of a marked channel acknowledges it and consumes the click.
    // Any other event, or a double-click on an unmarked channel, goes on to the display.
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (int channel = 1; channel <= 5; ++channel) {
            if (watched == displays_[channel - 1] && core_.Alarms().State(channel).Marked()) {
                core_.Alarms().Acknowledge(channel);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void TAlarmView::Show()
{
    const varnix::TAlarmWatch &alarms = core_.Alarms();
    for (int channel = 1; channel <= 5; ++channel) {
        const varnix::AlarmState &state = alarms.State(channel);
        QLineEdit *display = displays_[channel - 1];
        if (state.level == varnix::AlarmLevel::Normal) {
            display->setPalette(normalDisplay_);
        } else {
            QPalette colours = normalDisplay_;
            colours.setColor(QPalette::Text, LevelColour(state.level));
            display->setPalette(colours);
        }
    }
    const int marked = alarms.Marked();
    count_->setText(QStringLiteral("Alarmes: %1").arg(marked));
    // The count shows only while at least one channel is marked.
    count_->setVisible(marked > 0);
    if (alarms.AnyUnacknowledged()) {
        // Started only when idle, so a state change during blinking keeps the current phase rather
        // than relighting. The first half after a start is lit.
        if (!blink_.isActive()) {
            lit_ = true;
            blink_.start();
        }
    } else {
        // With nothing left to acknowledge the titles go dark, and the sound's repeat stops as
        // well.
        lit_ = false;
        blink_.stop();
        soundRepeat_.stop();
    }
    PaintTitles();
}

void TAlarmView::Blink()
{
    lit_ = !lit_;
    PaintTitles();
}

void TAlarmView::PaintTitles()
{
    const varnix::TAlarmWatch &alarms = core_.Alarms();
    for (int channel = 1; channel <= 5; ++channel) {
        const varnix::AlarmState &state = alarms.State(channel);
        QLabel *title = titles_[channel - 1];
        // Acknowledged titles never light. An unacknowledged alarm whose level went back to Normal
        // still blinks, in amber.
        const bool lit = lit_ && !state.acknowledged;
        // The Window colour set below is painted only when the label fills its own background.
        title->setAutoFillBackground(lit);
        if (lit) {
            QPalette colours = normalTitle_;
            colours.setColor(QPalette::Window,
                             LevelColour(state.level == varnix::AlarmLevel::Normal ? varnix::AlarmLevel::Alert
                                                                                  : state.level));
            title->setPalette(colours);
        } else {
            title->setPalette(normalTitle_);
        }
    }
}

void TAlarmView::Transition(const varnix::AlarmEvent &event)
{
    // Only a transition that raises an alarm sounds, and only with sound enabled.
    if (!varnix::AlarmRaised(event) || !core_.Alarms().Settings().sound)
        return;
    // A new alarm tries again: a sound server may have come since.
    soundFailed_ = false;
    // start restarts the repeat, so the next 10 s are counted from this play.
    soundRepeat_.start();
    PlaySound();
}

void TAlarmView::PlaySound()
{
    // Checked on each repeat, because the sound may be switched off or the last alarm acknowledged
    // between plays.
    if (!core_.Alarms().Settings().sound || !core_.Alarms().AnyUnacknowledged()) {
        soundRepeat_.stop();
        return;
    }
    if (soundFailed_)
        return;
    std::string why;
    try {
        // The sound object is made on first use. If making it throws, sound_ stays empty and the
        // next attempt makes it again.
        if (!sound_)
            sound_ = varnix::CreateAlarmSound(QCoreApplication::applicationDirPath().toStdString());
        if (sound_->Play(&why))
            return;
    } catch (const varnix::PluginError &error) {
        why = error.what();
    }
    // Said once on the page; the alarms go on without it.
    soundFailed_ = true;
    soundRepeat_.stop();
    // The page is told only when the reason differs from the one it shows, so the same failure is
    // not set twice.
    if (page_.SoundProblem() != QString::fromStdString(why))
        page_.SetSoundProblem(QString::fromStdString(why));
}
