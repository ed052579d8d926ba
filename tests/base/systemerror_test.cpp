/*
 * Checks that varnix::SystemErrorText gives fixed Portuguese phrases for common errno values.
 * Related causes share one phrase (EACCES and EPERM, ENOSPC and EDQUOT), and an errno outside that
 * set, here EXDEV, still gets a non-empty text.
 */
#include "base/systemerror.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(SystemErrorText, TheCommonCausesAreInPortuguese)
{
    const struct {
        int error;
        const char *text;
    } cases[] = {
        {ENOENT, "não existe"},       {EACCES, "sem permissão"},   {EPERM, "sem permissão"},
        {EISDIR, "é uma pasta"},      {ENOSPC, "disco cheio"},     {EDQUOT, "disco cheio"},
        {EROFS, "somente leitura"},   {EIO, "erro de entrada e saída"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(varnix::SystemErrorText(c.error), c.text) << c.error;
}

TEST(SystemErrorText, ARareCauseStillHasAReason)
{
    EXPECT_FALSE(varnix::SystemErrorText(EXDEV).empty());
}

} // namespace
