/*
 * Drives the error screen through its widgets, found by object name, so errorText, snackBar and
 * copyDetails must keep their names. One test copies the details twice and then waits for the
 * notice to go; the other opens the screen with no text at all.
 */
#include "pages/init_error_page.h"
#include "support/test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTest>

using namespace qv;

TEST(InitErrorScreen, CopiesRedactedDetailsAndShowsTheNoticeEachTime) {
    // Masking stops at the ampersand: token=abc123&x=1 becomes token=***&x=1, in the label as well
    // as in the copied text.
    InitErrorScreen screen(QStringLiteral("update failed: https://h/api?token=abc123&x=1"),
                           QStringLiteral("while reading the settings"));
    screen.show();
    const QString expected = QStringLiteral("=== ERROR ===\nupdate failed: https://h/api?token=***&x=1"
                                            "\n\n=== STACK TRACE ===\nwhile reading the settings");
    EXPECT_EQ(screen.findChild<QLabel*>(QStringLiteral("errorText"))->text(),
              "update failed: https://h/api?token=***&x=1");
    auto* snack = screen.findChild<QLabel*>(QStringLiteral("snackBar"));
    for (int i = 0; i < 2; ++i) {
        // Without this the text left by the first pass would satisfy the second pass's check.
        QApplication::clipboard()->clear();
        QWidget* copy = screen.findChild<QWidget*>(QStringLiteral("copyDetails"));
        QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
        EXPECT_EQ(QApplication::clipboard()->text(), expected);
        EXPECT_TRUE(snack->isVisible());
    }
    // The extra 5000 ms is slack for a slow machine; the wait ends as soon as the notice is
    // hidden.
    EXPECT_TRUE(qvtest::waitUntil([&] { return !snack->isVisible(); }, InitErrorScreen::kSnackMs + 5000));
}

TEST(InitErrorScreen, AnEmptyErrorStillShowsBothSections) {
    InitErrorScreen screen{QString(), QString()};
    screen.show();
    QStringList texts;
    for (QLabel* l : screen.findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("Error Details:"));
    EXPECT_TRUE(texts.contains("Stack Trace:"));
    QLabel* error = screen.findChild<QLabel*>(QStringLiteral("errorText"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().isEmpty());
}
