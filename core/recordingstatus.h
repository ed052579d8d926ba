#pragma once

// The recording's state in one sentence, as the window and the logger say
// it: pure, so that both front ends say the same and say it once.

#include <QString>

namespace varnix {

enum class RecordingState {
    Off,     // not recording
    Opening, // the file is being opened and checked
    Writing, // rows go to the file
    Stopped, // a fault stopped it (tried again, or for good)
};

// Off: "Gravação desligada"; Opening: "Abrindo FILE…"; Writing: "Gravando em
// FILE"; Stopped: "Gravação parada: REASON".
QString RecordingStatusText(RecordingState state, const QString &file, const QString &reason);

} // namespace varnix
