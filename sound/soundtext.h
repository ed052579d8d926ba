#pragma once

// What the page says when the alarm sound cannot be played (pure).

#include <string>

namespace varnix {

// When the sound server takes the connection but does not answer.
inline constexpr const char *SoundServerSilentText = "Som indisponível: o servidor de som não responde";

// "Som indisponível: " and the reason, in Portuguese, for one of
// libcanberra's error codes (CA_ERROR_*, canberra.h).
std::string SoundUnavailableText(int canberraError);

} // namespace varnix
