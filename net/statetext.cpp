#include "net/statetext.h"

// Only the constants are used; nothing here links libmosquitto.
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>

namespace varnix {

namespace {

const std::string NameNotFound = "Servidor não encontrado";
const std::string Refused = "Conexão recusada";
const std::string Unreachable = "Servidor inalcançável";
const std::string NotTrusted = "Certificado não confiável";
const std::string CredentialsRefused = "Usuário ou senha recusados";
const std::string Lost = "Conexão perdida";

} // namespace

std::string LinkStateText(LinkState state)
{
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
    case MOSQ_ERR_KEEPALIVE:
        return Unreachable;
    case MOSQ_ERR_NO_CONN:
    case MOSQ_ERR_CONN_LOST:
        return Lost;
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
    return "Erro de conexão (" + std::to_string(mosquittoError) + (mosquittoError == MOSQ_ERR_ERRNO ? "/" + std::to_string(systemError) : "") + ")";
}

std::string ConnackText(int reasonCode)
{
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

std::string CaFileErrorText()
{
    return "Certificado da autoridade ilegível";
}

} // namespace varnix
