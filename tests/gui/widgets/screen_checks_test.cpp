/*
 * Tests the checks that look over a shown screen for faults: texts in the wrong language, cut or
 * overflowing content, foreign scroll bars, covered controls and colours left from an old theme.
 * Each check returns a list of findings in words, empty when there is nothing to report. The tests
 * build small windows with one fault beside a twin without it, show them off screen, and compare
 * the number or wording of the findings. The language and the text audit are shared by the whole
 * process, so each test that changes one sets it back at its end.
 */
#include "checks/screen_checks.h"
#include "color/dynamic_color.h"
#include "l10n/app_localizations.h"
#include "l10n/locale.h"
#include "manager/status_manager.h"
#include "models/config_parts.h"
#include "support/test_support.h"
#include "widgets/motion.h"
#include "widgets/scroll_bar.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qv;

namespace {

// Loads a language for the length of a scope. Its end loads English rather than whatever was
// loaded before, so scopes must not be nested. The tag must be one getLocaleForString() knows,
// since its result is dereferenced unchecked.
struct LocaleScope {
    explicit LocaleScope(const char* tag) {
        AppLocalizations::load(*getLocaleForString(QString::fromLatin1(tag)));
    }
    ~LocaleScope() { AppLocalizations::load(*getLocaleForString(QStringLiteral("en"))); }
};

// A window that shows one text in a label, a button and a field's placeholder, and one painted.
std::unique_ptr<QWidget> showing(const QString& label, const QString& button, const QString& placeholder) {
    auto window = std::make_unique<QWidget>();
    // Lets the window go through showing, layout and painting without appearing on the screen.
    window->setAttribute(Qt::WA_DontShowOnScreen);
    auto* column = new QVBoxLayout(window.get());
    column->addWidget(new QLabel(label));
    column->addWidget(new QPushButton(button));
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    column->addWidget(field);
    // English on purpose: if hidden widgets were read too, even the case with only correct Chinese
    // texts would get a finding.
    auto* hidden = new QLabel(QStringLiteral("Check failed"));
    column->addWidget(hidden);
    hidden->hide(); // a hidden text shows nothing
    window->show();
    return window;
}

} // namespace

// Each text shown is looked up in the catalogues: one that belongs to another language than the
// loaded one is a finding, and one in no catalogue is left alone.
TEST(ScreenChecks, TextsOfAnotherLanguageThanTheCurrentOneAreFound) {
    struct Case {
        const char* locale;
        QString label, button, placeholder;
        QStringList painted;
        int findings;
    };
    // The count is per place and not per text: in the first case "Check failed" is found in the
    // label and again among the painted texts, which with the button and the field makes 4.
    const Case cases[] = {
        // English where the catalogue translates the key: the label, the button (mnemonic and all), the
        // field,
        // and a painted text.
        {"zh_CN", "Check failed", "&General sites", "Check all", {"Check failed"}, 4},
        {"zh_Hant", "检测失败", "普通网站", {}, {}, 2}, // simplified Chinese left from before a switch
        {"zh_CN", "检测失败", "普通网站", {}, {"检测失败"}, 0},
        // A key the Russian catalogue does not translate shows its English text; a translated one does not.
        {"ru", "Check for updates", "Renew now", {}, {}, 1},
        {"en", "Check failed", "検出に失敗しました", {}, {}, 1},
        // Texts of no catalogue, and figures, are nobody's to judge.
        {"ja", "203.0.113.48", "Los Angeles", {}, {"42 ms"}, 0},
    };
    for (const Case& c : cases) {
        // Loaded before the window is built and checked, and set back at the end of each case.
        LocaleScope scope(c.locale);
        auto window = showing(c.label, c.button, c.placeholder);
        QList<DrawnText> painted;
        for (const QString& t : c.painted)
            painted << DrawnText{t, t, Qt::black, Qt::white, false, QStringLiteral("Painted"), {}};
        const QStringList findings = foreignTextFindings(shownTexts(window.get(), painted));
        EXPECT_EQ(findings.size(), c.findings) << c.locale << " " << c.label.toStdString() << "\n"
                                               << findings.join('\n').toStdString();
    }
    LocaleScope scope("zh_CN");
    auto window = showing("Check failed", {}, {});
    const QStringList findings = foreignTextFindings(shownTexts(window.get()));
    ASSERT_EQ(findings.size(), 1);
    // A finding has to name the catalogue key and the text expected in its place, so that a reader
    // can mend the screen from it alone.
    EXPECT_TRUE(findings[0].contains("ztCheckFailed")) << findings[0].toStdString();
    EXPECT_TRUE(findings[0].contains("检测失败")) << findings[0].toStdString();
    // A literal shown alike in every language is let through by name.
    EXPECT_TRUE(foreignTextFindings(shownTexts(window.get()), {QStringLiteral("Check failed")}).isEmpty());
}

TEST(ScreenChecks, APlatformScrollBarIsFoundAndTheApplicationsOwnIsNot) {
    const SchemeRoles scheme =
        buildScheme(QRgb(ThemeProps::kDefaultPrimaryColor), false, ColorSchemeVariant::content);
    const Theme theme(scheme, 1.0);
    // The same area twice: with the style's own scroll bar, which is a finding, and with the
    // application's attached, which is not.
    for (const bool own : {false, true}) {
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.resize(300, 200);
        auto* area = new QScrollArea(&window);
        area->setGeometry(window.rect());
        auto* tall = new QWidget;
        // 900 of content in a window 200 high, so the vertical bar is needed and shown.
        tall->setMinimumSize(200, 900);
        area->setWidget(tall);
        // With the horizontal bar off, the vertical one is the only bar that can be found.
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        if (own) CommonScrollBar::attach(area, theme);
        window.show();
        const QStringList findings = platformScrollBarFindings(&window);
        if (own) {
            EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();
        } else {
            ASSERT_EQ(findings.size(), 1);
            EXPECT_TRUE(findings[0].contains("vertical")) << findings[0].toStdString();
        }
    }
}

namespace {

// The seed colour and the variant stay the same, so a light and a dark scheme differ by the dark
// flag alone.
SchemeRoles schemeOf(bool dark) {
    return buildScheme(QRgb(ThemeProps::kDefaultPrimaryColor), dark, ColorSchemeVariant::content);
}

// Returned unshown. Callers add their children first and show it afterwards, because a child added
// to a window already visible stays hidden until it is shown itself.
std::unique_ptr<QWidget> window(QSize size = {400, 300}) {
    auto w = std::make_unique<QWidget>();
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->resize(size);
    return w;
}

// Paints its text elided to its width, as painted rows do.
class ElidingLine : public QWidget {
public:
    // Made without a parent and with a fixed size of 90 by 24, too narrow for the long text used
    // here; a test may widen it before use.
    explicit ElidingLine(QString text) : text_(std::move(text)) { setFixedSize(90, 24); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The string is shortened before it is drawn, so the painter gets only the short form and
        // the widget nowhere offers the full one.
        p.drawText(rect(), Qt::AlignVCenter, fontMetrics().elidedText(text_, Qt::ElideRight, width()));
    }

private:
    QString text_;
};

// Shows the window first, since widgets must be visible and laid out before their painting can be
// read. The last argument, the audited texts, stays empty because these widgets report none.
QStringList cutsIn(QWidget* w) {
    w->show();
    const QList<PaintedText> painted = paintedTexts(w);
    return cutTextFindings(w, painted, {});
}

QStringList overflowIn(QWidget* w) {
    w->show();
    return overflowFindings(w, paintedTexts(w));
}

} // namespace

// A text not shown whole is a finding unless the reader can get at all of it, as through a tooltip
// that holds it.
TEST(ScreenChecks, ATextCutOrElidedWithoutATooltipOfItIsFound) {
    const QString longText = QStringLiteral("Activate the free trial now and start testing");
    struct Case {
        const char* what;
        std::function<void(QWidget*)> build;
        QString found; // a part of the one finding, or empty for none
    };
    const Case cases[] = {
        {"a label narrower than its text",
         [&](QWidget* w) {
             auto* label = new QLabel(longText, w);
             label->setGeometry(10, 10, 120, 24);
         },
         QStringLiteral("cut \"Activate")},
        {"the same label with its text as its tooltip",
         [&](QWidget* w) {
             auto* label = new QLabel(longText, w);
             // The same geometry as in the case before, so the tooltip alone makes the difference.
             label->setGeometry(10, 10, 120, 24);
             label->setToolTip(longText);
         },
         {}},
        {"a label that wraps in the room it is given",
         [&](QWidget* w) {
             auto* label = new QLabel(longText, w);
             label->setWordWrap(true);
             // heightForWidth() gives the height of the wrapped lines, so word wrap has to be set
             // before it is asked.
             label->setGeometry(10, 10, 120, label->heightForWidth(120));
         },
         {}},
        {"a label cut by the card it lies in",
         [&](QWidget* w) {
             auto* card = new QWidget(w);
             // The label is wide enough for its text but starts at 40 in a card 100 wide, so only
             // 60 of its 200 show: the parent cuts it, not its own width.
             card->setGeometry(10, 10, 100, 40);
             (new QLabel(QStringLiteral("Subscription"), card))->setGeometry(40, 8, 200, 24);
         },
         QStringLiteral("past the right edge of QWidget")},
        {"a button narrower than its text",
         [&](QWidget* w) { (new QPushButton(longText, w))->setGeometry(10, 10, 90, 32); },
         QStringLiteral("QPushButton")},
        {"a painted text elided to its width", [&](QWidget* w) { (new ElidingLine(longText))->setParent(w); },
         QStringLiteral("drawn as \"")},
        {"a catalogue text that ends in an ellipsis, drawn whole",
         [&](QWidget* w) {
             // The text ends in an ellipsis in the catalogue itself, so an ellipsis alone must not
             // count as a sign of cutting; the line is widened to 300 to draw it whole.
             auto* line = new ElidingLine(currentAppLocalizations().ztLoadingEllipsis());
             line->setFixedSize(300, 24);
             line->setParent(w);
         },
         {}},
    };
    for (const Case& c : cases) {
        auto w = window();
        c.build(w.get());
        const QStringList findings = cutsIn(w.get());
        if (c.found.isEmpty()) {
            EXPECT_TRUE(findings.isEmpty()) << c.what << ":\n" << findings.join('\n').toStdString();
        } else {
            // Exactly one, so that a single cut text is not reported twice.
            ASSERT_EQ(findings.size(), 1) << c.what << ":\n" << findings.join('\n').toStdString();
            EXPECT_TRUE(findings[0].contains(c.found)) << c.what << ": " << findings[0].toStdString();
        }
    }
}

namespace {

// Paints a figure (a version line) in a clip that ends above its bottom half, as a scrolled list of links
// under a divider does, and reports it whole to the audit.
class ClippedFigure : public QWidget {
public:
    // The flag is the one difference between the two figures; size, text and position stay the
    // same.
    explicit ClippedFigure(bool clipped) : clipped_(clipped) { setFixedSize(200, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF line(4, 10, 190, 20);
        // The line box runs from y 10 to 30 with the text centred near 20. The clip ends at 16, so
        // the lower part of the letters is lost although the string itself is drawn unshortened.
        if (clipped_) p.setClipRect(QRectF(0, 0, width(), 16));
        const QString text = QStringLiteral("Version 1.4.0");
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                   auditedElide(p, QFontMetricsF(p.font()), text, line, Qt::black, Qt::white, true));
    }

private:
    bool clipped_;
};

} // namespace

// A figure is never cut: the figures check finds one elided, this one a figure its element's clip cuts.
TEST(ScreenChecks, AFigureCutByItsElementsClipIsFound) {
    // Needed for auditedElide() to record what it draws; switched off again at the end so that
    // later tests run without it.
    TextAudit::setEnabled(true);
    for (const bool clipped : {true, false}) {
        auto w = window();
        (new ClippedFigure(clipped))->setParent(w.get());
        w->show();
        // Empties the audit of what showing the window may have recorded, so that the take below
        // holds what the painting inside paintedTexts() reported.
        TextAudit::take();
        const QList<PaintedText> painted = paintedTexts(w.get());
        // The audit is taken after paintedTexts() has run, as it is that painting which fills it.
        const QStringList findings = cutTextFindings(w.get(), painted, TextAudit::take());
        if (clipped) {
            ASSERT_EQ(findings.size(), 1) << findings.join('\n').toStdString();
            EXPECT_TRUE(findings[0].contains("cut \"Version 1.4.0\"")) << findings[0].toStdString();
        } else {
            EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();
        }
    }
    TextAudit::setEnabled(false);
}

// Content may be larger than its room only where the user can scroll to the rest of it; otherwise
// it is a finding.
TEST(ScreenChecks, ContentPastTheWindowOrAScrollAreaThatCannotScrollThereIsFound) {
    // A page whose row is wider than the window: in a scroll area with no way sideways, in one that scrolls
    // sideways, and tall content that scrolls down.
    auto page = [](QWidget* w, Qt::ScrollBarPolicy sideways, QSize content) {
        auto* area = new QScrollArea(w);
        area->setGeometry(w->rect());
        // The inner widget is fitted to the area but not made smaller than its minimum size, so a
        // row 700 wide stays too wide for a window of 400.
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(sideways);
        auto* inner = new QWidget;
        auto* row = new QHBoxLayout(inner);
        auto* wide = new QLabel(QStringLiteral("Latency"));
        // A minimum size stands in for real content: the text is short, and it is the room it
        // demands that overflows.
        wide->setMinimumSize(content);
        row->addWidget(wide);
        area->setWidget(inner);
    };
    struct Case {
        const char* what;
        std::function<void(QWidget*)> build;
        QString found;
    };
    const Case cases[] = {
        {"a row wider than a scroll area that cannot scroll sideways",
         [&](QWidget* w) {
             page(w, Qt::ScrollBarAlwaysOff, {700, 100});
         },
         QStringLiteral("cannot scroll there")},
        {"the same row where the area scrolls sideways",
         [&](QWidget* w) {
             page(w, Qt::ScrollBarAsNeeded, {700, 100});
         },
         {}},
        {"tall content that scrolls down",
         [&](QWidget* w) {
             // The sideways bar is off here too, but 300 fits into 400; only the height of 900 is
             // too much, and the vertical bar is left as it is.
             page(w, Qt::ScrollBarAlwaysOff, {300, 900});
         },
         {}},
        {"a button placed past the window's right edge",
         [&](QWidget* w) { (new QPushButton(QStringLiteral("Go"), w))->setGeometry(360, 10, 80, 30); },
         QStringLiteral("past the window's right edge")},
        {"a button inside the window",
         [&](QWidget* w) { (new QPushButton(QStringLiteral("Go"), w))->setGeometry(300, 10, 80, 30); },
         {}},
    };
    // The two buttons show the limit: 360 + 80 = 440 passes the window's edge at 400, while 300 +
    // 80 = 380 does not.
    for (const Case& c : cases) {
        auto w = window();
        c.build(w.get());
        const QStringList findings = overflowIn(w.get());
        if (c.found.isEmpty()) {
            EXPECT_TRUE(findings.isEmpty()) << c.what << ":\n" << findings.join('\n').toStdString();
        } else {
            // One finding or more, unlike in the test for cut texts: the row and the widget that
            // holds it are both too wide, so more than one element may be named.
            ASSERT_FALSE(findings.isEmpty()) << c.what;
            EXPECT_TRUE(findings[0].contains(c.found)) << c.what << ": " << findings.join('\n').toStdString();
        }
    }
}

// First the reading of the list of fixed texts, then the check that uses it: English prose in no
// catalogue is a finding in any language but English, unless the list has it.
TEST(ScreenChecks, EnglishWrittenIntoTheCodeIsFoundOutsideEnglishUnlessListedAsFixed) {
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("fixed.txt"));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One entry a line: the text in quotes, with inner quotes escaped by a backslash, and then
        // the reason it stays fixed. A line that starts with # is skipped.
        f.write("# literals\n\"Upload the last logs\" the feedback sheet's fixed line\n\"a \\\"quoted\\\" "
                "one\" why\n");
    }
    QString error;
    const QSet<QString> fixed = readFixedTexts(list, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // The texts come back without their quotes, escapes and reasons, so they can be compared
    // directly with what a screen shows.
    EXPECT_EQ(fixed,
              (QSet<QString>{QStringLiteral("Upload the last logs"), QStringLiteral("a \"quoted\" one")}));
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // An entry without a reason is refused.
        f.write("\"no reason\"\n");
    }
    EXPECT_TRUE(readFixedTexts(list, &error).isEmpty());
    // The error carries the line number, here 1. The set read earlier is kept in fixed and used
    // for the cases below.
    EXPECT_TRUE(error.contains(":1:")) << error.toStdString();

    struct Case {
        const char* locale;
        // A function and not a string, because a catalogue text has to be built after the case's
        // language is loaded; built in the table, it would be in whatever language was current
        // then.
        std::function<QString()> text;
        int findings;
    };
    // Wraps a plain literal in the same form, so that each case can be called alike.
    auto literal = [](const char* text) { return [text] { return QString::fromUtf8(text); }; };
    const Case cases[] = {
        {"zh_CN", literal("Report a problem and upload the logs"), 1},
        {"ru", literal("Report a problem and upload the logs"), 1},
        {"en", literal("Report a problem and upload the logs"), 0}, // English is the code's language
        {"zh_CN", literal("Upload the last logs"), 0},              // listed as fixed
        // Names and addresses are not English prose.
        {"zh_CN", literal("Hong Kong 01"), 0},
        {"ja", literal("demo@quorvel.test"), 0},
        {"zh_CN", literal("203.0.113.48 · Los Angeles"), 0},
        // A builder's text with an English name in it is the catalogue's.
        {"zh_CN",
         [] { return currentAppLocalizations().ztCurrentVersionWith(QStringLiteral("Quorvel for Linux")); },
         0},
    };
    for (const Case& c : cases) {
        LocaleScope scope(c.locale);
        // Called inside the scope, so a catalogue text comes out in the case's own language.
        const QString text = c.text();
        auto w = showing(text, {}, {});
        const QStringList findings = literalTextFindings(shownTexts(w.get()), {}, fixed);
        EXPECT_EQ(findings.size(), c.findings) << c.locale << " " << text.toStdString() << "\n"
                                               << findings.join('\n').toStdString();
    }
}

// A declaration excuses the element or the data it names and nothing more, so the same fault must
// still be found one panel further.
TEST(ScreenChecks, WhatAGalleryDeclaresIsSkippedWhereDeclaredAndFoundAnywhereElse) {
    // One window with the same fault twice, in two panels: one panel declares it, the other does not.
    const QString longText = QStringLiteral("Activate the free trial now and start testing");
    const QString data = QStringLiteral("Fast lines for every day and stable");
    struct Case {
        const char* what;
        const char* locale;
        // Applied to both panels, while declare is applied to one; check is run on the whole
        // window before and after.
        std::function<void(QWidget* panel)> fault;
        std::function<void(QWidget* panel)> declare;
        std::function<QStringList(QWidget* window)> check;
    };
    // Shows the window before reading its texts, as cutsIn and overflowIn do, and passes no fixed
    // texts, so that a declaration is the only way out.
    const auto literals = [](QWidget* w) {
        w->show();
        return literalTextFindings(shownTexts(w), paintedTexts(w));
    };
    const Case cases[] = {
        {"an element eliding on purpose", "en",
         [&](QWidget* panel) { (new ElidingLine(longText))->setParent(panel); },
         [](QWidget* panel) { declareElidingOnPurpose(panel->findChild<ElidingLine*>()); }, cutsIn},
        {"an element past the window's edge on purpose (a drag under way)", "en",
         [](QWidget* panel) {
             // Lifted over the window, as a drag's copy is, above the panel.
             auto* lifted = new QPushButton(QStringLiteral("Go"), panel->window());
             // The button is a child of the window and not of the panel, so its name carries the
             // panel's; the findings are sorted by that name further down.
             lifted->setObjectName(panel->objectName() + QStringLiteral("Lifted"));
             // At y -15 with a height of 30, half of the button lies above the window's top edge.
             // The x follows the panel, so the two copies do not lie on each other.
             lifted->setGeometry(panel->x() + 60, -15, 80, 30);
         },
         [](QWidget* panel) {
             declareOverflowOnPurpose(
                 panel->window()->findChild<QPushButton*>(panel->objectName() + QStringLiteral("Lifted")));
         },
         overflowIn},
        {"sample data standing for the service's own", "zh_CN",
         [&](QWidget* panel) { (new QLabel(data, panel))->setGeometry(0, 0, 190, 24); },
         [&](QWidget* panel) { declareSampleData(panel, {data}); }, literals},
        {"sample data beside a catalogue text", "zh_CN",
         [&](QWidget* panel) {
             // Only the data is declared, and the catalogue text before it must not keep the
             // declaration from matching.
             const QString row = currentAppLocalizations().delay() + QStringLiteral(" · ") + data;
             (new QLabel(row, panel))->setGeometry(0, 0, 190, 24);
         },
         [&](QWidget* panel) { declareSampleData(panel, {data}); }, literals},
    };
    for (const Case& c : cases) {
        LocaleScope scope(c.locale);
        auto w = window({400, 300});
        auto* declared = new QWidget(w.get());
        declared->setObjectName(QStringLiteral("declared"));
        declared->setGeometry(0, 0, 200, 300);
        auto* other = new QWidget(w.get());
        other->setObjectName(QStringLiteral("other"));
        other->setGeometry(200, 0, 200, 300);
        c.fault(declared);
        // Both faults are in place before the first check, which is what shows the window.
        c.fault(other);
        const QStringList before = c.check(w.get());
        c.declare(declared);
        // The same window is checked again, so the declaration is the one thing that changed
        // between the two lists.
        const QStringList after = c.check(w.get());
        const auto in = [](const QStringList& findings, const char* panel) {
            // Sorts findings by the panel's name in their text; neither name contains the other,
            // so no finding is counted for the wrong panel by its name.
            return findings.filter(QString::fromLatin1(panel));
        };
        EXPECT_FALSE(in(before, "declared").isEmpty()) << c.what << ":\n" << before.join('\n').toStdString();
        // The declared one goes; the same fault in the other panel is still found.
        EXPECT_TRUE(in(after, "declared").isEmpty()) << c.what << ":\n" << after.join('\n').toStdString();
        EXPECT_FALSE(in(after, "other").isEmpty()) << c.what;
        // Equal and not merely present: the declaration must not change the number or the wording
        // of the other panel's findings.
        EXPECT_EQ(in(after, "other"), in(before, "other")) << c.what;
    }
}

// Of the four combinations only an enabled button under the card is a fault. A disabled one cannot
// be pressed anyway, and at y 500 the button lies clear of the card.
TEST(ScreenChecks, AStatusMessageOverAnEnabledControlIsFound) {
    for (const bool atTop : {true, false})
        for (const bool enabled : {true, false}) {
            qvtest::FakeClock clock;
            StateContainer state;
            Theme theme{SchemeRoles::baseline(false), 1.0};
            RenderGate render;
            // The context is given pointers to the objects above, so they are declared first and
            // outlive both it and the manager.
            ViewContext ctx{{&state, &theme, &render, nullptr, &clock}};
            StatusManager manager(ctx);
            manager.setAttribute(Qt::WA_DontShowOnScreen);
            auto* page = new QWidget;
            auto* button = new QPushButton(QStringLiteral("Create account"), page);
            button->resize(200, 40);
            button->setEnabled(enabled);
            manager.setChild(page);
            manager.resize(800, 600);
            manager.show();
            manager.message(QStringLiteral("Incorrect email or password"));
            // The card lies in the top-leading corner, under the app bar's room.
            const QWidget* card = manager.findChild<QWidget*>(QStringLiteral("statusCardGrip"));
            ASSERT_TRUE(card && card->isVisible());
            // Moved only after the message is up, because the card's place is known only then. The
            // button's top edge is put at the card's middle, so the two overlap.
            button->move(24, atTop ? card->geometry().center().y() : 500);
            const QStringList findings = coveredControlFindings(&manager);
            if (atTop && enabled) {
                ASSERT_EQ(findings.size(), 1) << findings.join('\n').toStdString();
                EXPECT_TRUE(findings[0].contains("QPushButton")) << findings[0].toStdString();
            } else {
                EXPECT_TRUE(findings.isEmpty()) << atTop << enabled << "\n"
                                                << findings.join('\n').toStdString();
            }
        }
}

// A message about a value the user has just changed is found over that value, as it is where the value has
// moved under it since the card was placed clear of it.
TEST(ScreenChecks, AStatusMessageOverTheValueItTellsOfIsFound) {
    // In both rounds the card is first placed clear of the value; in the second the value is then
    // moved under it.
    for (const bool under : {false, true}) {
        qvtest::FakeClock clock;
        StateContainer state;
        Theme theme{SchemeRoles::baseline(false), 1.0};
        RenderGate render;
        ViewContext ctx{{&state, &theme, &render, nullptr, &clock}};
        StatusManager manager(ctx);
        manager.setAttribute(Qt::WA_DontShowOnScreen);
        auto* page = new QWidget;
        auto* value = new QLabel(QStringLiteral("¥0.00"), page);
        value->setGeometry(24, 110, 100, 24);
        manager.setChild(page);
        manager.resize(800, 600);
        manager.show();
        // The last argument is a function, so the value's place can be asked for when it is
        // needed. It answers in global coordinates, since the card and the value have different
        // parents.
        manager.message(QStringLiteral("Transferred to balance"), std::nullopt,
                        [value] { return QRect(value->mapToGlobal(QPoint(0, 0)), value->size()); });
        const QWidget* card = manager.findChild<QWidget*>(QStringLiteral("statusCardGrip"));
        ASSERT_TRUE(card && card->isVisible());
        EXPECT_FALSE(card->geometry().intersects(value->geometry()));
        // Half of the value's size of 100 by 24 is taken off, so its centre lands on the card's
        // centre and the two surely overlap.
        if (under) value->move(card->geometry().center() - QPoint(50, 12));
        // Only findings of this kind are counted, so others on the same window cannot change the
        // number.
        const QStringList findings =
            coveredControlFindings(&manager).filter(QStringLiteral("value it tells of"));
        EXPECT_EQ(findings.size(), under ? 1 : 0) << findings.join('\n').toStdString();
    }
}

namespace {

// A card in the theme's container colour: read once when made, or again on each theme change.
class CardFixture : public QWidget {
public:
    // The theme is held by reference and must outlive the card.
    CardFixture(Theme& theme, bool follows, QWidget* parent) : QWidget(parent), theme_(theme) {
        // Without follows this is the only reading, so the card keeps the colour of the theme it
        // was made under.
        color_ = theme.color(SchemeRole::surfaceContainerHighest);
        if (follows)
            connect(&theme, &Theme::changed, this, [this] {
                // Both steps are needed: the stored colour is what gets painted, and update() asks
                // for the painting.
                color_ = theme_.color(SchemeRole::surfaceContainerHighest);
                update();
            });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The margin of 20 leaves the window's background around the card, so a stale colour shows
        // as a patch and not over the whole picture.
        p.fillRect(rect().adjusted(20, 20, -20, -20), color_);
    }

private:
    Theme& theme_;
    QColor color_;
};

struct ThemedWindow {
    // Declared before the window, so it is destroyed after the card that refers to it.
    Theme theme;
    std::unique_ptr<QWidget> w = window();
    ThemedWindow(bool dark, bool follows) : theme(schemeOf(dark), 1.0) {
        auto* card = new CardFixture(theme, follows, w.get());
        card->setObjectName(QStringLiteral("card"));
        card->setGeometry(w->rect());
        w->show();
    }
};

} // namespace

// Compares a window made in the light theme with one made dark and switched to light while shown.
// Where every colour follows the theme the two pictures agree; a colour read only once stays dark
// and gives the widget away.
TEST(ScreenChecks, AScreenThatKeepsItsDarkCardAfterALiveSwitchToLightIsFound) {
    for (const bool follows : {false, true}) {
        ThemedWindow fresh(false, follows);
        ThemedWindow switched(true, follows);
        // The same scheme that fresh was built with, so any difference left between the pictures
        // comes from the switch.
        switched.theme.apply(schemeOf(false), 1.0);
        const QStringList findings =
            themeChangeFindings(fresh.w.get(), fresh.w->grab().toImage(), switched.w->grab().toImage());
        if (follows) {
            EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();
        } else {
            ASSERT_EQ(findings.size(), 1);
            // The finding names the widget by its object name, so the element that kept its colour
            // can be found.
            EXPECT_TRUE(findings[0].contains("card")) << findings[0].toStdString();
        }
    }
}
