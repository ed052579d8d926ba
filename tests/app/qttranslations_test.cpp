/*
 * Checks that InstallQtTranslations installs a translator only for pt_BR, which turns Qt's own
 * widget texts into Portuguese, while other locales keep the English texts.
 */
#include "app/qttranslations.h"

#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTranslator>

#include <memory>

namespace {

// Builds a line edit's standard context menu and returns its action texts without "&" mnemonics or
// the shortcut after a tab.
QStringList MenuTexts()
{
    QLineEdit edit("texto");
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    }
    return texts;
}

TEST(QtTranslations, QtsOwnTextsFollowTheLocale)
{
    const struct {
        const char *locale;
        bool installed;
        const char *copy;
    } cases[] = {
        {"pt_BR", true, "Copiar"},
        {"pt_PT", false, "Copy"},
        {"C", false, "Copy"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        QTranslator *translator = InstallQtTranslations(QLocale(c.locale));
        EXPECT_EQ(translator != nullptr, c.installed);
        const QStringList texts = MenuTexts();
        EXPECT_TRUE(texts.contains(c.copy)) << texts.join(", ").toStdString();
        // The translator is removed and deleted, so the next case starts with untranslated texts.
        if (translator != nullptr) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
}

} // namespace
