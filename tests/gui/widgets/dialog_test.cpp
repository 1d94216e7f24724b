/*
 * Exercises dialogs from sizing to result: the box limits, the blurred backdrop, guarded back
 * navigation, a list that follows its end, and the input dialogs with their validation. Opening a
 * dialog yields a task, the test then acts on the dialog as a user would, and running the task
 * gives the value it closed with, or none when it was dismissed. Layout, blurring and delayed
 * answers need event loop turns, so checks on them come after processEvents() or waitUntil(). An
 * EXPECT_FALSE around waitUntil() asserts that nothing happens within the given time.
 */
#include "element_frame.h"
#include "support/test_support.h"
#include "widgets/buttons.h"
#include "widgets/dialog.h"
#include "widgets/input_dialog.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

using namespace qv;

namespace {

// Explicit newlines make the height grow with the count, whatever the width; plain text keeps them
// as line breaks.
QLabel* tallText(int lines) {
    QStringList l;
    for (int i = 0; i < lines; ++i)
        l << QStringLiteral("line %1").arg(i);
    auto* label = new QLabel(l.join(QLatin1Char('\n')));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The answer is taken by value, so it lives in the coroutine's frame and is still there after the
// wait.
QCoro::Task<bool> answerLater(bool answer) {
    co_await qv::sleepFor(30);
    co_return answer;
}

} // namespace

TEST(CommonDialog, ContentBoxFollowsTheWindowWithinItsLimits) {
    struct Case {
        QSize window;
        int width, maxHeight;
    };
    // The width is 300 unless the window is too narrow: 300 - 48 = 252. The height limit is the
    // window's less 40, at most 500: 400 gives 360, 320 gives 280, and 1200 stops at 500.
    for (const Case& c :
         {Case{{1000, 400}, 300, 360}, Case{{2000, 1200}, 300, 500}, Case{{300, 320}, 252, 280}}) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
        qvtest::ElementFrame f(c.window);
        // Eighty lines are more than the limits in the table can hold, so the box must scroll in
        // each case.
        auto* dialog = new CommonDialog(f.ctx, QStringLiteral("Title"), tallText(80));
        auto opened = CommonDialog::show<int>(f.ctx, dialog);
        QCoreApplication::processEvents();
        // The page is blurred behind it once the worker is done.
        EXPECT_TRUE(qvtest::waitUntil([&] { return dialog->hasBackdrop(); }));
        QScrollArea* box = dialog->contentBox();
        EXPECT_EQ(box->width(), c.width);
        EXPECT_LE(box->height(), c.maxHeight);
        // The lower bound catches a box that has collapsed instead of filling the space it may
        // use.
        EXPECT_GT(box->height(), c.maxHeight / 2) << dialog->content()->height();
        EXPECT_GT(box->verticalScrollBar()->maximum(), 0); // the text is taller: it scrolls inside
        EXPECT_TRUE(QRect(QPoint(), c.window).contains(dialog->content()->geometry()));
        dialog->close(QVariant(5));
        EXPECT_EQ(qvtest::run(std::move(opened)), 5);
    }
    // Short content keeps its own height, and a smaller window shrinks a dialog that is open.
    qvtest::ElementFrame f({1000, 800});
    auto* dialog = new CommonDialog(f.ctx, QStringLiteral("Title"), tallText(30));
    auto opened = CommonDialog::show<int>(f.ctx, dialog);
    QCoreApplication::processEvents();
    const int tall = dialog->contentBox()->height();
    // The window allows 500 here, so a smaller height comes from the content itself.
    EXPECT_LT(tall, 500);
    // The limit drops to 300 - 40 = 260, so the open dialog has to lay itself out again.
    f.window.resize(1000, 300);
    QCoreApplication::processEvents();
    EXPECT_LT(dialog->contentBox()->height(), tall);
    EXPECT_TRUE(QRect(QPoint(), f.window.size()).contains(dialog->content()->geometry()));
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Escape ends the task without a value, unlike close() with a QVariant.
    EXPECT_FALSE(qvtest::run(std::move(opened)).has_value());
}

TEST(CommonDialog, ContentWiderThanTheBoxWidensItAndShowsWholeWithoutScrolling) {
    qvtest::ElementFrame f({1000, 800});
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* text =
        new QLabel(QStringLiteral("A hint that wraps over several lines at the box width. ").repeated(4));
    // A wrapping label's height depends on its width, so the box height must be worked out at the
    // widened width and not at the usual 300.
    text->setWordWrap(true);
    column->addWidget(text);
    auto* row = new QHBoxLayout;
    // Two minimum widths of 180 make 360 before any spacing, more than the usual 300.
    for (int i = 0; i < 2; ++i) {
        auto* button = new QWidget;
        button->setMinimumSize(180, 40);
        row->addWidget(button);
    }
    column->addLayout(row);
    auto* dialog = new CommonDialog(f.ctx, QStringLiteral("Title"), content);
    auto opened = CommonDialog::show<int>(f.ctx, dialog);
    QCoreApplication::processEvents();
    QScrollArea* box = dialog->contentBox();
    EXPECT_GE(box->width(), content->minimumSizeHint().width());
    EXPECT_LE(content->width(), box->viewport()->width()) << "nothing cut at the side";
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 0) << "the box holds the content at its width";
    dialog->close(QVariant(1));
    EXPECT_EQ(qvtest::run(std::move(opened)), 1);
}

// A page in the theme's surface colour, repainted on a theme change.
class SurfacePage : public QWidget {
public:
    SurfacePage(const Theme& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
        // With the page as receiver, the connection ends when the page is destroyed. qOverload<>
        // picks the update() without arguments.
        connect(&theme, &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The colour is looked up at each paint, so a repaint is enough to follow a theme change.
        QPainter(this).fillRect(rect(), theme_.color(SchemeRole::surface));
    }

private:
    // Not owned: the theme has to outlive the page.
    const Theme& theme_;
};

// The blurred page behind a dialog is taken again after a theme change: the dialog open through a switch to
// dark looks as one opened in dark.
TEST(CommonDialog, TheBlurredPageBehindFollowsALiveThemeChange) {
    // Builds a whole frame for each run and returns one backdrop pixel. The runs differ only in
    // when the dark scheme is applied: before the dialog opens, or while it is open.
    const auto corner = [](bool switched) {
        qvtest::ElementFrame f({600, 400});
        if (!switched) f.theme.apply(SchemeRoles::baseline(true), 1.0);
        auto* page = new SurfacePage(f.theme, &f.window);
        page->setGeometry(f.window.rect());
        page->show();
        // The page was added to the window after the overlay and would otherwise lie on top of it.
        f.overlay->raise();
        auto* dialog = new CommonDialog(f.ctx, QStringLiteral("Title"), tallText(3));
        auto opened = CommonDialog::show<int>(f.ctx, dialog);
        // Both are awaited: without the backdrop or before the end of the entrance, the pixel
        // would show an intermediate state.
        EXPECT_TRUE(qvtest::waitUntil([&] { return dialog->hasBackdrop() && dialog->progress() >= 1; }));
        if (switched) {
            f.theme.apply(SchemeRoles::baseline(true), 1.0);
            // The page is drawn again on the next turn and blurred on a worker: pending from the change on.
            EXPECT_TRUE(f.overlay->backdropPending());
            EXPECT_TRUE(qvtest::waitUntil([&] { return !f.overlay->backdropPending(); }));
        }
        // Close to the corner, outside the dialog's panel, so the blurred page shows there.
        const QColor at = dialog->grab().toImage().pixelColor(4, 4);
        dialog->close(QVariant(1));
        qvtest::run(std::move(opened));
        return at;
    };
    const QColor fresh = corner(false), switched = corner(true);
    // Lightness runs from 0 to 255; a difference of up to 6 is accepted, as the two pictures are
    // rendered and blurred separately.
    EXPECT_LE(std::abs(fresh.lightness() - switched.lightness()), 6)
        << fresh.name().toStdString() << " " << switched.name().toStdString();
}

TEST(CommonPopScope, PopsOnlyWhenTheAnswerIsTrueAndThePageStillStands) {
    qvtest::ElementFrame f;
    auto* nav = new Navigator(f.ctx, new QLabel(QStringLiteral("root")), &f.window);
    nav->resize(800, 600);
    nav->show();
    auto* page = new QWidget;
    bool answer = false;
    int asked = 0;
    // The answer is captured by reference and read at each question, so changing the variable
    // later changes the next reply.
    new CommonPopScope(page, [&]() -> QCoro::Task<bool> {
        ++asked;
        return answerLater(answer);
    });
    auto pushed = nav->push(page);
    // True here means that the back request was taken care of, not that a page was closed.
    EXPECT_TRUE(nav->back());
    EXPECT_EQ(nav->depth(), 2); // never pops by itself
    // The scope's refusal comes 30 ms later and leaves the page.
    EXPECT_FALSE(qvtest::waitUntil([&] { return asked != 1 || nav->depth() != 2; }, 80));
    answer = true;
    nav->back();
    EXPECT_TRUE(qvtest::waitUntil([&] { return nav->depth() == 1; }));
    qvtest::run(std::move(pushed));

    // The answer comes after the page was closed another way: nothing more is popped.
    auto* second = new QWidget;
    auto* third = new QWidget;
    new CommonPopScope(second, [] { return answerLater(true); });
    auto p2 = nav->push(second);
    nav->back();
    // Closes the page directly while the answer that back() asked for is still on its way.
    nav->pop();
    EXPECT_TRUE(qvtest::waitUntil([&] { return nav->depth() == 1; }));
    auto p3 = nav->push(third);
    // The late "true" belonged to the second page. Were it applied to whatever is on top, it would
    // close the third and the depth would fall to 1.
    EXPECT_FALSE(qvtest::waitUntil([&] { return nav->depth() != 2; }, 80));
    nav->pop();
    qvtest::run(std::move(p3));
    qvtest::run(std::move(p2));
}

TEST(SystemBackBlock, CountsItsBlockers) {
    qvtest::ElementFrame f;
    auto blocked = [&] { return f.elements.backBlocked(); };
    auto* a = new SystemBackBlock(f.ctx, &f.window);
    auto* b = new SystemBackBlock(f.ctx, &f.window);
    EXPECT_FALSE(blocked()); // from the next turn on
    EXPECT_TRUE(qvtest::waitUntil([&] { return a->isBlocking() && b->isBlocking(); }));
    EXPECT_TRUE(blocked());
    delete a;
    // One of two blockers is left, so the block holds until the count reaches zero.
    EXPECT_TRUE(blocked());
    delete b;
    EXPECT_FALSE(blocked());
    // One removed before it took effect leaves nothing behind.
    delete new SystemBackBlock(f.ctx, &f.window);
    // Waits past the turn on which the deleted blocker would have taken effect.
    EXPECT_FALSE(qvtest::waitUntil([&] { return blocked(); }, 10));
}

TEST(ScrollToEndBox, FollowsNewEntriesUntilTheUserScrolls) {
    qvtest::ElementFrame f;
    auto* list = new QListWidget(&f.window);
    // Far too low for 50 entries, so there is a range to scroll.
    list->resize(200, 100);
    list->show();
    QStringList items;
    for (int i = 0; i < 50; ++i)
        items << QStringLiteral("entry %1").arg(i);
    list->addItems(items);
    bool following = false;
    ScrollToEndBox* box = nullptr;
    // Called when the user scrolls. It captures the pointer by reference, since the box is
    // assigned only after the lambda has been made; that is why the variable is declared first.
    box = new ScrollToEndBox(f.ctx, list, [&] {
        following = false;
        box->setEnable(false);
    });
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    box->setDataSource(items);
    // A new data source alone moves nothing while the box is not enabled.
    EXPECT_FALSE(qvtest::waitUntil([&] { return bar->value() != 0; }, 20)); // not following

    following = true;
    box->setEnable(true);
    // A wheel turn during the jump that enabling started does not cancel it.
    QWheelEvent wheel(QPointF(10, 10), list->viewport()->mapToGlobal(QPointF(10, 10)), {}, {0, -120},
                      Qt::NoButton, {}, Qt::ScrollUpdate, false);
    // Sent to the viewport, where a scroll area takes its wheel input. A delta of -120 is one
    // notch down.
    QTimer::singleShot(50, [&] { QCoreApplication::sendEvent(list->viewport(), &wheel); });
    EXPECT_TRUE(qvtest::waitUntil([&] { return bar->value() == bar->maximum() && !box->isMoving(); }));
    // Still set, so the callback did not run for the turn made during the jump.
    EXPECT_TRUE(following);

    const int moves = box->movesStarted();
    box->setDataSource(QStringList(items)); // an equal copy: no move
    // Lists are compared by content, so an equal copy does not count as new entries.
    EXPECT_EQ(box->movesStarted(), moves);
    items << QStringLiteral("entry 50");
    // The row goes into the widget before the box is told, so that the end it moves to includes
    // it.
    list->addItem(items.last());
    box->setDataSource(items);
    EXPECT_EQ(box->movesStarted(), moves + 1);
    EXPECT_TRUE(qvtest::waitUntil([&] { return bar->value() == bar->maximum() && !box->isMoving(); }));

    // The same wheel event now meets a list at rest and counts as the user taking over.
    QCoreApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_FALSE(following);
    EXPECT_FALSE(box->isEnabled());

    // Following again; a new entry, then a turn back up before the list has moved to it: the hand
    // wins and the list stays where it put it.
    int ended = 0;
    QObject::connect(box, &ScrollToEndBox::movedToEnd, [&] { ++ended; });
    following = true;
    box->setEnable(true);
    // The jump started by enabling has to be over, or the turn below would fall into it and be
    // ignored as before.
    ASSERT_TRUE(qvtest::waitUntil([&] { return ended > 0 && !box->isMoving(); }));
    items << QStringLiteral("entry 51");
    list->addItem(items.last());
    box->setDataSource(items);
    QWheelEvent back(QPointF(10, 10), list->viewport()->mapToGlobal(QPointF(10, 10)), {}, {0, 120},
                     Qt::NoButton, {}, Qt::ScrollUpdate, false);
    // No event loop turn has passed since the new entry was announced, so the list has not yet
    // moved to it.
    QCoreApplication::sendEvent(list->viewport(), &back);
    EXPECT_FALSE(following);
    EXPECT_FALSE(box->isEnabled());
    const int kept = bar->value();
    // Long enough for a move that was still pending to show itself.
    EXPECT_FALSE(qvtest::waitUntil([&] { return bar->value() != kept || box->isMoving(); }, 400));
}

TEST(InputDialog, SubmitChecksAndResetAndCancelFollowTheResetValue) {
    qvtest::ElementFrame f;
    InputDialogProps props;
    props.title = QStringLiteral("Test URL");
    props.value = QStringLiteral("http://a");
    props.resetValue = QStringLiteral("http://reset");
    // A returned text is the error to show; no value means that the input is accepted.
    props.validator = [](const std::optional<QString>& t) -> std::optional<QString> {
        if (!t || !t->startsWith(QLatin1String("http"))) return QStringLiteral("not a URL");
        return std::nullopt;
    };
    {
        auto opened = InputDialog::open(f.ctx, props);
        auto* dialog = f.window.findChild<InputDialog*>();
        ASSERT_NE(dialog, nullptr);
        // The current value differs from the reset value, so the dialog offers a reset in place of
        // a cancel.
        EXPECT_EQ(dialog->findChild<CommonButton*>(QStringLiteral("cancelButton")), nullptr);
        auto* field = dialog->field();
        field->setText(QStringLiteral("ftp://x"));
        QTest::mouseClick(dialog->findChild<CommonButton*>(QStringLiteral("submitButton")), Qt::LeftButton);
        EXPECT_FALSE(dialog->isClosing());
        EXPECT_EQ(field->errorText(), "not a URL");
        field->setText(QStringLiteral("http://b"));
        QTest::keyClick(field->editor(), Qt::Key_Return); // Enter submits
        EXPECT_EQ(qvtest::run(std::move(opened)), QStringLiteral("http://b"));
    }
    {
        props.value = QStringLiteral("not valid");
        auto opened = InputDialog::open(f.ctx, props);
        // An earlier dialog may still be a child of the window, so the newest one is taken from
        // the end.
        auto* dialog = f.window.findChildren<InputDialog*>().last();
        QTest::mouseClick(dialog->findChild<CommonButton*>(QStringLiteral("resetButton")), Qt::LeftButton);
        EXPECT_EQ(qvtest::run(std::move(opened)), QStringLiteral("http://reset")); // unchecked
    }
    {
        // With nothing to reset, the buttons swap: cancel is there and reset is not.
        props.value = *props.resetValue;
        auto opened = InputDialog::open(f.ctx, props);
        auto* dialog = f.window.findChildren<InputDialog*>().last();
        EXPECT_EQ(dialog->findChild<CommonButton*>(QStringLiteral("resetButton")), nullptr);
        QTest::mouseClick(dialog->findChild<CommonButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        EXPECT_FALSE(qvtest::run(std::move(opened)).has_value());
    }
}

TEST(InputDialog, TheFieldCapsItsLengthAndGrowsToFiveLines) {
    qvtest::ElementFrame f;
    InputField field(f.ctx);
    field.setMaxLength(32);
    field.setLines(1, 5);
    field.resize(240, field.sizeHint().height());
    field.show();
    QTest::keyClicks(field.editor(), QString(40, QLatin1Char('w')));
    // Of the 40 typed characters the last 8 are dropped.
    EXPECT_EQ(field.text().size(), 32);
    field.setMaxLength(std::nullopt);
    field.setText(QStringLiteral("w"));
    // The field adapts its height on a later turn, so the event loop runs before each measurement.
    QCoreApplication::processEvents();
    const int oneLine = field.height();
    field.setText(QString(2000, QLatin1Char('w')));
    QCoreApplication::processEvents();
    const int lineH = QFontMetrics(field.editor()->font()).lineSpacing();
    // Growing from one line to five adds four line spacings, though the text would need far more;
    // the 2 px allow for rounding.
    EXPECT_NEAR(field.height(), oneLine + 4 * lineH, 2);
    // The wrapping is only visual and adds nothing to the text.
    EXPECT_FALSE(field.text().contains(QLatin1Char('\n')));
}

// An error is added below the box and wraps: the box keeps its height and nothing of the text is cut.
TEST(InputDialog, AnErrorGrowsTheFieldBelowItsBox) {
    qvtest::ElementFrame f;
    InputField field(f.ctx);
    field.resize(240, field.sizeHint().height());
    field.show();
    const int plain = field.height();
    // Rejects whatever is entered, so the error appears without any typing.
    field.setValidator([](const std::optional<QString>&) -> std::optional<QString> {
        return QStringLiteral("The mixed port must be a number from 1024 to 49151, or 0 to leave it off");
    });
    EXPECT_FALSE(field.validate());
    QCoreApplication::processEvents();
    const int line = QFontMetrics(f.ctx.theme().font(TextStyle::bodySmall)).height();
    EXPECT_GE(field.height(), plain + 2 * line) << "two lines of error at 240 px";
    field.setValidator({});
    EXPECT_TRUE(field.validate());
    QCoreApplication::processEvents();
    // Exactly the starting height again: the room for the error is given back in full.
    EXPECT_EQ(field.height(), plain);
}

TEST(AddDialog, EmptyAndOwnValidatorErrorsAndThePair) {
    qvtest::ElementFrame f;
    editor::Field value{QStringLiteral("Value"), QString(), std::nullopt};
    auto opened = AddDialog::openValue(f.ctx, QStringLiteral("Add"), value);
    auto* dialog = f.window.findChild<AddDialog*>();
    auto* confirm = dialog->findChild<CommonButton*>(QStringLiteral("confirmButton"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    // The field came without a validator, so the check for an empty value is the dialog's own.
    EXPECT_EQ(dialog->valueInput()->errorText(), "Value cannot be empty");
    EXPECT_FALSE(dialog->isClosing());
    QTest::keyClicks(dialog->valueInput()->editor(), QStringLiteral("1.1.1.1"));
    EXPECT_TRUE(dialog->valueInput()->errorText().isEmpty()); // checked as the user types
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(qvtest::run(std::move(opened)), QStringLiteral("1.1.1.1"));

    editor::Field key{QStringLiteral("Key"), QStringLiteral("a.com"), std::nullopt};
    key.validator = [](const std::optional<QString>& t) -> std::optional<QString> {
        return t == QStringLiteral("taken")
                   ? std::optional<QString>(QStringLiteral("Current Key already exists"))
                   : std::nullopt;
    };
    editor::Field ip{QStringLiteral("Value"), QStringLiteral("1.2.3.4"), std::nullopt};
    auto pair = AddDialog::openPair(f.ctx, QStringLiteral("Edit"), key, ip);
    auto* second = f.window.findChildren<AddDialog*>().last();
    second->keyInput()->setText(QStringLiteral("taken"));
    // Enter in the value field submits the pair, so the key is checked too, although the focus is
    // elsewhere.
    QTest::keyClick(second->valueInput()->editor(), Qt::Key_Return);
    EXPECT_EQ(second->keyInput()->errorText(), "Current Key already exists");
    second->keyInput()->setText(QString());
    QTest::keyClick(second->valueInput()->editor(), Qt::Key_Return);
    // The key's validator accepts an empty text; the dialog's own check still refuses it.
    EXPECT_EQ(second->keyInput()->errorText(), "Key cannot be empty");
    second->keyInput()->setText(QStringLiteral("b.com"));
    QTest::keyClick(second->valueInput()->editor(), Qt::Key_Return);
    const auto got = qvtest::run(std::move(pair));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->first, "b.com");
    // The value was never edited and comes back as it was passed in.
    EXPECT_EQ(got->second, "1.2.3.4");
}
