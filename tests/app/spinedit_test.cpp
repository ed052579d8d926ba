/*
 * Tests TSpinEdit, a spin box whose value moves by one step at a time within 1 to 3. Keys, the
 * arrow buttons, the wheel and the page keys are checked. Typing, cutting and pasting must be
 * refused. A loaded value outside the range is shown as loaded until focus leaves, and the context
 * menu must offer no stepping entries.
 */
#include "app/spinedit.h"

#include "tests/support/qtprint.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>

#include <functional>

namespace {

// A loaded text, the key pressed, and the text expected afterwards.
struct StepCase {
    const char *loaded;
    Qt::Key key;
    const char *shown;
};

TEST(SpinEdit, ArrowsAndKeysStepByOneWithinOneToThree)
{
    // An out-of-range value is first limited to 1 to 3, then stepped within it: "7" with Up or
    // Down gives 3, "x" with Up gives 2, and the int limits step without overflow.
    const StepCase cases[] = {
        {"3", Qt::Key_Up, "3"},   {"1", Qt::Key_Down, "1"}, {"2", Qt::Key_Up, "3"},  {"2", Qt::Key_Down, "1"},
        {"7", Qt::Key_Up, "3"},   {"7", Qt::Key_Down, "3"}, {"0", Qt::Key_Up, "1"},  {"-5", Qt::Key_Down, "1"},
        {"x", Qt::Key_Up, "2"},   {"", Qt::Key_Down, "1"},
        {"2147483647", Qt::Key_Up, "3"},   {"2147483647", Qt::Key_Down, "3"},
        {"-2147483648", Qt::Key_Down, "1"}, {"-2147483648", Qt::Key_Up, "1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.loaded << (c.key == Qt::Key_Up ? " up" : " down"));
        TSpinEdit spin;
        // SetText shows the text unchanged, even when it is outside the range or not a number.
        spin.SetText(c.loaded);
        EXPECT_EQ(spin.text(), c.loaded);
        QTest::keyClick(&spin, c.key);
        EXPECT_EQ(spin.text(), c.shown);
        // Reloaded because the key changed it; stepBy is what the spin box's arrow buttons call.
        spin.SetText(c.loaded);
        spin.stepBy(c.key == Qt::Key_Up ? 1 : -1);
        EXPECT_EQ(spin.text(), c.shown) << "by the arrow button";
    }
}

TEST(SpinEdit, RefusesTypingCuttingAndPasting)
{
    TSpinEdit spin;
    spin.SetText("1");
    // The clipboard holds a valid value, so only the refusal can keep the paste out.
    QApplication::clipboard()->setText("3");
    QTest::keyClicks(&spin, "2");
    QTest::keyClick(&spin, Qt::Key_Backspace);
    QTest::keyClick(&spin, Qt::Key_Delete);
    QTest::keySequence(&spin, QKeySequence::SelectAll);
    QTest::keySequence(&spin, QKeySequence::Cut);
    QTest::keySequence(&spin, QKeySequence::Paste);
    EXPECT_EQ(spin.text(), "1");
}

TEST(SpinEdit, ALoadedValueOutsideTheRangeIsLimitedWhenTheFocusLeaves)
{
    QWidget window;
    auto *spin = new TSpinEdit(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    window.activateWindow();
    // Focus moves only within an active window, so the window must be active before setFocus can
    // work.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Each value stays as loaded while the spin box has focus and is limited once focus moves to
    // the other edit.
    for (const auto &[loaded, limited] : {std::pair{"7", "3"}, {"0", "1"}, {"2", "2"}}) {
        SCOPED_TRACE(loaded);
        spin->SetText(loaded);
        spin->setFocus();
        EXPECT_EQ(spin->text(), loaded);
        other->setFocus();
        EXPECT_EQ(spin->text(), limited);
    }
}

// Sends a vertical wheel event of delta eighths of a degree at the widget's centre; 120 is one
// standard notch.
void Wheel(TSpinEdit &spin, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(spin.width() / 2, spin.height() / 2);
    QWheelEvent event(at, spin.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&spin, &event);
}

// Nothing changes the value by more than one step: not the page keys, not a
// wheel turned fast or with Ctrl held, while one wheel notch is one step.
TEST(SpinEdit, NothingChangesTheValueByMoreThanOneStep)
{
    // The page keys change nothing, half notches add up to one step, and a fast wheel, Ctrl or
    // stepBy(10) still moves only one step.
    const struct {
        const char *what;
        const char *loaded;
        std::function<void(TSpinEdit &)> act;
        const char *shown;
    } cases[] = {
        {"PageUp", "1", [](TSpinEdit &s) { QTest::keyClick(&s, Qt::Key_PageUp); }, "1"},
        {"PageDown", "3", [](TSpinEdit &s) { QTest::keyClick(&s, Qt::Key_PageDown); }, "3"},
        {"wheel notch up", "1", [](TSpinEdit &s) { Wheel(s, 120); }, "2"},
        {"wheel notch down", "3", [](TSpinEdit &s) { Wheel(s, -120); }, "2"},
        {"two half notches", "1", [](TSpinEdit &s) { Wheel(s, 60); Wheel(s, 60); }, "2"},
        {"half a notch", "1", [](TSpinEdit &s) { Wheel(s, 60); }, "1"},
        {"fast wheel", "1", [](TSpinEdit &s) { Wheel(s, 360); }, "2"},
        {"Ctrl and wheel", "1", [](TSpinEdit &s) { Wheel(s, 120, Qt::ControlModifier); }, "2"},
        {"stepBy(10)", "1", [](TSpinEdit &s) { s.stepBy(10); }, "2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TSpinEdit spin;
        // Given a size so that Wheel's centre point falls inside the widget.
        spin.resize(100, 22);
        spin.SetText(c.loaded);
        c.act(spin);
        EXPECT_EQ(spin.text(), c.shown);
    }
}

TEST(SpinEdit, TheContextMenuOffersNoStepping)
{
    TSpinEdit spin;
    spin.resize(100, 22);
    spin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&spin));
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, spin.mapToGlobal(at));
    QApplication::sendEvent(&spin, &event);
    QMenu *menu = nullptr;
    // The menu opens as a top-level window, so it is found among the visible top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *m = qobject_cast<QMenu *>(w); m != nullptr && m->isVisible())
            menu = m;
    }
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text().remove(QLatin1Char('&'));
    EXPECT_FALSE(texts.isEmpty());
    // The labels are taken through the spin box's translation context, so the check holds in any
    // language the application loads.
    for (const char *stepping : {"&Step up", "Step &down"}) {
        const QString text = QCoreApplication::translate("QAbstractSpinBox", stepping).remove(QLatin1Char('&'));
        EXPECT_FALSE(texts.contains(text)) << texts.join(", ").toStdString();
    }
    // A new spin box shows 3, and opening the menu does not change it.
    EXPECT_EQ(spin.text(), "3");
    menu->close();
}

} // namespace
