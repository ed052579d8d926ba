/*
 * Checks that SoundUnavailableText turns libcanberra error codes into Portuguese reasons. An
 * unknown code such as -99 falls back to a generic text that names the number.
 */
#include "sound/soundtext.h"

#include <canberra.h>

#include <gtest/gtest.h>

using namespace varnix;

TEST(SoundUnavailableText, NamesTheReasonInPortuguese)
{
    const std::pair<int, std::string> cases[] = {
        {CA_ERROR_NODRIVER, "Som indisponível: nenhum servidor ou dispositivo de som"},
        {CA_ERROR_NOTAVAILABLE, "Som indisponível: servidor de som não disponível"},
        {CA_ERROR_DISCONNECTED, "Som indisponível: conexão com o servidor de som perdida"},
        {CA_ERROR_NOTFOUND, "Som indisponível: som do alarme não encontrado no tema de sons"},
        {CA_ERROR_DISABLED, "Som indisponível: sons de eventos desativados"},
        {CA_ERROR_ACCESS, "Som indisponível: acesso negado"},
        {-99, "Som indisponível: erro -99 da biblioteca de som"},
    };
    for (const auto &[error, text] : cases)
        EXPECT_EQ(SoundUnavailableText(error), text) << error;
}

TEST(SoundUnavailableText, EveryErrorOfTheLibraryHasAReason)
{
    // The library's codes run downward from CA_ERROR_NOTSUPPORTED to just above _CA_ERROR_MAX.
    // None of them may get the generic fallback built on the next line, so a code without a reason
    // of its own fails here.
    for (int error = CA_ERROR_NOTSUPPORTED; error > _CA_ERROR_MAX; --error) {
        const std::string unknown = "Som indisponível: erro " + std::to_string(error) + " da biblioteca de som";
        EXPECT_NE(SoundUnavailableText(error), unknown);
    }
}
