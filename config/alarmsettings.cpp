/*
 * Reads, writes, shows and checks the per-channel alarm limits of the [ALARMES] section. Reading
 * runs the stored texts through the same ParseChannelLimitTexts check the page uses, so a channel
 * the file holds is refused exactly as the page would refuse it, and its texts are kept. Writing
 * touches a key only when it is set or already present. AlarmTextsOf turns settings back into page
 * texts.
 */
#include "config/alarmsettings.h"

#include "board/alarmevent.h"

#include "config/configuration.h"
#include "config/inifile.h"
#include "config/savecheck.h"

#include <charconv>
#include <cmath>

namespace varnix {

namespace {

const QString Section = QStringLiteral("ALARMES");
const QString KeySound = QStringLiteral("Som");

// Binds each limit to its key suffix, its value in ChannelLimits, its caption and its text in
// ChannelLimitTexts. This lets reading, writing, showing and parsing walk the four limits through
// one table. The order runs from lowest to highest, and the order check relies on it: index 1 and
// 2 are the pair that must differ strictly.
struct LimitKey {
    const char *suffix;
    std::optional<double> ChannelLimits::*limit;
    const QString *caption;
    QString ChannelLimitTexts::*text;
};
const std::array<LimitKey, 4> LimitKeys = {{
    {"MinimoCritico", &ChannelLimits::lowCritical, &LowCriticalCaption, &ChannelLimitTexts::lowCritical},
    {"Minimo", &ChannelLimits::low, &LowCaption, &ChannelLimitTexts::low},
    {"Maximo", &ChannelLimits::high, &HighCaption, &ChannelLimitTexts::high},
    {"MaximoCritico", &ChannelLimits::highCritical, &HighCriticalCaption, &ChannelLimitTexts::highCritical},
}};

// Key(2, "Minimo") gives "Canal2Minimo".
QString Key(int channel, const char *suffix)
{
    return QStringLiteral("Canal%1%2").arg(channel).arg(QLatin1String(suffix));
}

// A value no write ever gives, to tell an absent key from an empty one.
const QString Absent = QStringLiteral("\x01");

// A key counts as present when a read with the Absent default returns anything else; an empty
// value written earlier still counts.
bool Present(TIniFile &ini, const QString &key)
{
    return ini.ReadString(Section, key, Absent) != Absent;
}

// Throws a message such as `Canal 3, "Máx.": ...` with the reason appended.
[[noreturn]] void Refuse(int channel, const QString &caption, const QString &why)
{
    throw ConfigurationError(
        QStringLiteral("Canal %1, \"%2\": %3").arg(channel).arg(caption, why).toStdString());
}

} // namespace

QString AlarmNumberText(double value, const std::string &decimalSeparator)
{
    return QString::fromStdString(ShortestNumberText(value, decimalSeparator));
}

std::optional<double> ParseAlarmNumber(const QString &text)
{
    // A comma becomes a point, and more than one point is refused: "1,5" reads as 1.5, while
    // "1.000,5" is refused.
    QByteArray bytes = text.trimmed().toLatin1();
    bytes.replace(',', '.');
    if (bytes.isEmpty() || bytes.count('.') > 1)
        return std::nullopt;
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // from_chars takes no plus sign, and no blanks inside.
    if (*begin == '+')
        ++begin;
    // After one leading '+' is skipped, a second sign is refused, as is a lone "+". So "+-3"
    // fails, while "-3" reaches from_chars, which takes a minus itself.
    if (begin == end || (begin != bytes.constData() && (*begin == '-' || *begin == '+')))
        return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(begin, end, value, std::chars_format::general);
    // The whole text must be consumed ("1.5x" fails). An out-of-range value fails through ec, and
    // "inf" or "nan", which from_chars accepts, fail the finite check.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

SavedAlarms ReadAlarmSettings(const QString &path)
{
    SavedAlarms saved;
    // With no file the defaults stand and sectionRead stays false.
    if (!ConfigurationFilePresent(path))
        return saved;
    TIniFile ini(path);
    // The file's numbers have a decimal point; ParseAlarmNumber takes a comma too.
    const NumberFormat file{".", ""};
    for (int channel = 1; channel <= 5; ++channel) {
        ChannelLimitTexts texts;
        for (const LimitKey &key : LimitKeys) {
            const QString name = Key(channel, key.suffix);
            // Any one key of the section being present marks it as read.
            saved.sectionRead = saved.sectionRead || Present(ini, name);
            texts.*key.text = ini.ReadString(Section, name, QString());
        }
        const QString hysteresisKey = Key(channel, "Histerese");
        saved.sectionRead = saved.sectionRead || Present(ini, hysteresisKey);
        texts.hysteresis = ini.ReadString(Section, hysteresisKey, QString());
        const QString delayKey = Key(channel, "Atraso");
        saved.sectionRead = saved.sectionRead || Present(ini, delayKey);
        const QString delay = ini.ReadString(Section, delayKey, QString()).trimmed();
        bool isNumber = false;
        // An empty delay is the default 1. Text that is no integer becomes 0, which the delay
        // check refuses, so the channel lands in unusable.
        texts.delay = delay.isEmpty() ? 1 : delay.toInt(&isNumber);
        if (!delay.isEmpty() && !isNumber)
            texts.delay = 0;
        // A refused channel keeps default-constructed limits, which watch nothing, and its texts
        // are stored for the page to show.
        try {
            saved.settings.channels[channel - 1] = ParseChannelLimitTexts(channel, texts, file);
        } catch (const ConfigurationError &error) {
            saved.problems << QString::fromUtf8(error.what());
            saved.unusable[channel - 1] = texts;
        }
    }
    saved.sectionRead = saved.sectionRead || Present(ini, KeySound);
    saved.settings.sound = ini.ReadBool(Section, KeySound, true);
    return saved;
}

void WriteAlarmSettings(TIniFile &ini, const AlarmSettings &settings)
{
    for (int channel = 1; channel <= 5; ++channel) {
        const ChannelLimits &limits = settings.channels[channel - 1];
        for (const LimitKey &key : LimitKeys) {
            const QString name = Key(channel, key.suffix);
            const std::optional<double> &limit = limits.*key.limit;
            // A cleared limit is written as empty only when the file already has its key, so a
            // limit never set adds no key.
            if (limit)
                ini.WriteString(Section, name, AlarmNumberText(*limit));
            else if (Present(ini, name))
                ini.WriteString(Section, name, QString());
        }
        const QString hysteresisKey = Key(channel, "Histerese");
        // 0 and 1 are the defaults; these keys are written only when the value differs or the key
        // exists.
        if (limits.hysteresis != 0 || Present(ini, hysteresisKey))
            ini.WriteString(Section, hysteresisKey, AlarmNumberText(limits.hysteresis));
        const QString delayKey = Key(channel, "Atraso");
        if (limits.delay != 1 || Present(ini, delayKey))
            ini.WriteInteger(Section, delayKey, limits.delay);
    }
    ini.WriteBool(Section, KeySound, settings.sound);
}

// Unset limits become empty texts, while the hysteresis is always shown as a number, so 0 shows as
// "0".
AlarmTexts AlarmTextsOf(const AlarmSettings &settings, const NumberFormat &format)
{
    AlarmTexts texts;
    for (std::size_t i = 0; i < 5; ++i) {
        const ChannelLimits &limits = settings.channels[i];
        for (const LimitKey &key : LimitKeys) {
            const std::optional<double> &limit = limits.*key.limit;
            texts[i].*key.text = limit ? AlarmNumberText(*limit, format.decimalSeparator) : QString();
        }
        texts[i].hysteresis = AlarmNumberText(limits.hysteresis, format.decimalSeparator);
        texts[i].delay = limits.delay;
    }
    return texts;
}

ChannelLimits ParseChannelLimitTexts(int channel, const ChannelLimitTexts &fields, const NumberFormat &format)
{
    ChannelLimits limits;
    auto parse = [&](const QString &text, const QString &caption) -> std::optional<double> {
        QString plain = text.trimmed();
        // The locale's separator is turned into a point first, and ParseAlarmNumber still takes a
        // comma. With separator "," the text "2,5" gives 2.5. The refusal quotes the trimmed text
        // as typed.
        plain.replace(QString::fromStdString(format.decimalSeparator), QStringLiteral("."));
        if (plain.isEmpty())
            return std::nullopt;
        const auto value = ParseAlarmNumber(plain);
        if (!value)
            Refuse(channel, caption, QStringLiteral("\"%1\" não é um número.").arg(text.trimmed()));
        return value;
    };
    for (const LimitKey &key : LimitKeys)
        limits.*key.limit = parse(fields.*key.text, *key.caption);
    // An empty hysteresis means 0.
    limits.hysteresis = parse(fields.hysteresis, HysteresisCaption).value_or(0);
    if (limits.hysteresis < 0)
        Refuse(channel, HysteresisCaption, QStringLiteral("não pode ser negativa."));
    if (fields.delay < 1 || fields.delay > ChannelLimits::MaxDelay)
        Refuse(channel, DelayCaption, QStringLiteral("deve ficar entre 1 e %1 leituras.").arg(ChannelLimits::MaxDelay));
    limits.delay = fields.delay;

    // Each pair that is set must keep the order of the captions.
    for (std::size_t a = 0; a < LimitKeys.size(); ++a) {
        for (std::size_t b = a + 1; b < LimitKeys.size(); ++b) {
            const auto &lower = limits.*LimitKeys[a].limit;
            const auto &upper = limits.*LimitKeys[b].limit;
            if (!lower || !upper)
                continue;
            // Mín. and Máx. may not meet: a value cannot be below one and above the other.
            const bool strict = a == 1 && b == 2;
            if (strict ? *lower >= *upper : *lower > *upper)
                Refuse(channel, *LimitKeys[b].caption,
                       QStringLiteral("deve ser %1 \"%2\".")
                           .arg(strict ? QStringLiteral("maior que") : QStringLiteral("maior ou igual a"),
                                *LimitKeys[a].caption));
        }
    }

    // An alarm ends once the value is back inside both limits of its level
    // by more than the hysteresis: with both set, that needs room between them.
    const std::pair<std::optional<double>, std::optional<double>> bands[] = {
        {limits.low, limits.high}, {limits.lowCritical, limits.highCritical}};
    for (const auto &[low, high] : bands) {
        // With low 0, high 10 and hysteresis 5, 2·5 = 10 is at least 10, so the value is refused
        // and the message shows 10; a hysteresis of 4.9 passes. The critical pair is checked the
        // same way.
        if (low && high && 2 * limits.hysteresis >= *high - *low)
            Refuse(channel, HysteresisCaption,
                   QStringLiteral("deve ser menor que a metade da distância entre os limites opostos (%1); "
                                  "assim o alarme nunca terminaria.")
                       .arg(AlarmNumberText(*high - *low, format.decimalSeparator)));
    }
    return limits;
}

std::array<ChannelLimits, 5> ParseAlarmTexts(const AlarmTexts &texts, const NumberFormat &format)
{
    std::array<ChannelLimits, 5> channels;
    // Channels are checked 1 to 5, and the first refusal's throw ends the whole parse.
    for (int channel = 1; channel <= 5; ++channel)
        channels[channel - 1] = ParseChannelLimitTexts(channel, texts[channel - 1], format);
    return channels;
}

} // namespace varnix
