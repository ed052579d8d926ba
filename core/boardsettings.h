#pragma once

// The board's live settings as plain values: the board title, the port, and
// each channel's title, precision, ratio, unit and record flag. Every reading
// is shown with them as they are at that moment, saved or not; the pages edit
// them as the user types, and the settings file is loaded into them and saved
// from them.

#include "board/reading.h"
#include "config/configurationfields.h"

#include <QObject>
#include <QString>

#include <array>

namespace varnix {

struct ChannelSettings {
    QString title;
    QString precisionText = QStringLiteral("3");
    QString ratio = QStringLiteral("1");
    QString unit;
    bool recordFlag = true;
};

class TBoardSettings : public QObject, public ConfigurationFields {
    Q_OBJECT
public:
    // With the first-start values.
    explicit TBoardSettings(QObject *parent = nullptr);

    QString BoardTitle() const override { return boardTitle_; }
    void SetBoardTitle(const QString &title) override;
    QString PortText() const override;
    int PortIndex() const { return port_; }
    void SelectPort(int index) override;
    bool RecordFlag(int channel) const override { return Channel(channel).recordFlag; }
    void SetRecordFlag(int channel, bool on) override;
    QString Title(int channel) const override { return Channel(channel).title; }
    void SetTitle(int channel, const QString &title) override;
    QString PrecisionText(int channel) const override { return Channel(channel).precisionText; }
    void SetPrecisionText(int channel, const QString &text) override;
    QString Ratio(int channel) const override { return Channel(channel).ratio; }
    void SetRatio(int channel, const QString &ratio) override;
    QString Unit(int channel) const override { return Channel(channel).unit; }
    void SetUnit(int channel, const QString &unit) override;

    // channel is 1..5.
    const ChannelSettings &Channel(int channel) const { return channels_.at(channel - 1); }
    // What decoding a reading of the channel takes: a precision that is not a
    // whole number counts as 0, as the original form's spin edit gave it.
    ChannelFields Fields(int channel) const;

signals:
    // The board title changed, by the user or by loading.
    void BoardTitleChanged(const QString &title);
    // Any value changed.
    void Changed();

private:
    template <typename T> void Set(T &field, const T &value);

    QString boardTitle_ = QStringLiteral("Placa de aquisição Varnix-S");
    int port_ = 0;
    std::array<ChannelSettings, 5> channels_;
};

} // namespace varnix
