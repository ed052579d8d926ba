/*
 * Turns errno values into short Portuguese reasons for a message, giving causes that a person
 * would treat alike the same text, such as EACCES with EPERM and ENOSPC with EDQUOT; any other
 * value gets strerror's text.
 */
#include "base/systemerror.h"

#include <cerrno>
#include <cstring>

namespace varnix {

std::string SystemErrorText(int error)
{
    switch (error) {
    case ENOENT:
        return "não existe";
    case EACCES:
    case EPERM:
        return "sem permissão";
    case EISDIR:
        return "é uma pasta";
    case ENOTDIR:
        return "uma parte do caminho não é uma pasta";
    case ENOSPC:
    case EDQUOT:
        return "disco cheio";
    case EROFS:
        return "somente leitura";
    case EIO:
        return "erro de entrada e saída";
    case ENXIO:
    case ENODEV:
        return "dispositivo ausente";
    case EBUSY:
        return "em uso";
    case ENAMETOOLONG:
        return "nome longo demais";
    case ELOOP:
        return "atalhos demais no caminho";
    case EMFILE:
    case ENFILE:
        return "arquivos abertos demais";
    case EFBIG:
        return "arquivo grande demais";
    default:
        // strerror's text depends on the C library and the locale; it is copied into the returned
        // string at once.
        return std::strerror(error);
    }
}

} // namespace varnix
