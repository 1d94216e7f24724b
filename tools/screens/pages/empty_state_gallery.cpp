// Empty states: the seven illustrations, an empty-state run, and subscription quotas.

#include "widgets/empty_state.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace empty_state_gallery {

using namespace qv;

// Builds two screens: a scrolling sheet of illustrations with quota bars under them, and a single
// empty-state view. Surface reads the theme's surface colour at each paint and repaints when the
// theme changes; the sheet uses it twice, as its own base class and as the widget that scrolls.
// The sheet's column count is worked out once from the window width given at construction, so a
// later resize does not rearrange it.
class Surface : public QWidget {
public:
    explicit Surface(ViewContext& ctx) : ctx_(ctx) {
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
    }
    ViewContext& ctx_;
};

class IllustrationsGallery : public Surface {
public:
    IllustrationsGallery(ViewContext& ctx, int windowWidth) : Surface(ctx) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the content follow the viewport's width; otherwise it would stay at its own
        // preferred size.
        scroll->setWidgetResizable(true);
        auto* content = new Surface(ctx);
        auto* grid = new QGridLayout(content);
        grid->setContentsMargins(16, 16, 16, 16);
        grid->setSpacing(16);
        // Created without a parent; adding them to the grid makes them children of content.
        QList<QWidget*> all = {new LogEmptyIllustration(ctx),       new ProxyEmptyIllustration(ctx),
                               new DataEmptyIllustration(ctx),      new ProfileEmptyIllustration(ctx),
                               new ScriptEmptyIllustration(ctx),    new RuleEmptyIllustration(ctx),
                               new ConnectionEmptyIllustration(ctx)};
        // As many 200 px columns as fit (up to four); the quota bars at the end.
        const int cols = std::clamp((windowWidth - 16) / 216, 1, 4);
        // Filled row by row. At a width of 700, (700 - 16) / 216 gives 3 columns, so item 4 lands
        // in row 1, column 1. The lower clamp of 1 also keeps these divisions from dividing by
        // zero.
        for (int i = 0; i < all.size(); ++i)
            grid->addWidget(all[i], i / cols, i % cols, Qt::AlignCenter);
        // The item count divided by the columns, rounded up, which is the first free row: 7 items
        // in 3 columns give (7 + 2) / 3 = 3, and rows 0 to 2 are taken.
        const int row = int(all.size() + cols - 1) / cols;
        const qint64 gib = 1024LL * 1024 * 1024;
        auto* quota = new QVBoxLayout;
        quota->setSpacing(12);
        quota->addWidget(
            new SubscriptionInfoView(ctx, SubscriptionInfo{gib / 3, gib * 12, 100 * gib, 1'798'761'600}));
        // Here the first two amounts add up to 3 GiB against a third of 2 GiB, and the last field
        // is zero, unlike the view above.
        quota->addWidget(new SubscriptionInfoView(ctx, SubscriptionInfo{gib, gib * 2, 2 * gib, 0}));
        grid->addLayout(quota, row, 0, 1, cols);
        // An empty row takes the spare height, which keeps the illustrations and quotas together
        // at the top.
        grid->setRowStretch(row + 1, 1);
        scroll->setWidget(content);
        outer->addWidget(scroll);
    }
};

ScreenRegistration illustrations(QStringLiteral("empty_illustrations"), [](ScreenFrame& f) {
    return new IllustrationsGallery(f.ctx, f.window->width());
});

ScreenRegistration empty(QStringLiteral("empty_state"), [](ScreenFrame& f) {
    return new NullStatus(f.ctx, f.ctx.l10n().nullTip(QStringLiteral("connections")),
                          new ConnectionEmptyIllustration(f.ctx));
});

} // namespace empty_state_gallery
