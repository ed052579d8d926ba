// The live page as served: the session's state in it, and nothing a title
// holds can break out of its text or its data.

#include "net/webpage.h"
#include "net/webstate.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace varnix;

namespace {

// The code is channel - 1. No title is set, because the page takes titles from the board that
// Describe received.
ShownReading ShownAt(int channel, std::int64_t timeMs, unsigned raw, std::string text)
{
    ShownReading r;
    r.timeMs = timeMs;
    r.shown.display = static_cast<unsigned>(channel);
    r.shown.reading = {static_cast<unsigned>(channel - 1), raw, raw * VoltsPerCount};
    r.shown.text = std::move(text);
    r.unit = "V";
    return r;
}

// Parses the page's embedded JSON up to the first </script> after the opening tag. An empty object
// means the tag was missing or the JSON did not parse. Because of that cut, a title that closed
// the script early would leave broken JSON and fail the comparison.
QJsonObject Initial(const std::string &page)
{
    const std::string open = "<script type=\"application/json\" id=\"inicial\">";
    const auto from = page.find(open);
    if (from == std::string::npos)
        return {};
    const auto start = from + open.size();
    const auto end = page.find("</script>", start);
    return QJsonDocument::fromJson(QByteArray::fromStdString(page.substr(start, end - start))).object();
}

} // namespace

TEST(WebPage, HtmlTextEscapesWhatMarkupWouldTake)
{
    EXPECT_EQ(HtmlText("a < b & \"c\" > 'd'"), "a &lt; b &amp; &quot;c&quot; &gt; &#39;d&#39;");
    EXPECT_EQ(HtmlText("Pressão"), "Pressão");
}

TEST(WebPage, ShowsTheDisplaysTextAndCarriesTheLastTenMinutes)
{
    WebState state;
    AnnouncedBoard board;
    board.title = "Bancada 3";
    board.channels = {{1, "Tensão", "V", false}};
    state.Describe(board);
    const std::int64_t now = 1797000000000;
    // This reading is HistoryMs plus one second old, just outside the window, so only the other
    // two stay in historico.
    state.Take(ShownAt(1, now - WebState::HistoryMs - 1000, 100, "0,488 V"));
    state.Take(ShownAt(1, now - 60000, 200, "0,977 V"));
    state.Take(ShownAt(1, now, 1023, "4,995 V"));
    const std::string page = state.Page();
    EXPECT_NE(page.find("<h1 id=\"placa\">Bancada 3</h1>"), std::string::npos);
    EXPECT_NE(page.find("<h2 id=\"titulo1\">Tensão</h2>"), std::string::npos);
    EXPECT_NE(page.find(">4,995 V</output>"), std::string::npos);
    EXPECT_NE(page.find("<html lang=\"pt-BR\">"), std::string::npos);
    EXPECT_NE(page.find("<meta name=\"viewport\""), std::string::npos);
    EXPECT_EQ(page.find("http://"), std::string::npos) << "no outside request";
    EXPECT_EQ(page.find("https://"), std::string::npos) << "no outside request";

    const QJsonObject initial = Initial(page);
    ASSERT_FALSE(initial.isEmpty());
    // canais is indexed by display number minus one. It lists a display that was never announced,
    // whose leitura is null.
    const QJsonObject channel = initial["canais"].toArray()[0].toObject();
    EXPECT_EQ(channel["titulo"].toString(), "Tensão");
    EXPECT_EQ(channel["leitura"].toObject()["text"].toString(), "4,995 V");
    // The reading older than 10 minutes has left the chart.
    EXPECT_EQ(channel["historico"].toArray().size(), 2);
    EXPECT_TRUE(initial["canais"].toArray()[1].toObject()["leitura"].isNull());
}

TEST(WebPage, ATitleCannotBreakOutOfTheMarkupOrTheData)
{
    WebState state;
    AnnouncedBoard board;
    board.title = "</script><script>alert(1)</script>";
    board.channels = {{2, "<img src=x onerror=alert(2)>", "V", false}};
    state.Describe(board);
    const std::string page = state.Page();
    // The page must escape both titles so neither opens a tag, while the embedded data still
    // parses back to the exact original strings.
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    const QJsonObject initial = Initial(page);
    EXPECT_EQ(initial["placa"].toString(), "</script><script>alert(1)</script>");
    EXPECT_EQ(initial["canais"].toArray()[1].toObject()["titulo"].toString(), "<img src=x onerror=alert(2)>");
}
