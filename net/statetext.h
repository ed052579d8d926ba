#pragma once

// The short Portuguese texts that the page "Rede" shows for the link to the
// broker, and the mapping of libmosquitto's results to them.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnix {

enum class LinkState { Disconnected, Connecting, Connected, Failed };

// "Desconectado", "Conectando…", "Conectado"; Failed has no text of its own.
std::string LinkStateText(LinkState state);

// A libmosquitto result (MOSQ_ERR_*) with the errno it left, when it is
// MOSQ_ERR_ERRNO.
std::string MosquittoErrorText(int mosquittoError, int systemError);

// A refusal in the broker's CONNACK, MQTT 3.1.1 or 5 reason codes.
std::string ConnackText(int reasonCode);

// A TLS failure (MOSQ_ERR_TLS) by what OpenSSL said of it, the line that
// libmosquitto logs ("OpenSSL Error[0]: error:0A00010B:SSL
// routines::wrong version number"): a server that does not speak TLS, or
// otherwise a certificate not trusted.
std::string TlsFailureText(std::string_view opensslError);

// The CA file named on the page cannot be read.
std::string CaFileErrorText();

// What a publisher that stopped never delivered: the messages still waiting
// and those dropped before with the queue full; empty when there are none.
std::string UndeliveredText(std::uint64_t waiting, std::uint64_t dropped);

} // namespace varnix
