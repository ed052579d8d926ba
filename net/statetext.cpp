/*
 * Turns link states, libmosquitto and system error codes, CONNACK reason codes and OpenSSL reason
 * texts into the Portuguese lines the page shows. Only header constants are used. The error
 * mappings fall back to a generic text that carries the raw code, so an unlisted error still shows
 * its number.
 */
#include "net/statetext.h"

// Only the constants are used; nothing here links libmosquitto.
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <string_view>

namespace varnix {

namespace {

const std::string NameNotFound = "Servidor não encontrado";
const std::string Refused = "Conexão recusada";
const std::string Unreachable = "Servidor inalcançável";
const std::string NotTrusted = "Certificado não confiável";
const std::string CredentialsRefused = "Usuário ou senha recusados";
const std::string Lost = "Conexão perdida";
const std::string InvalidAnswer = "Resposta inválida do servidor";
const std::string NotAnswering = "Servidor não responde";
const std::string NoTls = "O servidor não fala TLS";

bool EndsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

std::string LinkStateText(LinkState state)
{
    // Failed shares the Disconnected text, and the return after the switch also covers any value
    // outside the enum.
    switch (state) {
    case LinkState::Connected:
        return "Conectado";
    case LinkState::Connecting:
        return "Conectando…";
    case LinkState::Disconnected:
    case LinkState::Failed:
        break;
    }
    return "Desconectado";
}

std::string MosquittoErrorText(int mosquittoError, int systemError)
{
    switch (mosquittoError) {
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_LOOKUP:
        return NameNotFound;
    case MOSQ_ERR_CONN_REFUSED:
        return Refused;
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
    case MOSQ_ERR_OCSP:
        return NotTrusted;
    case MOSQ_ERR_AUTH:
    case MOSQ_ERR_ACL_DENIED:
        return CredentialsRefused;
    case MOSQ_ERR_TIMEOUT:
        return Unreachable;
    case MOSQ_ERR_KEEPALIVE:
        return NotAnswering;
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
    case MOSQ_ERR_DUPLICATE_PROPERTY:
        return InvalidAnswer;
    case MOSQ_ERR_NO_CONN:
    case MOSQ_ERR_CONN_LOST:
        return Lost;
    // A system error, where the errno value picks the text; errno 0 is taken as a lost connection.
    case MOSQ_ERR_ERRNO:
        switch (systemError) {
        case ECONNREFUSED:
            return Refused;
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ETIMEDOUT:
        case EHOSTDOWN:
        case ENETDOWN:
            return Unreachable;
        case ECONNRESET:
        case EPIPE:
        case 0:
            return Lost;
        default:
            break;
        }
        break;
    default:
        break;
    }
    // The fallback is "Erro de conexão (n)", with "/errno" added only for MOSQ_ERR_ERRNO, so an
    // unmapped system error can still be looked up.
    return "Erro de conexão (" + std::to_string(mosquittoError) + (mosquittoError == MOSQ_ERR_ERRNO ? "/" + std::to_string(systemError) : "") + ")";
}

std::string ConnackText(int reasonCode)
{
    // Covers both the MQTT 3.1.1 CONNACK_ codes and the MQTT 5 MQTT_RC_ reason codes. Labels
    // grouped together must have distinct values, or the switch would not compile.
    switch (reasonCode) {
    case CONNACK_REFUSED_BAD_USERNAME_PASSWORD:
    case CONNACK_REFUSED_NOT_AUTHORIZED:
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
    case MQTT_RC_NOT_AUTHORIZED:
    case MQTT_RC_BANNED:
        return CredentialsRefused;
    case CONNACK_REFUSED_SERVER_UNAVAILABLE:
    case MQTT_RC_SERVER_UNAVAILABLE:
        return "Servidor indisponível";
    default:
        break;
    }
    return "Conexão recusada pelo servidor (" + std::to_string(reasonCode) + ")";
}

std::string TlsFailureText(std::string_view opensslError)
{
    // OpenSSL's reason texts, the last part of its error line: a peer that
    // answers the handshake with other bytes, or closes on it, as a plain
    // MQTT listener does.
    for (const std::string_view notTls : {"wrong version number", "unexpected eof while reading",
                                          "packet length too long", "record layer failure"})
        if (EndsWith(opensslError, notTls))
            return NoTls;
    // Any other OpenSSL reason, failed certificate checks included, is reported as an untrusted
    // certificate.
    return NotTrusted;
}

std::string CaFileErrorText()
{
    return "Certificado da autoridade ilegível";
}

std::string UndeliveredText(std::uint64_t waiting, std::uint64_t dropped)
{
    // Uses the singular only when n is exactly 1: 1 gives "1 mensagem descartada", while 0 and 2
    // take the plural.
    const auto counted = [](std::uint64_t n, const char *one, const char *many) {
        return std::to_string(n) + ' ' + (n == 1 ? one : many);
    };
    // Gives an empty string when nothing was lost. Example: waiting 3 and dropped 2 gives "3
    // mensagens não entregues ao servidor ao parar; 2 descartadas antes, com a fila cheia".
    // Waiting 0 and dropped 1 gives "1 mensagem descartada com a fila cheia".
    if (waiting == 0 && dropped == 0)
        return {};
    if (waiting == 0)
        return counted(dropped, "mensagem descartada", "mensagens descartadas") + " com a fila cheia";
    std::string text = counted(waiting, "mensagem não entregue", "mensagens não entregues") + " ao servidor ao parar";
    if (dropped > 0)
        text += "; " + counted(dropped, "descartada", "descartadas") + " antes, com a fila cheia";
    return text;
}

} // namespace varnix
