/*
 * Builds the message that counts the skipped rows, lists the first kept problems and then counts
 * the rest.
 */
#include "record/badrowsmessage.h"

#include <algorithm>

namespace varnix {

QString BadRowsMessage(const LoadedRecord &loaded, const QString &name)
{
    if (loaded.badRows == 0)
        return {};
    QString text = loaded.badRows == 1
                       ? QStringLiteral("1 linha de %1 com erro foi ignorada:").arg(name)
                       : QStringLiteral("%1 linhas de %2 com erro foram ignoradas:").arg(loaded.badRows).arg(name);
    // Capped by all three values, so the list never reads past the kept problems and never shows
    // more than the skipped rows. With 7 bad rows and 5 problems kept, 5 are listed and 'e mais 2'
    // follows.
    const std::size_t listed = std::min({loaded.problems.size(), LoadedRecord::ProblemsKept, loaded.badRows});
    for (std::size_t i = 0; i < listed; ++i)
        text += QLatin1Char('\n') + QString::fromStdString(ShownText(loaded.problems[i], LoadedRecord::ProblemChars));
    const std::size_t more = loaded.badRows - listed;
    if (more == 1)
        text += QStringLiteral("\n… e mais 1 linha com erro.");
    else if (more > 1)
        text += QStringLiteral("\n… e mais %1 linhas com erro.").arg(more);
    return text;
}

} // namespace varnix
