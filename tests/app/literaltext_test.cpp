#include "tests/app/windowfixture.h"

#include "app/chartpage.h"
#include "app/configurationpage.h"
#include "tests/app/chartaccess.h"
#include "tests/support/qtprint.h"

#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace {

// What the chart's scene draws as text, as a reader of the screen sees it.
QStringList SceneTexts(QChartView *view)
{
    QStringList texts;
    for (QGraphicsItem *item : view->scene()->items()) {
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text != nullptr && text->isVisible())
            texts << text->toPlainText();
    }
    return texts;
}

// Markup typed into a title or a unit is shown as typed, never as markup.
TEST_F(WindowTest, TitlesAndUnitsAreShownLiterally)
{
    const QString title = "<b>Temp</b>";
    const QString unit = "<i>u</i> &amp;";
    WriteSettings("COM1", "[CANAL 1]\r\nT\xedtulo=<b>Temp</b>\r\nUnidade=<i>u</i> &amp;\r\n");
    Start();

    QLabel *label = form->TitleLabels[0];
    EXPECT_EQ(label->text(), title);
    // Drawn as markup it would be the width of a bold "Temp", far narrower.
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(title) - 2);

    // A line takes its place in the legend with its first reading.
    board.Send(QByteArray("\xff\x03", 2));
    ASSERT_TRUE(WaitFor([&] { return DisplayText(1).startsWith("4,995"); }));
    Configuration().Edit2->setText("<h1>Bancada</h1>");
    form->PageControl1->setCurrentIndex(2);
    QChartView *view = ChartViewOf(*form->ChartPage);
    ASSERT_NE(view, nullptr);
    // The legend lays its labels out when it is next drawn.
    const auto shows = [&](const QString &text) { return WaitFor([&] { return SceneTexts(view).contains(text); }); };
    EXPECT_TRUE(shows("<h1>Bancada</h1>")) << SceneTexts(view).join(" | ").toStdString();
    EXPECT_TRUE(shows(title + " (" + unit + ")")) << SceneTexts(view).join(" | ").toStdString();
}

} // namespace
