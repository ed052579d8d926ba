#pragma once

// How many times slower a sanitizer makes this build. A bound that tells a
// frozen window from a working one is scaled by it, so that the checker's
// own cost is not taken for a freeze.

#if defined(__SANITIZE_THREAD__)
inline constexpr int SanitizerSlowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int SanitizerSlowdown = 3;
#else
inline constexpr int SanitizerSlowdown = 1;
#endif
