/*
 * Checks the pictures, layout and quota line shown when a page has little or nothing to list.
 * Illustration colours are compared with the live theme's roles, the layout test recomputes the
 * expected positions from the label's real height, and the quota test feeds one view successive
 * figures and reads back its bar, text and size. Nothing here waits for events: each result is
 * read straight after the call that causes it.
 */
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/empty_state.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QDateTime>

using namespace qv;

namespace {

struct EmptyStateFrame {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
};

QString hex(const QColor& c) {
    return c.name(QColor::HexRgb); // "#rrggbb", lower case
}

} // namespace

TEST(EmptyState, IllustrationColoursFollowTheSchemeExactly) {
    EmptyStateFrame f;
    // The same colour appears twice in upper case and once in lower case. Both upper-case copies
    // must change and the lower-case one must stay, so the replacement covers every occurrence but
    // matches case exactly.
    const QByteArray svg =
        R"(<svg fill="#E8DEF8" a="#6750A4" b="#FDF7FF" c="#C4C7C5" d="#6750a4" e="#6750A4"/>)";
    const QString out = QString::fromLatin1(recolourIllustration(svg, f.theme));
    const QString expected =
        QStringLiteral(R"(<svg fill="%1" a="%2" b="%3" c="%4" d="#6750a4" e="%2"/>)")
            .arg(hex(f.theme.color(SchemeRole::secondaryContainer)), hex(f.theme.color(SchemeRole::primary)),
                 hex(f.theme.color(SchemeRole::surface)), hex(f.theme.color(SchemeRole::outlineVariant)));
    EXPECT_EQ(out, expected);

    // Every shipped illustration reads and draws; a missing asset shows the error icon.
    QList<EmptyIllustration*> all = {
        new LogEmptyIllustration(f.ctx),       new ProxyEmptyIllustration(f.ctx),
        new DataEmptyIllustration(f.ctx),      new ProfileEmptyIllustration(f.ctx),
        new ScriptEmptyIllustration(f.ctx),    new RuleEmptyIllustration(f.ctx),
        new ConnectionEmptyIllustration(f.ctx)};
    // The illustrations have no parent, so the loop deletes each one itself. The asset name in the
    // message tells which picture failed.
    for (EmptyIllustration* i : all) {
        EXPECT_FALSE(i->image()->failed()) << i->look().asset.toStdString();
        EXPECT_EQ(i->size(), QSize(200, 200));
        delete i;
    }
    ThemeAwareSvg missing(f.ctx, QStringLiteral(":/assets/images/empty/none.svg"));
    EXPECT_TRUE(missing.failed());
}

TEST(EmptyState, TheRunSitsAboveTheMiddle) {
    EmptyStateFrame f;
    NullStatus status(f.ctx, f.ctx.l10n().nullTip(QStringLiteral("logs")), new LogEmptyIllustration(f.ctx));
    status.resize(600, 800);
    status.show();
    // The run is the 200 px picture, a 16 px gap and the label, whose height depends on the font
    // and is therefore read from the widget.
    const int runHeight = 200 + 16 + status.labelRect().height();
    const QRect ill = status.illustration()->geometry();
    EXPECT_EQ(ill.left(), 200);
    // Three eighths of the free space goes above the run, where centring would give half. With a
    // 20 px label the run is 236, the free space 564 and the top about 211, which puts the run's
    // middle near 329, above 400.
    EXPECT_NEAR(ill.top(), (800 - runHeight) * 0.375, 1);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge before
    // the gap.
    EXPECT_EQ(status.labelRect().top(), ill.bottom() + 1 + 16);
    EXPECT_LT(ill.top() + runHeight / 2, 400);
    EXPECT_EQ(status.label(), QStringLiteral("No logs yet"));
}

TEST(EmptyState, SubscriptionQuotaBarAndText) {
    EmptyStateFrame f;
    SubscriptionInfoView view(f.ctx);
    EXPECT_TRUE(view.isEmpty());
    // The third figure is the quota. When it is zero the view counts as empty and takes no space,
    // even though usage and an expiry are set.
    view.setInfo(SubscriptionInfo{500, 600, 0, 1'700'000'000});
    EXPECT_TRUE(view.isEmpty());
    EXPECT_EQ(view.sizeHint(), QSize(0, 0));
    EXPECT_TRUE(view.text().isEmpty());

    // Over quota: a full bar and the true figures.
    const qint64 gib = 1024LL * 1024 * 1024;
    // The first two figures add up to the usage: 1 GB and 1.5 GB against 2 GB is a ratio of 1.25,
    // which the bar caps at 1.0 while the text keeps 2.5GB. An expiry of 0 reads as unlimited in
    // time.
    view.setInfo(SubscriptionInfo{gib, gib + gib / 2, 2 * gib, 0});
    EXPECT_FALSE(view.isEmpty());
    EXPECT_DOUBLE_EQ(view.progress(), 1.0);
    EXPECT_EQ(view.text(), QStringLiteral("2.5GB / 2GB · Long term effective"));
    EXPECT_GT(view.sizeHint().height(), 18);

    const qint64 expire = 1'767'225'600; // 2026-01-01 00:00 UTC
    view.setInfo(SubscriptionInfo{0, 512, 1024, expire});
    EXPECT_DOUBLE_EQ(view.progress(), 0.5);
    // The expected day goes through local time as well, because midnight UTC still falls on 31
    // December in zones to the west.
    const QString day =
        QDateTime::fromSecsSinceEpoch(expire).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(view.text(), QStringLiteral("512B / 1KB · ") + day);
}
