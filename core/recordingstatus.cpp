/*
 * Maps each recording state to its Portuguese sentence, putting in the file for Opening and
 * Writing and the reason for Stopped.
 */
#include "core/recordingstatus.h"

namespace varnix {

QString RecordingStatusText(RecordingState state, const QString &file, const QString &reason)
{
    switch (state) {
    case RecordingState::Off:
        return QStringLiteral("Gravação desligada");
    case RecordingState::Opening:
        return QStringLiteral("Abrindo %1…").arg(file);
    case RecordingState::Writing:
        return QStringLiteral("Gravando em %1").arg(file);
    case RecordingState::Stopped:
        return QStringLiteral("Gravação parada: %1").arg(reason);
    }
    // Reached only for a value outside the enum; gives an empty string.
    return {};
}

} // namespace varnix
