/*
 * Renders the live page as one HTML text. It holds a header, a card for each of the five channels,
 * the chart's canvas, the first data as a JSON script element, then the chart library and the
 * inline script. PageHtml writes the markup, with HtmlText escaping every title, and InitialJson
 * writes the same snapshot as data for the script. The inline script fills the cards and the chart
 * from that data at load. It then follows /api/eventos, whose "estado", "leitura" and "alarme"
 * events update those elements.
 */
#include "net/webpage.h"

#include "net/metrics.h"
#include "net/payload.h"

namespace varnix {

namespace {

// The display's colours are the window's: green on black, amber for
// alerta, red for crítico; an alarm not yet acknowledged blinks its title
// in its colour, amber once it has ended. While the board's line is down
// the displays fade, as their values are no longer the board's.
constexpr std::string_view Style = R"css(
:root { color-scheme: dark; }
body { margin: 0; font-family: "DejaVu Sans", "Liberation Sans", sans-serif; background: #c0dcc0; color: #000; }
header { padding: .5rem 1rem; background: #204020; color: #fff; }
h1 { margin: 0; font-size: 1.4rem; }
#estado { margin: .25rem 0 0; font-size: .95rem; }
#canais { display: grid; grid-template-columns: repeat(auto-fit, minmax(15rem, 1fr)); gap: .75rem; padding: .75rem; }
.canal { background: #e8f0e8; border-radius: .4rem; padding: .5rem; }
.canal h2 { margin: 0 0 .25rem; font-size: 1.05rem; padding: .1rem .3rem; border-radius: .2rem; }
.visor { display: block; background: #000; color: #00ff00; font: bold 2.2rem "DejaVu Sans Mono", monospace;
         text-align: right; padding: .3rem .5rem; border-radius: .2rem; min-height: 2.6rem; overflow-wrap: anywhere; }
.alerta .visor { color: #ffb000; }
.critico .visor { color: #ff2828; }
.desatualizada .visor { opacity: .4; }
.pisca-alerta h2 { animation: piscar-alerta 1s step-end infinite; }
.pisca-critico h2 { animation: piscar-critico 1s step-end infinite; }
@keyframes piscar-alerta { 0% { background: #ffb000; } 50% { background: transparent; } }
@keyframes piscar-critico { 0% { background: #ff2828; } 50% { background: transparent; } }
.hora, .alarme { margin: .2rem 0 0; font-size: .9rem; }
#grafico-area { padding: 0 .75rem .75rem; }
#grafico-area div { position: relative; height: 22rem; background: #fff; border-radius: .4rem; padding: .3rem; }
@media (max-width: 30rem) { .visor { font-size: 1.8rem; } #grafico-area div { height: 16rem; } }
)css";

// At load the script indexes the cards by data-canal, builds the chart only if Chart.js loaded,
// and applies the first data's state, readings and alarms. It then opens the event stream. After
// each open or reopen, the first "estado" clears every card before applying, because a new stream
// replays the monitor's present state and a channel it leaves out must show nothing. Chart redraws
// are batched to at most one per 250 ms. Each series keeps only points within ten minutes of its
// newest, and a null point leaves a gap after the link was lost.
constexpr std::string_view Script = R"js(
"use strict";
const inicial = JSON.parse(document.getElementById("inicial").textContent);
const cores = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e"];
const dezMinutos = 10 * 60 * 1000;
const nomesAlarme = { normal: "", alerta: "Alerta", critico: "Crítico" };
const canais = new Map();

function hora(iso) {
  const t = iso.match(/T(\d\d:\d\d:\d\d)/);
  return t ? "Lida às " + t[1] : "";
}

function mostrarLeitura(l) {
  const c = canais.get(l.channel);
  if (!c) return;
  c.el.querySelector(".visor").textContent = l.text;
  c.el.querySelector(".hora").textContent = hora(l.time);
  // A raw-volts frame is shown on display 1 but belongs to no channel's series.
  if (grafico && l.code < 5) {
    const serie = c.serie;
    const x = Date.parse(l.time);
    // A stream that starts again repeats the last reading.
    const ultimo = serie.data[serie.data.length - 1];
    if (ultimo && x <= ultimo.x) return;
    // No line is drawn across a time the board or the monitor was not there.
    if (c.quebra && ultimo) serie.data.push({ x, y: null });
    c.quebra = false;
    serie.data.push({ x, y: l.value });
    const limite = x - dezMinutos;
    while (serie.data.length && serie.data[0].x < limite) serie.data.shift();
    serie.hidden = false;
    agendarGrafico();
  }
}

function mostrarAlarme(canal, estado, reconhecido) {
  const c = canais.get(canal);
  if (!c) return;
  c.el.classList.remove("alerta", "critico", "pendente", "pisca-alerta", "pisca-critico");
  if (estado !== "normal") c.el.classList.add(estado);
  if (!reconhecido) c.el.classList.add("pendente", estado === "critico" ? "pisca-critico" : "pisca-alerta");
  let texto = nomesAlarme[estado] || "";
  if (!reconhecido) texto += (texto ? ", " : "Alarme encerrado, ") + "não reconhecido";
  c.el.querySelector(".alarme").textContent = texto;
}

function desatualizar(sim) {
  document.getElementById("canais").classList.toggle("desatualizada", sim);
  if (sim) for (const c of canais.values()) c.quebra = true;
}

function mostrarEstado(e) {
  document.getElementById("linha").textContent = e.linha;
  document.getElementById("gravacao").textContent = e.gravacao;
  desatualizar(!e.conectada);
}

// A stream starts with the monitor's present state, which replaces what the
// page shows: a channel it does not name has no reading, and no alarm.
function recomecar() {
  for (const [canal, c] of canais) {
    c.el.querySelector(".visor").textContent = "";
    c.el.querySelector(".hora").textContent = "";
    mostrarAlarme(canal, "normal", true);
  }
}

let grafico = null;
let desenho = 0;
function agendarGrafico() {
  if (desenho) return;
  desenho = setTimeout(() => { desenho = 0; grafico.update("none"); }, 250);
}

function doisDigitos(n) { return String(n).padStart(2, "0"); }

function criarGrafico() {
  if (typeof Chart === "undefined") return;
  const series = [];
  for (const c of inicial.canais) {
    const serie = {
      label: c.titulo || "Canal " + c.canal,
      data: c.historico.map(p => ({ x: p[0], y: p[1] })),
      borderColor: cores[c.canal - 1], backgroundColor: cores[c.canal - 1],
      pointRadius: 0, borderWidth: 2, hidden: c.historico.length === 0,
    };
    canais.get(c.canal).serie = serie;
    series.push(serie);
  }
  grafico = new Chart(document.getElementById("grafico"), {
    type: "line",
    data: { datasets: series },
    options: {
      animation: false, parsing: false, maintainAspectRatio: false,
      scales: { x: { type: "linear", ticks: { maxRotation: 0, callback: v => {
        const d = new Date(v); return doisDigitos(d.getHours()) + ":" + doisDigitos(d.getMinutes()) + ":" + doisDigitos(d.getSeconds());
      } } } },
      plugins: { legend: { labels: { filter: (item, data) => !data.datasets[item.datasetIndex].hidden } } },
    },
  });
}

document.querySelectorAll(".canal").forEach(el => canais.set(Number(el.dataset.canal), { el }));
criarGrafico();
mostrarEstado(inicial.estado);
for (const c of inicial.canais) {
  if (c.leitura) {
    const el = canais.get(c.canal).el;
    el.querySelector(".visor").textContent = c.leitura.text;
    el.querySelector(".hora").textContent = hora(c.leitura.time);
  }
  mostrarAlarme(c.canal, c.alarme, c.reconhecido);
}

let recomeco = false;
const eventos = new EventSource("api/eventos");
eventos.onopen = () => { recomeco = true; };
eventos.addEventListener("leitura", m => mostrarLeitura(JSON.parse(m.data)));
eventos.addEventListener("alarme", m => { const a = JSON.parse(m.data); mostrarAlarme(a.channel, a.state, a.acknowledged); });
eventos.addEventListener("estado", m => {
  if (recomeco) recomecar();
  recomeco = false;
  mostrarEstado(JSON.parse(m.data));
});
eventos.onerror = () => {
  document.getElementById("linha").textContent = "Sem contato com o monitor; tentando de novo…";
  desatualizar(true);
};
)js";

// The script uses this text both as a CSS class and as a key of nomesAlarme, and compares it with
// "normal" and "critico". It must therefore be one of "normal", "alerta" or "critico".
const char *LevelText(AlarmLevel level)
{
    return AlarmLevelName(level);
}

} // namespace

// Escapes the characters that could open a tag or close a quoted attribute, so a title cannot
// break the aria-label it is placed in. Every other byte, UTF-8 included, is copied unchanged.
// Example: A<B & "C" becomes A&lt;B &amp; &quot;C&quot;.
std::string HtmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Builds the JSON by hand, always with five channel objects in channel order; channel n is at
// index n-1. "leitura" is the stored ReadingPayload text inserted as it is, or null when the
// channel was not read in this session. Each "historico" point is a [timeMs, value] pair, which
// the script maps to the chart's x and y.
std::string InitialJson(const WebSnapshot &s)
{
    std::string out = "{\"placa\":" + JsonString(s.boardTitle);
    out += ",\"estado\":" + StatusPayload(s.status);
    out += ",\"canais\":[";
    for (int channel = 1; channel <= 5; ++channel) {
        const WebChannel &c = s.channels[channel - 1];
        if (channel > 1)
            out += ',';
        out += "{\"canal\":" + std::to_string(channel);
        out += ",\"titulo\":" + JsonString(c.title);
        out += ",\"unidade\":" + JsonString(c.unit);
        out += ",\"leitura\":" + (c.read ? c.payload : std::string("null"));
        out += ",\"alarme\":\"" + std::string(LevelText(c.level)) + "\"";
        out += std::string(",\"reconhecido\":") + (c.acknowledged ? "true" : "false");
        out += ",\"historico\":[";
        for (std::size_t i = 0; i < c.history.size(); ++i) {
            if (i > 0)
                out += ',';
            out += "[" + std::to_string(c.history[i].timeMs) + "," + JsonReal(c.history[i].value) + "]";
        }
        out += "]}";
    }
    out += "]}";
    // "</script>" in a title must not end the element: every "<" is escaped.
    std::string safe;
    safe.reserve(out.size());
    for (const char c : out) {
        if (c == '<')
            safe += "\\u003c";
        else
            safe += c;
    }
    return safe;
}

// An empty board title shows as "Varnix" in both the page title and the h1, while InitialJson
// still carries the raw title. An empty channel title becomes "Canal n", the same fallback the
// script uses for chart labels.
std::string PageHtml(const WebSnapshot &s)
{
    const std::string board = s.boardTitle.empty() ? std::string("Varnix") : s.boardTitle;
    std::string out;
    out.reserve(8192 + 40 * 5 * 600);
    out += "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<title>" + HtmlText(board) + " — Varnix</title>\n<style>";
    out += Style;
    out += "</style>\n</head>\n<body>\n<header>\n<h1 id=\"placa\">" + HtmlText(board) + "</h1>\n";
    // The spans start empty and the script fills them from the first data's "estado". The script
    // looks up the ids and classes written here: linha, gravacao, canais, grafico, inicial, visor,
    // hora, alarme and data-canal. Renaming one in the markup means renaming it in the script too.
    out += "<p id=\"estado\" role=\"status\"><span id=\"linha\"></span> · <span id=\"gravacao\"></span></p>\n";
    out += "</header>\n<main>\n<section id=\"canais\" aria-label=\"Canais\">\n";
    for (int channel = 1; channel <= 5; ++channel) {
        const WebChannel &c = s.channels[channel - 1];
        const std::string n = std::to_string(channel);
        const std::string title = c.title.empty() ? "Canal " + n : c.title;
        out += "<article class=\"canal\" id=\"canal" + n + "\" data-canal=\"" + n + "\" aria-labelledby=\"titulo" + n
            + "\">\n";
        out += "<h2 id=\"titulo" + n + "\">" + HtmlText(title) + "</h2>\n";
        // The display's text is already in the markup, so a reading shows even before the script
        // runs. The hora and alarme paragraphs are left for the script to fill.
        out += "<output class=\"visor\" id=\"visor" + n + "\" aria-label=\"Leitura de " + HtmlText(title) + "\">"
            + HtmlText(c.read ? c.text : std::string()) + "</output>\n";
        out += "<p class=\"hora\"></p>\n<p class=\"alarme\" role=\"status\" aria-live=\"assertive\"></p>\n</article>\n";
    }
    out += "</section>\n<section id=\"grafico-area\" aria-label=\"Gráfico dos últimos 10 minutos\">\n<div>";
    out += "<canvas id=\"grafico\" role=\"img\" aria-label=\"Leituras de cada canal nos últimos 10 minutos\"></canvas>";
    out += "</div>\n</section>\n</main>\n";
    // The first data comes before the script that parses it. Chart.js loads before the inline
    // script, which checks that Chart exists, so the cards still work without the library.
    out += "<script type=\"application/json\" id=\"inicial\">" + InitialJson(s) + "</script>\n";
    out += "<script src=\"chart.js\"></script>\n<script>";
    out += Script;
    out += "</script>\n</body>\n</html>\n";
    return out;
}

} // namespace varnix
