#pragma once

// What "Salvar" checks before it writes: texts the file would not give back
// as they stand, ratios that would read back as another number, and a file
// that another program changed since this monitor last read or wrote it.

#include "config/configurationfields.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace varnix {

class ConfigurationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field whose text would not read back from the file as it stands: its
// name as the page captions it, and what would be lost, in words.
struct TextLoss {
    QString field;
    QString lost;
};

std::vector<TextLoss> TextsLostOnSave(const ConfigurationFields &fields);

// The question that lists the losses and asks whether to save all the same.
QString TextLossQuestion(const std::vector<TextLoss> &losses);

// A ratio text as the readings parse it, in the locale's format; nothing
// when it is no number.
using RatioParser = std::function<std::optional<long double>(const QString &)>;

// Throws ConfigurationError, naming the channel, when a ratio as the file
// would give it back parses as another number than the field holds, or as
// none where the field holds one.
void CheckRatiosReadBack(const ConfigurationFields &fields, const RatioParser &parse);

// The file changed behind this monitor's back: its bytes now differ from
// those it last read or wrote, or it has seen none.
bool ChangedSince(const std::optional<QByteArray> &seen, const QByteArray &now);

inline const QString ChangedOnDiskQuestion =
    QStringLiteral("O arquivo de configuração foi alterado por outro programa. Substituir?");

} // namespace varnix
