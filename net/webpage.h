#pragma once

// The live page served at "/": the whole page in one answer, its script and
// style inline, the chart library from /chart.js, and the session's state at
// the moment of the request as its first data; the event stream
// (/api/eventos) then brings each change. Pure.

#include "net/websnapshot.h"

#include <string>
#include <string_view>

namespace varnix {

std::string PageHtml(const WebSnapshot &snapshot);

// The text with &, <, >, " and ' as character references.
std::string HtmlText(std::string_view text);

// The page's first data: {"placa":..., "estado":{...}, "canais":[{"canal":1,
// "titulo":..., "unidade":..., "leitura":{...} or null, "alarme":"normal",
// "reconhecido":true, "historico":[[ms,value],...]}, ...]}, safe inside a
// <script> element.
std::string InitialJson(const WebSnapshot &snapshot);

} // namespace varnix
