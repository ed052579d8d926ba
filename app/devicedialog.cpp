/*
 * Lets the user pair each of five port names with a device: one editable combo box per port,
 * started at the current mapping and offering the given device list, read back by Mapping.
 */
#include "app/devicedialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TDeviceDialog::TDeviceDialog(const varnix::PortMap &mapping, const QStringList &devices, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DeviceDialog"));
    setWindowTitle(QStringLiteral("Dispositivos"));
    auto *rows = new QFormLayout;
    for (std::size_t i = 0; i < DeviceBoxes.size(); ++i) {
        // Row i is the port "COM" followed by i + 1.
        const QString port = QStringLiteral("COM%1").arg(i + 1);
        auto *box = new QComboBox(this);
        box->setEditable(true);
        // A typed name stays the edit text and is not added to the list.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(devices);
        // Set after the items, so a mapped device missing from the list still shows.
        box->setEditText(mapping[i]);
        box->setMinimumContentsLength(32);
        box->setAccessibleName(port);
        auto *label = new QLabel(port, this);
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(box);
        rows->addRow(label, box);
        DeviceBoxes[i] = box;
    }
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    layout->addWidget(Buttons);
}

varnix::PortMap TDeviceDialog::Mapping() const
{
    varnix::PortMap map;
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = DeviceBoxes[i]->currentText().trimmed();
    return map;
}
