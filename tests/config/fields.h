/*
 * Implements ConfigurationFields with plain members, so tests can set and read the configuration
 * page's values without any widgets. Channel accessors take 1-based channel numbers and use index
 * ch - 1, so ch must be 1 to 5.
 */
#pragma once

#include "config/configuration.h"
#include "config/configurationfields.h"

#include <QString>

#include <array>

// The configuration page's fields as plain values, with the page's starting values.
struct Fields : ConfigurationFields {
    QString boardTitle = "Placa de aquisição Varnix-S";
    // Must be a valid index into varnix::PortNames, because PortText indexes that array directly.
    int port = 0;
    std::array<bool, 5> record{true, true, true, true, true};
    std::array<QString, 5> title{"Canal 1", "Canal 2", "Canal 3", "Canal 4", "Canal 5"};
    std::array<QString, 5> precision{"3", "3", "3", "3", "3"};
    std::array<QString, 5> ratio{"1", "1", "1", "1", "1"};
    // Units start empty, unlike the other per-channel texts.
    std::array<QString, 5> unit{};

    QString BoardTitle() const override { return boardTitle; }
    void SetBoardTitle(const QString &t) override { boardTitle = t; }
    QString PortText() const override { return varnix::PortNames[port]; }
    void SelectPort(int index) override { port = index; }
    // Channel 1 is record[0] and channel 5 is record[4]; a channel number of 0 or 6 falls outside
    // the array.
    bool RecordFlag(int ch) const override { return record[ch - 1]; }
    void SetRecordFlag(int ch, bool on) override { record[ch - 1] = on; }
    QString Title(int ch) const override { return title[ch - 1]; }
    void SetTitle(int ch, const QString &t) override { title[ch - 1] = t; }
    QString PrecisionText(int ch) const override { return precision[ch - 1]; }
    void SetPrecisionText(int ch, const QString &t) override { precision[ch - 1] = t; }
    QString Ratio(int ch) const override { return ratio[ch - 1]; }
    void SetRatio(int ch, const QString &r) override { ratio[ch - 1] = r; }
    QString Unit(int ch) const override { return unit[ch - 1]; }
    void SetUnit(int ch, const QString &u) override { unit[ch - 1] = u; }
};
