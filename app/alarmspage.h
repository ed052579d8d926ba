#pragma once

// The page "Alarmes": each channel's limits, hysteresis and delay, the box
// "Som", "Reconhecer todos", whether the sound can be played, and the last
// transitions. It shows the core's alarm settings and builds its controls
// from them when it is first shown; "Salvar" takes the limits from it.

#include "app/lazypage.h"
#include "config/alarmsettings.h"
#include "board/alarmevent.h"

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
namespace varnix {
class TAcquisition;
} // namespace varnix

class TAlarmsPage : public TLazyPage {
    Q_OBJECT
public:
    explicit TAlarmsPage(varnix::TAcquisition &core, QWidget *parent = nullptr);

    // What the fields hold; the core's settings before they are built.
    // Throws ConfigurationError naming the channel and the field.
    varnix::AlarmSettings Settings() const;
    // The fields take the core's settings again.
    void ShowSettings();
    varnix::AlarmTexts ShownTexts() const;
    // Why no sound can be played, said once; empty clears it.
    void SetSoundProblem(const QString &text);
    QString SoundProblem() const { return soundProblem_; }

    // Per channel: "Mín. crítico", "Mín.", "Máx.", "Máx. crítico", "Histerese".
    std::array<std::array<QLineEdit *, 5>, 5> Fields{};
    std::array<QSpinBox *, 5> Delays{}; // "Atraso"
    std::array<QLabel *, 5> ChannelLabels{}; // the channel's number and unit
    QCheckBox *Sound = nullptr;         // "Som"
    QPushButton *AcknowledgeAll = nullptr; // "Reconhecer todos"
    QLabel *SoundState = nullptr;
    QListWidget *Events = nullptr;

signals:
    // "Som" was switched by the user.
    void SoundToggled(bool on);
    void AcknowledgeAllClicked();

protected:
    void Build() override;
    void ControlsReady() override;

private:
    void AddEvent(const varnix::AlarmEvent &event);

    varnix::TAcquisition &core_;
    QString soundProblem_;
};
