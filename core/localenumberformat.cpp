/*
 * Builds a NumberFormat from the locale's decimal point and, unless the locale is C or omits
 * grouping, its group separator.
 */
#include "core/localenumberformat.h"

varnix::NumberFormat LocaleNumberFormat(const QLocale &locale)
{
    const bool grouping = locale.language() != QLocale::C && !(locale.numberOptions() & QLocale::OmitGroupSeparator);
    return {locale.decimalPoint().toStdString(), grouping ? locale.groupSeparator().toStdString() : std::string()};
}
