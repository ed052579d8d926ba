#pragma once

// "Dispositivos…": the device behind each port name "COM1" to "COM5", chosen
// from the serial devices present or typed by hand.

#include "config/portmap.h"

#include <QDialog>
#include <QStringList>

#include <array>

class QComboBox;
class QDialogButtonBox;

class TDeviceDialog : public QDialog {
    Q_OBJECT
public:
    // Each row starts at its port's device in `mapping` and offers `devices`.
    TDeviceDialog(const varnix::PortMap &mapping, const QStringList &devices, QWidget *parent = nullptr);

    // The device of each row as it stands.
    varnix::PortMap Mapping() const;

    std::array<QComboBox *, 5> DeviceBoxes;
    QDialogButtonBox *Buttons;
};
