#pragma once

// The alarm limits of each channel and the sound, kept in the settings
// file's section [ALARMES], which the Windows program ignores. Limits are in
// the channel's unit; a limit that is not set raises nothing. The file holds
// numbers with a decimal point and takes a point or a comma back; the page
// shows and takes them in the locale's format.
//
// The section is written only once it was read or something in it is set,
// so a first start and a save with no alarms leave the file as the Windows
// program would.

#include "board/reading.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>

class TIniFile;

namespace varnix {

struct ChannelLimits {
    std::optional<double> lowCritical;
    std::optional<double> low;
    std::optional<double> high;
    std::optional<double> highCritical;
    double hysteresis = 0;
    int delay = 1; // readings in a row beyond a limit before the alarm starts

    static constexpr int MaxDelay = 100;
    bool Any() const { return lowCritical || low || high || highCritical; }
    bool operator==(const ChannelLimits &) const = default;
};

struct AlarmSettings {
    std::array<ChannelLimits, 5> channels;
    bool sound = true;

    bool operator==(const AlarmSettings &) const = default;
};


// Writes every key that is set or that the file already has, so that a limit
// cleared on the page is cleared in the file too.
void WriteAlarmSettings(TIniFile &ini, const AlarmSettings &settings);

// A channel's fields as the page holds them.
struct ChannelLimitTexts {
    QString lowCritical;
    QString low;
    QString high;
    QString highCritical;
    QString hysteresis;
    int delay = 1;
    bool operator==(const ChannelLimitTexts &) const = default;
};
using AlarmTexts = std::array<ChannelLimitTexts, 5>;

// The settings and whether the file has the section; the defaults when the
// file or the section is absent. An empty value is no limit. A channel whose
// values cannot be used as the page's check would refuse them (a text that
// is no finite number, limits out of order, a negative hysteresis or one an
// alarm could never end within, a delay outside 1 to 100) watches nothing:
// its refusal, in the page's words, is in problems, and its texts as the
// file holds them in unusable, so that they are shown rather than lost.
struct SavedAlarms {
    AlarmSettings settings;
    bool sectionRead = false;
    QStringList problems;
    std::array<std::optional<ChannelLimitTexts>, 5> unusable;
};
SavedAlarms ReadAlarmSettings(const QString &path);

// The page's captions, which the refusals name.
inline const QString LowCriticalCaption = QStringLiteral("Mín. crítico");
inline const QString LowCaption = QStringLiteral("Mín.");
inline const QString HighCaption = QStringLiteral("Máx.");
inline const QString HighCriticalCaption = QStringLiteral("Máx. crítico");
inline const QString HysteresisCaption = QStringLiteral("Histerese");
inline const QString DelayCaption = QStringLiteral("Atraso");

AlarmTexts AlarmTextsOf(const AlarmSettings &settings, const NumberFormat &format);

// The limits the fields hold, in the locale's format (a point is taken too);
// an empty field is no limit and an empty hysteresis is 0. Throws
// ConfigurationError naming the channel and the field: a text that is no
// finite number, limits out of order (Mín. crítico <= Mín. < Máx. <= Máx.
// crítico wherever both are set), a negative hysteresis, one at least as
// wide as the band between opposite limits (an alarm that could never
// end), a delay outside 1 to 100.
std::array<ChannelLimits, 5> ParseAlarmTexts(const AlarmTexts &texts, const NumberFormat &format);
ChannelLimits ParseChannelLimitTexts(int channel, const ChannelLimitTexts &fields, const NumberFormat &format);

// The shortest text with a decimal point that reads back as the same number,
// or with the given decimal separator in its place.
QString AlarmNumberText(double value, const std::string &decimalSeparator = ".");
// A number written with a decimal point or a comma, blanks around it
// allowed; nothing for anything else, infinities and NaN included.
std::optional<double> ParseAlarmNumber(const QString &text);

} // namespace varnix
