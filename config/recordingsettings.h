#pragma once

// The recording to a file, kept in the settings file's section [GRAVAÇÃO]
// (Arquivo, Formato, Ativa, Dividir, ManterDias), which the Windows program
// ignores. The section is written only once a file was chosen, so a first
// start and a save with no recording leave the file as the Windows program
// would; Dividir and ManterDias only once either was used, so an older
// section stays byte for byte as it was.

#include <QString>

#include <optional>

class TIniFile;

namespace varnix {

struct RecordingSettings {
    // The most ManterDias takes: a hundred years.
    static constexpr int MaxKeepDays = 36'500;

    QString file;
    int format = 0; // 0: comma and decimal point; 1: semicolon and the locale's decimal mark
    bool active = false;
    // Dividir: a file per local calendar day.
    bool splitByDay = false;
    // ManterDias: with splitByDay, the day files kept before today's; 0 keeps all.
    int keepDays = 0;
    // The keys were in the file (or set since), so a save writes them.
    bool splitKeyed = false;
    bool keepKeyed = false;
    bool operator==(const RecordingSettings &) const = default;
};

// Nothing when the file or the section is absent, or no file is named. A
// value that cannot be used reads as its default; RecordingSettingsProblem
// names it.
std::optional<RecordingSettings> ReadRecordingSettings(const QString &path);

// The first value of [GRAVAÇÃO] that cannot be used, as a sentence naming
// the key; nothing when all can.
std::optional<QString> RecordingSettingsProblem(const QString &path);

// The values as written, or nothing when they cannot be used. An empty value
// is the default.
std::optional<bool> ParseSplitByDay(const QString &text);
std::optional<int> ParseKeepDays(const QString &text);

void WriteRecordingSettings(TIniFile &ini, const RecordingSettings &settings);

} // namespace varnix
