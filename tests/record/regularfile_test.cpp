/*
 * Checks that FileKind names each st_mode file type with the Portuguese phrase its messages use;
 * character and block devices share one phrase, whatever the permission bits.
 */
#include "record/regularfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace varnix;

namespace {

TEST(FileKind, EachTypeNamedAsAMessageSaysIt)
{
    const struct {
        mode_t mode;
        const char *kind;
    } cases[] = {
        {S_IFREG | 0644, "um arquivo comum"}, {S_IFDIR | 0755, "uma pasta"},    {S_IFIFO | 0644, "um FIFO"},
        {S_IFCHR | 0666, "um dispositivo"},   {S_IFBLK | 0660, "um dispositivo"}, {S_IFSOCK | 0755, "um socket"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileKind(c.mode), c.kind) << c.kind;
}

} // namespace
