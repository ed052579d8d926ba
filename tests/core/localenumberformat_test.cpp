/*
 * Runs LocaleNumberFormat over several locales and compares the decimal and thousands separators
 * it returns. pt_BR and en_US give their usual pairs. The C locale, however it is constructed, and
 * an en_US locale with grouping turned off both give an empty thousands separator.
 */
#include "core/localenumberformat.h"

#include <gtest/gtest.h>

namespace {

TEST(LocaleNumberFormat, SeparatorsOfTheLocaleAndNoGroupingWhereItHasNone)
{
    QLocale omitting(QLocale::English, QLocale::UnitedStates);
    omitting.setNumberOptions(QLocale::OmitGroupSeparator);
    const struct {
        const char *what;
        QLocale locale;
        const char *decimal;
        const char *thousands;
    } cases[] = {
        {"pt_BR", QLocale(QLocale::Portuguese, QLocale::Brazil), ",", "."},
        {"en_US", QLocale(QLocale::English, QLocale::UnitedStates), ".", ","},
        {"C by language", QLocale(QLocale::C), ".", ""},
        {"C by name", QLocale("C"), ".", ""},
        {"C.UTF-8 by name", QLocale("C.UTF-8"), ".", ""},
        {"QLocale::c()", QLocale::c(), ".", ""},
        {"grouping turned off", omitting, ".", ""},
    };
    for (const auto &c : cases) {
        // The trace names the failing locale, since every case runs in the same loop.
        SCOPED_TRACE(c.what);
        const varnix::NumberFormat format = LocaleNumberFormat(c.locale);
        EXPECT_EQ(format.decimalSeparator, c.decimal);
        EXPECT_EQ(format.thousandsSeparator, c.thousands);
    }
}

} // namespace
