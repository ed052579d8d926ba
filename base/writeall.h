#pragma once

// Writes all of data to fd, going on after a signal and after a short write;
// 0, or the error that stopped it, with done saying how much was written.
// A write of nothing at all that is no error counts as a full disk.

#include <cstddef>

namespace varnix {

int WriteAll(int fd, const char *data, std::size_t size, std::size_t *done = nullptr);

} // namespace varnix
