/*
 * Maps a path's suffix, in any case, to a picture format and builds the save dialog's filters from
 * one table, so that suffixes, formats and filter texts stay in step. A path that already ends in
 * a known suffix keeps it; otherwise it takes the suffix of the chosen filter, or ".png" when the
 * filter matches none.
 */
#include "app/picturefile.h"

#include <QFileInfo>

namespace {

const struct {
    const char *suffix;
    PictureFormat format;
    const char *filter;
} Formats[] = {
    {"png", PictureFormat::Png, "Imagem PNG (*.png)"},
    {"svg", PictureFormat::Svg, "Imagem SVG (*.svg)"},
    {"pdf", PictureFormat::Pdf, "Documento PDF (*.pdf)"},
};

} // namespace

std::optional<PictureFormat> PictureFormatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const auto &f : Formats)
        if (suffix == QLatin1String(f.suffix))
            return f.format;
    return std::nullopt;
}

QString PictureFilters()
{
    QStringList filters;
    for (const auto &f : Formats)
        filters << QString::fromUtf8(f.filter);
    return filters.join(QStringLiteral(";;"));
}

QString WithPictureSuffix(const QString &path, const QString &chosenFilter)
{
    // A path such as "grafico.SVG" is kept as it is even when the chosen filter is PNG's.
    if (PictureFormatOf(path))
        return path;
    for (const auto &f : Formats)
        if (chosenFilter == QString::fromUtf8(f.filter))
            return path + QLatin1Char('.') + QLatin1String(f.suffix);
    return path + QStringLiteral(".png");
}
