#pragma once

// What the readings page shows of the alarms, and the sound: a display's
// text in amber or red while its channel is in alarm, its title blinking
// until the alarm is acknowledged (a double-click on the display
// acknowledges it), the count in the status bar, and the desktop's alarm
// sound when an alarm starts and every 10 s while one is not acknowledged.
// With no alarm the page looks as it always did.

#include <QObject>
#include <QPalette>
#include <QTimer>

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class TAlarmsPage;
namespace varnix {
class AlarmSound;
class TAcquisition;
struct AlarmEvent;
} // namespace varnix

class TAlarmView : public QObject {
    Q_OBJECT
public:
    static constexpr int BlinkMs = 500;
    static constexpr int SoundRepeatMs = 10000;

    TAlarmView(varnix::TAcquisition &core, const std::array<QLineEdit *, 5> &displays,
               const std::array<QLabel *, 5> &titles, QLabel *count, TAlarmsPage &page, QObject *parent = nullptr);
    ~TAlarmView() override;

    // Whether the titles of unacknowledged alarms are lit in this half of the blink.
    bool BlinkLit() const { return lit_; }
    QTimer &SoundRepeat() { return soundRepeat_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Show();
    void Blink();
    void PaintTitles();
    void Transition(const varnix::AlarmEvent &event);
    void PlaySound();

    varnix::TAcquisition &core_;
    std::array<QLineEdit *, 5> displays_;
    std::array<QLabel *, 5> titles_;
    QLabel *count_;
    TAlarmsPage &page_;
    QPalette normalDisplay_;
    QPalette normalTitle_;
    QTimer blink_;
    QTimer soundRepeat_;
    bool lit_ = false;
    bool soundFailed_ = false;
    std::unique_ptr<varnix::AlarmSound> sound_;
};
