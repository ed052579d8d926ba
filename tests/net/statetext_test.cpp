/*
 * Checks the Portuguese texts the network code shows for each link state. It also checks the text
 * for each failure, whether it comes from a libmosquitto result with its errno, a broker's CONNACK
 * or MQTT reason code, or OpenSSL's message on a TLS failure. A failure without a text of its own
 * shows its numbers instead. UndeliveredText sums up what a stop left behind, choosing singular or
 * plural for each count.
 */
#include "net/statetext.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <gtest/gtest.h>

#include <cerrno>

using namespace varnix;

TEST(StateText, LinkStates)
{
    EXPECT_EQ(LinkStateText(LinkState::Connected), "Conectado");
    EXPECT_EQ(LinkStateText(LinkState::Connecting), "Conectando…");
    EXPECT_EQ(LinkStateText(LinkState::Disconnected), "Desconectado");
}

TEST(StateText, MosquittoResults)
{
    struct Case {
        int error;
        int systemError;
        std::string text;
    };
    // A MOSQ_ERR_ERRNO result is judged by its system error, so refused, unreachable and reset
    // errnos share the texts of the matching mosquitto results. An errno without a text shows the
    // result and the errno, as the 14/13 case does. An unknown result with no errno shows only its
    // code.
    const Case cases[] = {
        {MOSQ_ERR_EAI, 0, "Servidor não encontrado"},
        {MOSQ_ERR_LOOKUP, 0, "Servidor não encontrado"},
        {MOSQ_ERR_ERRNO, ECONNREFUSED, "Conexão recusada"},
        {MOSQ_ERR_CONN_REFUSED, 0, "Conexão recusada"},
        {MOSQ_ERR_ERRNO, EHOSTUNREACH, "Servidor inalcançável"},
        {MOSQ_ERR_ERRNO, ENETUNREACH, "Servidor inalcançável"},
        {MOSQ_ERR_ERRNO, ETIMEDOUT, "Servidor inalcançável"},
        {MOSQ_ERR_TIMEOUT, 0, "Servidor inalcançável"},
        {MOSQ_ERR_TLS, 0, "Certificado não confiável"},
        {MOSQ_ERR_TLS_HANDSHAKE, 0, "Certificado não confiável"},
        {MOSQ_ERR_AUTH, 0, "Usuário ou senha recusados"},
        {MOSQ_ERR_CONN_LOST, 0, "Conexão perdida"},
        {MOSQ_ERR_ERRNO, ECONNRESET, "Conexão perdida"},
        {MOSQ_ERR_ERRNO, EACCES, "Erro de conexão (14/13)"},
        {MOSQ_ERR_NOT_SUPPORTED, 0, "Erro de conexão (10)"},
        {MOSQ_ERR_PROTOCOL, 0, "Resposta inválida do servidor"},
        {MOSQ_ERR_MALFORMED_PACKET, 0, "Resposta inválida do servidor"},
        {MOSQ_ERR_KEEPALIVE, 0, "Servidor não responde"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MosquittoErrorText(c.error, c.systemError), c.text) << c.error << "/" << c.systemError;
}

TEST(StateText, BrokerRefusals)
{
    // Old CONNACK codes and MQTT 5 reason codes for bad credentials or no authorization share one
    // text. A refusal without its own text shows its code, as for the protocol version.
    const std::pair<int, std::string> cases[] = {
        {CONNACK_REFUSED_BAD_USERNAME_PASSWORD, "Usuário ou senha recusados"},
        {CONNACK_REFUSED_NOT_AUTHORIZED, "Usuário ou senha recusados"},
        {MQTT_RC_BAD_USERNAME_OR_PASSWORD, "Usuário ou senha recusados"},
        {MQTT_RC_NOT_AUTHORIZED, "Usuário ou senha recusados"},
        {CONNACK_REFUSED_SERVER_UNAVAILABLE, "Servidor indisponível"},
        {CONNACK_REFUSED_PROTOCOL_VERSION, "Conexão recusada pelo servidor (1)"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(ConnackText(code), text) << code;
}

TEST(StateText, TlsFailuresByWhatOpensslSaid)
{
    // The text is chosen from OpenSSL's message. A verify or handshake failure reads as an
    // untrusted certificate, while a wrong version number, an unexpected end of file or an
    // overlong packet means the other side does not speak TLS. An empty message falls back to the
    // certificate text.
    const std::pair<const char *, std::string> cases[] = {
        {"OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed", "Certificado não confiável"},
        {"OpenSSL Error[0]: error:0A00010B:SSL routines::wrong version number", "O servidor não fala TLS"},
        {"OpenSSL Error[0]: error:0A000126:SSL routines::unexpected eof while reading", "O servidor não fala TLS"},
        {"OpenSSL Error[0]: error:0A0000C6:SSL routines::packet length too long", "O servidor não fala TLS"},
        {"OpenSSL Error[0]: error:0A000410:SSL routines::sslv3 alert handshake failure", "Certificado não confiável"},
        {"", "Certificado não confiável"},
    };
    for (const auto &[said, text] : cases)
        EXPECT_EQ(TlsFailureText(said), text) << said;
}

TEST(StateText, WhatAStopLeftUndelivered)
{
    struct Case {
        std::uint64_t waiting;
        std::uint64_t dropped;
        std::string text;
    };
    // The text is empty when nothing was left, and a count of one takes the singular. When some
    // readings also waited, the dropped count follows a semicolon with "antes"; otherwise it
    // stands alone.
    const Case cases[] = {
        {0, 0, ""},
        {1, 0, "1 mensagem não entregue ao servidor ao parar"},
        {15515, 0, "15515 mensagens não entregues ao servidor ao parar"},
        {15515, 143047, "15515 mensagens não entregues ao servidor ao parar; 143047 descartadas antes, com a fila cheia"},
        {2, 1, "2 mensagens não entregues ao servidor ao parar; 1 descartada antes, com a fila cheia"},
        {0, 1, "1 mensagem descartada com a fila cheia"},
        {0, 143047, "143047 mensagens descartadas com a fila cheia"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UndeliveredText(c.waiting, c.dropped), c.text) << c.waiting << "/" << c.dropped;
}
