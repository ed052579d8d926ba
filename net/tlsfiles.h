#pragma once

// What a certificate and its key hold, read with GnuTLS, the library that
// libmicrohttpd serves HTTPS with: part of the web plugin only.

#include "net/webserver.h"

#include <string>
#include <vector>

namespace varnix {

// Each text's problem as WebTlsCheck tells it, and the certificate's end.
WebTlsCheck CheckTlsPair(const std::string &certificatePem, const std::string &keyPem);

// The names and addresses the certificate is for (its subject's common name
// and its alternative names), as a Host header gives them; none when it
// cannot be read.
std::vector<std::string> CertificateNames(const std::string &certificatePem);

} // namespace varnix
