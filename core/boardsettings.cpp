/*
 * Holds the board title, the port and five channels' settings. Each setter assigns only a value
 * that differs and then emits Changed, so a repeated value signals nothing.
 */
#include "core/boardsettings.h"

#include "config/configuration.h"

namespace varnix {

TBoardSettings::TBoardSettings(QObject *parent)
    : QObject(parent)
{
    // Titles start as "Canal 1" to "Canal 5"; the other fields take the defaults of
    // ChannelSettings.
    for (int i = 0; i < 5; ++i)
        channels_[i].title = QStringLiteral("Canal %1").arg(i + 1);
}

template <typename T> void TBoardSettings::Set(T &field, const T &value)
{
    if (field == value)
        return;
    field = value;
    emit Changed();
}

void TBoardSettings::SetBoardTitle(const QString &title)
{
    if (title == boardTitle_)
        return;
    boardTitle_ = title;
    // The title has its own signal besides Changed, and both come after the assignment, so a slot
    // reads the new value.
    emit BoardTitleChanged(title);
    emit Changed();
}

void TBoardSettings::SelectPort(int index)
{
    Set(port_, index);
}

void TBoardSettings::SetRecordFlag(int channel, bool on)
{
    // at() throws std::out_of_range for a channel outside 1..5.
    Set(channels_.at(channel - 1).recordFlag, on);
}

void TBoardSettings::SetTitle(int channel, const QString &title)
{
    Set(channels_.at(channel - 1).title, title);
}

void TBoardSettings::SetPrecisionText(int channel, const QString &text)
{
    Set(channels_.at(channel - 1).precisionText, text);
}

void TBoardSettings::SetRatio(int channel, const QString &ratio)
{
    Set(channels_.at(channel - 1).ratio, ratio);
}

void TBoardSettings::SetUnit(int channel, const QString &unit)
{
    Set(channels_.at(channel - 1).unit, unit);
}

QString TBoardSettings::PortText() const
{
    return PortNames.value(port_);
}

ChannelFields TBoardSettings::Fields(int channel) const
{
    const ChannelSettings &settings = Channel(channel);
    bool isInteger = false;
    // Example: "2" gives precision 2, while "2.5" or an empty text fails toInt and gives 0.
    const int precision = settings.precisionText.toInt(&isInteger);
    return ChannelFields{isInteger ? precision : 0, settings.ratio.toStdString(), settings.unit.toStdString()};
}

} // namespace varnix
