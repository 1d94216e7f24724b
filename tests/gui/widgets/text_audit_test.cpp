#include "color/dynamic_color.h"
#include "models/config_parts.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace qv;

TEST(TextContrast, RatiosFollowTheLuminanceFormula) {
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0x80, 0x80, 0x80), QColor(0x80, 0x80, 0x80)), 1.0, 1e-9);
    // White on the old connected green reads at about 2.3:1.
    EXPECT_NEAR(contrastRatio(Qt::white, QColor(0x22, 0xC5, 0x5E)), 2.28, 0.01);
    // A translucent text counts as blended onto what is under it: fully clear is no contrast at all.
    EXPECT_NEAR(contrastRatio(withAlpha(Qt::black, 0), Qt::white), 1.0, 1e-9);
    EXPECT_LT(contrastRatio(withAlpha(Qt::black, 100), Qt::white), contrastRatio(Qt::black, Qt::white));
}

// The accents the screens put text in, on the roles they sit on, in both schemes of the default seed: the
// readable form meets 4.5:1, and a colour that already reads is left as it is.
TEST(TextContrast, ContrastingFormsReadOnEveryRoleOfBothSchemes) {
    const QList<QColor> accents{QColor(0x22, 0xC5, 0x5E), QColor(0xF5, 0x9E, 0x0B), QColor(0x4C, 0xAF, 0x50),
                                QColor(0xC5, 0x7F, 0x0A), QColor(0x9A, 0xA0, 0xA6), Qt::white};
    for (const bool dark : {false, true}) {
        const SchemeRoles scheme =
            buildScheme(QRgb(ThemeProps::kDefaultPrimaryColor), dark, ColorSchemeVariant::content);
        const Theme t(scheme, 1.0);
        for (const SchemeRole back : {SchemeRole::surface, SchemeRole::surfaceContainerLow,
                                      SchemeRole::secondaryContainer, SchemeRole::primary}) {
            QList<QColor> fores = accents;
            fores << t.color(SchemeRole::primary) << opacity60(t.color(SchemeRole::onSurfaceVariant));
            for (const QColor& c : fores) {
                const QColor readable = contrastingOn(c, t.color(back));
                EXPECT_GE(contrastRatio(readable, t.color(back)), kTextContrast)
                    << hexText(c).toStdString() << " on role " << int(back) << (dark ? " dark" : " light");
            }
        }
    }
    const QColor dark(0x20, 0x20, 0x20);
    EXPECT_EQ(contrastingOn(dark, Qt::white), dark);
}

namespace {
// Paints a figure and a label, each cut to a box, and a faint text on a known background.
struct Painted final : QWidget {
    QString figure, label;
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetricsF fm(font());
        const QRectF box(0, 0, 40, 20);
        p.drawText(box, auditedElide(p, fm, figure, box, Qt::black, Qt::white, true));
        p.drawText(box.translated(0, 20), auditedElide(p, fm, label, box, Qt::black, Qt::white));
        auditText(p, box.translated(0, 40), QStringLiteral("faint"), QColor(0xBB, 0xBB, 0xBB), Qt::white);
        auditText(p, box.translated(0, 60), QStringLiteral("unknown under"), QColor(0xBB, 0xBB, 0xBB), {});
    }
};
} // namespace

TEST(TextAudit, FindsACutFigureAndFaintTextButNotACutLabel) {
    Painted w;
    w.setObjectName(QStringLiteral("painted"));
    w.resize(200, 100);
    w.figure = QStringLiteral("12");
    w.label = QStringLiteral("A label far too long for forty pixels");

    w.grab(); // off: nothing kept
    EXPECT_TRUE(TextAudit::take().isEmpty());

    TextAudit::setEnabled(true);
    w.grab();
    QList<DrawnText> texts = TextAudit::take();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts[0].where, QStringLiteral("painted"));
    EXPECT_FALSE(texts[0].elided());
    EXPECT_TRUE(texts[1].elided());
    // A short figure and a cut label are no finding; faint text on a known background is.
    QStringList findings = textAuditFindings(texts, true, true);
    ASSERT_EQ(findings.size(), 1) << findings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(findings[0].startsWith(QStringLiteral("contrast"))) << findings[0].toStdString();
    EXPECT_TRUE(findings[0].contains(QStringLiteral("faint")));

    // A figure that does not fit is found; the contrast check can be left out.
    w.figure = QStringLiteral("1 234 567 890 days left");
    w.grab();
    texts = TextAudit::take();
    findings = textAuditFindings(texts, false, true);
    ASSERT_EQ(findings.size(), 1);
    EXPECT_TRUE(findings[0].startsWith(QStringLiteral("cut figure"))) << findings[0].toStdString();
    // Painting again reports once per element and text.
    w.grab();
    w.grab();
    EXPECT_EQ(TextAudit::take().size(), 4);
    TextAudit::setEnabled(false);
}
