/*
 * Turns libcanberra error codes into the Portuguese text the page shows. When a code is not one
 * listed, the text gives the number instead.
 */
#include "sound/soundtext.h"

#include <canberra.h>

namespace varnix {

namespace {

// Returns null for any code not listed, and SoundUnavailableText checks for that.
const char *Reason(int error)
{
    switch (error) {
    case CA_ERROR_NOTSUPPORTED: return "operação não suportada";
    case CA_ERROR_INVALID: return "argumento inválido";
    case CA_ERROR_STATE: return "estado inválido";
    case CA_ERROR_OOM: return "memória insuficiente";
    case CA_ERROR_NODRIVER: return "nenhum servidor ou dispositivo de som";
    case CA_ERROR_SYSTEM: return "erro do sistema";
    case CA_ERROR_CORRUPT: return "arquivo de som corrompido";
    case CA_ERROR_TOOBIG: return "arquivo de som grande demais";
    case CA_ERROR_NOTFOUND: return "som do alarme não encontrado no tema de sons";
    case CA_ERROR_DESTROYED: return "contexto de som destruído";
    case CA_ERROR_CANCELED: return "reprodução cancelada";
    case CA_ERROR_NOTAVAILABLE: return "servidor de som não disponível";
    case CA_ERROR_ACCESS: return "acesso negado";
    case CA_ERROR_IO: return "erro de entrada e saída";
    case CA_ERROR_INTERNAL: return "erro interno da biblioteca de som";
    case CA_ERROR_DISABLED: return "sons de eventos desativados";
    case CA_ERROR_FORKED: return "processo duplicado";
    case CA_ERROR_DISCONNECTED: return "conexão com o servidor de som perdida";
    default: return nullptr;
    }
}

} // namespace

std::string SoundUnavailableText(int canberraError)
{
    const char *reason = Reason(canberraError);
    // An unlisted code such as -99 gives "Som indisponível: erro -99 da biblioteca de som".
    return std::string("Som indisponível: ")
        + (reason ? reason : "erro " + std::to_string(canberraError) + " da biblioteca de som");
}

} // namespace varnix
