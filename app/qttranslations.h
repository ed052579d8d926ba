#pragma once

// Qt's own texts (context menus, file dialogs, message box buttons) in the
// user's language; the program's own texts are Portuguese already.

class QLocale;
class QTranslator;

// Installs Debian's translation of Qt for the locale, if there is one, and
// returns it; nothing is installed for a locale Qt has no translation for.
QTranslator *InstallQtTranslations(const QLocale &locale);
