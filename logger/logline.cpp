/*
 * Builds one standard-error line from a message. Line ends become spaces, the text is passed
 * through ShownText, and the line gets a journal priority or local-time prefix plus a newline.
 */
#include "logger/logline.h"

#include "record/csvrow.h"

#include <cstdio>

namespace varnix {

namespace {

// "yyyy-MM-dd HH:mm:ss " by hand: QDateTime::toString would bring the
// calendar's and the locale's tables into every logger's memory.
QString TimeHead(const QDateTime &now)
{
    // An invalid time gives no prefix at all.
    if (!now.isValid())
        return {};
    const QDate date = now.date();
    const QTime time = now.time();
    char head[48];
    const int n = std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d ", date.year(), date.month(),
                                date.day(), time.hour(), time.minute(), time.second());
    return QString::fromLatin1(head, n);
}

} // namespace

QByteArray LogLine(Priority priority, const QString &text, bool journal, const QDateTime &now)
{
    QString flat = text;
    // "\r\n" is replaced first, so a CRLF line end becomes one space rather than two.
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QString head = journal ? QStringLiteral("<%1>").arg(int(priority)) : TimeHead(now);
    const QByteArray bytes = flat.toUtf8();
    const std::string shown = ShownText(std::string_view(bytes.constData(), std::size_t(bytes.size())), std::size_t(-1));
    return head.toUtf8() + QByteArray::fromStdString(shown) + '\n';
}

} // namespace varnix
