#pragma once

// The reason a person reads when the system refuses a file or a device, in
// Portuguese for the common causes; a rare cause keeps the C library's text,
// which is still better than no reason at all.

#include <string>

namespace varnix {

std::string SystemErrorText(int error);

} // namespace varnix
