// The container transition and the cross slide: closed elements in a page, one of them opened into its page,
// the container's rectangles through a transition, and cross slides resting on either child.

#include "checks/screen_checks.h"
#include "widgets/card.h"
#include "widgets/container_transition.h"
#include "widgets/navigator.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace container_gallery {

// Builds a titled card with one line of detail. Without onPressed the card gets no press handler;
// the closed containers pass their open action here.
qv::CommonCard* row(qv::ViewContext& ctx, const QString& title, const QString& detail, bool filled,
                    std::function<void()> onPressed = {}) {
    auto* card = new qv::CommonCard(ctx, filled ? qv::CommonCardType::filled : qv::CommonCardType::plain);
    card->setInfo(qv::Info{title, {}});
    auto* body = new QLabel(detail);
    // Plain text, so that a detail containing markup is shown as written and not interpreted.
    body->setTextFormat(Qt::PlainText);
    body->setFont(ctx.theme().font(qv::TextStyle::bodyMedium));
    const int m = int(ctx.theme().ap(16));
    body->setContentsMargins(m, 0, m, m);
    card->setChild(body);
    if (onPressed) card->setOnPressed(std::move(onPressed));
    return card;
}

// The container's rectangle at tenths of the opening (solid) and of a plain closing (dashed).
class Frames : public QWidget {
public:
    // Keeps a reference to the context and reads the theme through it at each paint, so the
    // context must outlive this widget.
    explicit Frames(qv::ViewContext& ctx) : ctx_(ctx) { setMinimumHeight(int(ctx.theme().ap(150))); }

protected:
    // Draws eleven outlines in each half of the widget, for progress 0 to 1 in steps of 0.1: the
    // left half runs the opening, the right half the closing, both between the same two
    // rectangles.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qv::Theme& t = ctx_.theme();
        // At a width of 416, end is 200 wide and begin 80. The right half is then shifted by 216,
        // which leaves a gap of 16 and ends at the widget's edge.
        const QRectF end(0, 0, width() / 2.0 - 8, height() - 1);
        const QRectF begin(8, 8, end.width() * 0.4, end.height() * 0.2);
        for (int half = 0; half < 2; ++half) {
            // Saved for each half and restored after it, so that one half's shift does not add to
            // the next.
            p.save();
            p.translate(half * (width() / 2.0 + 8), 0);
            for (int i = 0; i <= 10; ++i) {
                const auto f = qv::containerTransitionFrame(i / 10.0, half == 0, false, begin, end);
                QColor c = t.color(half == 0 ? qv::SchemeRole::primary : qv::SchemeRole::tertiary);
                // Maps the opacity onto 0.25 to 1: 0 gives 0.25 and 0.5 gives 0.625, so outlines
                // remain visible where the opened page is fully transparent.
                c.setAlphaF(0.25 + 0.75 * f.openOpacity);
                p.setPen(QPen(c, 1.2, half == 0 ? Qt::SolidLine : Qt::DashLine));
                p.drawRect(f.rect);
            }
            p.restore();
        }
    }

private:
    qv::ViewContext& ctx_;
};

// Lays out three containers, the outlines and two cross slides in a column and returns it inside a
// Navigator. With openOne set, the second container is opened once the event loop runs.
QWidget* page(qv::ViewContext& ctx, bool openOne) {
    const qv::Theme& t = ctx.theme();
    auto* root = new QWidget;
    auto* box = new QVBoxLayout(root);
    const int m = int(t.mAp(14)) * 2;
    box->setContentsMargins(m, m, m, m);
    box->setSpacing(int(t.mAp(14)));
    QList<qv::OpenContainer*> containers;
    const QList<std::pair<QString, QString>> rows = {
        {QStringLiteral("Profiles"), QStringLiteral("3 local, 1 remote")},
        {QStringLiteral("Overrides"), QStringLiteral("2 scripts")},
        {QStringLiteral("Access control"), QStringLiteral("Off")}};
    for (const auto& [title, detail] : rows) {
        // The two builders may be called after this loop has ended, so they hold title and detail
        // by value. ctx is held by reference and has to outlive the containers.
        auto* c = new qv::OpenContainer(
            ctx,
            [&ctx, title, detail](qv::OpenContainer::OpenAction open) {
                // The open action becomes the card's press handler, so pressing the closed card
                // opens its container.
                return row(ctx, title, detail, true, std::move(open));
            },
            [&ctx, title](qv::OpenContainer::CloseAction) {
                auto* w = new QWidget;
                auto* b = new QVBoxLayout(w);
                auto* heading = new QLabel(title);
                heading->setTextFormat(Qt::PlainText);
                heading->setFont(ctx.theme().font(qv::TextStyle::headlineSmall));
                b->setContentsMargins(24, 24, 24, 24);
                b->addWidget(heading);
                // No handler is passed, so this card does not open anything further.
                b->addWidget(row(ctx, title, QStringLiteral("the opened page"), false));
                b->addStretch(1);
                return w;
            });
        box->addWidget(c);
        containers << c;
    }
    box->addWidget(new Frames(ctx));
    // Each slide is given its state when made and is not switched afterwards, so the two show the
    // resting positions.
    for (bool second : {false, true}) {
        auto* slide = new qv::AnimatedCrossSlide(
            ctx, row(ctx, QStringLiteral("Menu"), QStringLiteral("first child"), true),
            row(ctx, QStringLiteral("Sub-menu"), QStringLiteral("second child"), false),
            second ? qv::CrossSlideState::showSecond : qv::CrossSlideState::showFirst);
        box->addWidget(slide);
    }
    box->addStretch(1);
    auto* nav = new qv::Navigator(ctx, root);
    qv::declareSampleData(nav); // the rows and the opened page are the gallery's samples
    // Deferred so that the page has been returned to the caller before the transition starts. The
    // pointer is copied into the closure because the containers list is gone by then; the
    // container is also the timer's context, which cancels the call if it is destroyed.
    if (openOne) QTimer::singleShot(0, containers[1], [c = containers[1]] { c->open(); });
    return nav;
}

qv::ScreenRegistration closed(QStringLiteral("container"),
                              [](qv::ScreenFrame& f) { return page(f.ctx, false); });
qv::ScreenRegistration opened(QStringLiteral("container_open"),
                              [](qv::ScreenFrame& f) { return page(f.ctx, true); });

} // namespace container_gallery
