#include "logger/logline.h"

namespace varnix {

QByteArray LogLine(Priority priority, const QString &text, bool journal, const QDateTime &now)
{
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QString head = journal ? QStringLiteral("<%1>").arg(int(priority))
                                 : now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
    return (head + flat + QLatin1Char('\n')).toUtf8();
}

} // namespace varnix
