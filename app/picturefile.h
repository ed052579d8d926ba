#pragma once

// The picture formats "Exportar imagem" writes, told by the file's suffix.

#include "app/chartcanvas.h"

#include <QString>

#include <optional>

// PNG, SVG or PDF by the suffix, whatever its case; nothing for any other.
std::optional<PictureFormat> PictureFormatOf(const QString &path);

// The file dialog's filters, one per format.
QString PictureFilters();

// `path` with the suffix of the filter chosen when it has none of its own.
QString WithPictureSuffix(const QString &path, const QString &chosenFilter);
