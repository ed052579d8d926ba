#pragma once

// The page "Configurações": the board's and the five channels' settings.
// Its fields are the live settings that every reading uses. Until the page
// is first shown it holds them without its controls, which are built then
// from what it holds: most sessions start, read and close without opening
// it, and its controls cost more to build than the rest of the window.

#include "app/lazypage.h"
#include "config/configurationfields.h"

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TSpinEdit;

class TConfigurationPage : public TLazyPage, public ConfigurationFields {
    Q_OBJECT
public:
    explicit TConfigurationPage(QWidget *parent = nullptr);

    QString BoardTitle() const override;
    void SetBoardTitle(const QString &title) override;
    QString PortText() const override;
    void SelectPort(int index) override;
    bool RecordFlag(int channel) const override;
    void SetRecordFlag(int channel, bool on) override;
    QString Title(int channel) const override;
    void SetTitle(int channel, const QString &title) override;
    QString PrecisionText(int channel) const override;
    void SetPrecisionText(int channel, const QString &text) override;
    QString Ratio(int channel) const override;
    void SetRatio(int channel, const QString &ratio) override;
    QString Unit(int channel) const override;
    void SetUnit(int channel, const QString &unit) override;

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
    // The board title changed, by the user or by loading.
    void BoardTitleChanged(const QString &title);
    // The controls exist now; their signals can be connected.
    void ControlsBuilt();

protected:
    void Build() override;
    void ControlsReady() override;

private:
    // The settings while the controls do not exist, with the controls'
    // first-start values.
    struct Held {
        QString boardTitle = QStringLiteral("Placa de aquisição Varnix-S");
        int port = 0;
        std::array<bool, 5> recordFlags{true, true, true, true, true};
        std::array<QString, 5> titles{QStringLiteral("Canal 1"), QStringLiteral("Canal 2"), QStringLiteral("Canal 3"),
                                      QStringLiteral("Canal 4"), QStringLiteral("Canal 5")};
        std::array<QString, 5> precisions{QStringLiteral("3"), QStringLiteral("3"), QStringLiteral("3"),
                                          QStringLiteral("3"), QStringLiteral("3")};
        std::array<QString, 5> ratios{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                                      QStringLiteral("1")};
        std::array<QString, 5> units;
    };
    Held held_;
};
