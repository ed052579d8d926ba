#include "app/windowfonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>

namespace {

// The first of the families that is installed, or an empty list, which
// leaves the choice to the default font. Looked up in the list of installed
// families: QFontDatabase::hasFamily asks fontconfig to resolve each name as
// an alias, a search that costs more than the rest of the window's start.
QStringList FirstInstalled(const QStringList &families)
{
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : families)
        if (installed.contains(family, Qt::CaseInsensitive))
            return {family};
    return {};
}

const QStringList &FormFamily()
{
    static const QStringList family = FirstInstalled(
        {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    return family;
}

const QStringList &DisplayFamily()
{
    static const QStringList family = FirstInstalled({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    return family;
}

QFont Sized(const QStringList &families, int pixelSize)
{
    QFont font;
    if (!families.isEmpty())
        font.setFamilies(families);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

// The form's text is hinted by the font's own instructions: crisp at 11 px,
// as the Windows program drew it, and cheaper at start than FreeType's
// automatic hinter, which studies the whole face before its first glyph.
QFont WindowFont(int pixelSize)
{
    QFont font = Sized(FormFamily(), pixelSize);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

// At the displays' size hinting changes nothing one can see; unhinted, they
// do not call the automatic hinter in either.
QFont DisplayFont(int pixelSize)
{
    QFont font = Sized(DisplayFamily(), pixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

TProgramFontScope::TProgramFontScope(const QFont &font)
    : program_(QApplication::font())
{
    QApplication::setFont(font);
}

TProgramFontScope::~TProgramFontScope()
{
    QApplication::setFont(program_);
}
