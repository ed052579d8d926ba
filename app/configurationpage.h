#pragma once

// The page "Configurações": the board's and the five channels' settings,
// which it shows and edits in the core as the user types, so that the next
// reading uses them saved or not. Its controls are built when it is first
// shown: most sessions start, read and close without opening it, and its
// controls cost more to build than the rest of the window.

#include "app/lazypage.h"

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TSpinEdit;
namespace varnix {
class TAcquisition;
class TBoardSettings;
} // namespace varnix

class TConfigurationPage : public TLazyPage {
    Q_OBJECT
public:
    explicit TConfigurationPage(varnix::TAcquisition &core, QWidget *parent = nullptr);

    QLabel *Label6 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label7 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QPushButton *DevicesButton = nullptr; // "Dispositivos…"
    QGroupBox *GroupBox4 = nullptr;
    std::array<QCheckBox *, 5> RecordBoxes{};  // CheckBox6 .. CheckBox10
    QGroupBox *GroupBox2 = nullptr;
    std::array<QLabel *, 5> RowLabels{};       // Label11 .. Label15
    std::array<QLineEdit *, 5> TitleEdits{};   // Edit1, Edit5, Edit9, Edit13, Edit17
    std::array<TSpinEdit *, 5> SpinEdits{};    // SpinEdit1 .. SpinEdit5
    std::array<QLineEdit *, 5> RatioEdits{};   // Edit3, Edit7, Edit11, Edit15, Edit19
    std::array<QLineEdit *, 5> UnitEdits{};    // Edit4, Edit8, Edit12, Edit16, Edit20
    QPushButton *BitBtn1 = nullptr; // "Salvar"
    QPushButton *BitBtn7 = nullptr; // "Cancelar"

signals:
    // The controls exist now; their signals can be connected.
    void ControlsBuilt();

protected:
    void Build() override;
    void ControlsReady() override;

private:
    // The controls show the core's values where they differ.
    void ShowSettings();
    void WireEdits();

    varnix::TBoardSettings &settings_;
};
