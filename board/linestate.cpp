/*
 * Classifies open() failures by errno into line states and turns states into the panel's
 * Portuguese text and tooltip. It also holds the two rules the reconnect logic uses: which state
 * stays shown after a loss, and which states are worth retrying.
 */
#include "board/linestate.h"

#include <cerrno>

namespace varnix {

LineState OpenFailureState(int error)
{
    // A read-only file system counts as missing permission. Any errno not listed, ENOENT included,
    // is treated as not found.
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return LineState::NoPermission;
    case EBUSY:
    case EWOULDBLOCK:
        return LineState::Busy;
    case ENOTTY:
    case EISDIR:
        return LineState::NotSerial;
    default:
        return LineState::NotFound;
    }
}

QString LineStateText(LineState state)
{
    switch (state) {
    case LineState::Connected: return QStringLiteral("Conectada");
    case LineState::NotFound: return QStringLiteral("Não encontrada");
    case LineState::NoPermission: return QStringLiteral("Sem permissão");
    case LineState::Busy: return QStringLiteral("Em uso");
    case LineState::NotSerial: return QStringLiteral("Não é uma porta serial");
    case LineState::Lost: return QStringLiteral("Desconectada");
    }
    // Reached only for values outside the enumeration.
    return {};
}

QString LineStateToolTip(const LineEvent &event)
{
    if (event.state != LineState::NoPermission)
        return event.device;
    // With no group known, the message names "dialout".
    const QString group = event.group.isEmpty() ? QStringLiteral("dialout") : event.group;
    return QStringLiteral("Sem permissão para abrir %1, que pertence ao grupo %2.\n"
                          "Para entrar no grupo: sudo usermod -aG %2 $USER\n"
                          "(vale a partir da próxima sessão)")
        .arg(event.device, group);
}

LineState ShownLineState(LineState shown, LineState next)
{
    // Only Lost followed by NotFound keeps the old state. Lost followed by NoPermission shows
    // NoPermission.
    if (shown == LineState::Lost && next == LineState::NotFound)
        return LineState::Lost;
    return next;
}

bool RetriesOpening(LineState state)
{
    // NotSerial is never retried, and Connected stops retrying.
    return state == LineState::NotFound || state == LineState::NoPermission || state == LineState::Busy
           || state == LineState::Lost;
}

} // namespace varnix
