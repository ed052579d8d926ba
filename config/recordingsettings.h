#pragma once

// The recording to a file, kept in the settings file's section [GRAVAÇÃO]
// (Arquivo, Formato, Ativa), which the Windows program ignores. The section
// is written only once a file was chosen, so a first start and a save with
// no recording leave the file as the Windows program would.

#include <QString>

#include <optional>

class TIniFile;

namespace varnix {

struct RecordingSettings {
    QString file;
    int format = 0; // 0: comma and decimal point; 1: semicolon and the locale's decimal mark
    bool active = false;
    bool operator==(const RecordingSettings &) const = default;
};

// Nothing when the file or the section is absent, or no file is named.
std::optional<RecordingSettings> ReadRecordingSettings(const QString &path);

void WriteRecordingSettings(TIniFile &ini, const RecordingSettings &settings);

} // namespace varnix
