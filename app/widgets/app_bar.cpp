/*
 * Places a leading widget on the left and actions from the right, and gives the title what remains
 * between them. relayout sets the geometry of the child widgets, while a plain title is just
 * painted; both take the title's area from titleRectFor, so they agree. That area is computed from
 * size hints, which lets heightForWidth try a width the bar does not have yet. Child widgets are
 * held in QPointers, so one destroyed elsewhere simply drops out of the layout.
 */
#include "widgets/app_bar.h"

#include "widgets/buttons.h"
#include "widgets/dialog.h"
#include "widgets/icons.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace qv {

namespace {
// Width of the slot in which the leading widget is centred: a button 40 wide gets 8 on each side.
constexpr int kLeadingWidth = 56;
constexpr int kTitleSpacing = 16;
} // namespace

// ---- genActions --------------------------------------------------------------------------------------

QHBoxLayout* genActions(const QList<QWidget*>& actions, int space) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // The layout's own spacing is off because the gaps are added by hand; otherwise they would
    // come on top. Three actions with a space of 4 get two gaps of 4 and the final 8. The layout
    // has no parent yet, so the caller must install it.
    row->setSpacing(0);
    for (int i = 0; i < actions.size(); ++i) {
        if (i > 0) row->addSpacing(space);
        row->addWidget(actions[i], 0, Qt::AlignVCenter);
    }
    row->addSpacing(8);
    return row;
}

// ---- AppBar ------------------------------------------------------------------------------------------

AppBar::AppBar(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bgAnim_.setDuration(200);
    connect(&bgAnim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // A theme change takes the new colour at once: the page's backdrops under dialogs and sheets are drawn
    // again on the next turn of the event loop, and a fade would leave the old colour in them.
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        bgAnim_.stop();
        // While this is set, setBackground takes a new colour without a fade. The zero timer
        // clears it on the next turn of the event loop, after the other handlers of the same theme
        // change have run.
        themeChanging_ = true;
        QTimer::singleShot(0, this, [this] { themeChanging_ = false; });
        update();
    });
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        updateGeometry();
        relayout();
    });
}

void AppBar::setTitle(const QString& title) {
    title_ = title;
    // A longer title can wrap and so change the height that heightForWidth gives.
    updateGeometry();
    update();
}

void AppBar::setTitleWidget(QWidget* w) {
    // The replaced widget is hidden at once but deleted later, so this can be called from one of
    // its own handlers. Setting the same widget again must not delete it, hence the comparison.
    if (titleWidget_ && titleWidget_ != w) {
        titleWidget_->hide();
        titleWidget_->deleteLater();
    }
    titleWidget_ = w;
    if (w) {
        // Qt hides a widget when its parent changes, so show has to follow. The same holds for the
        // leading widget and the actions.
        w->setParent(this);
        w->show();
    }
    relayout();
    update();
}

void AppBar::setLeading(QWidget* w) {
    if (leading_ && leading_ != w) {
        leading_->hide();
        leading_->deleteLater();
    }
    leading_ = w;
    if (w) {
        w->setParent(this);
        w->show();
    }
    // Comes before relayout, which places either the given leading widget or the back button: the
    // button must be gone, or made, by then.
    updateImpliedLeading();
    relayout();
}

void AppBar::setActions(const QList<QWidget*>& actions) {
    // Old actions still on the bar go with it; those their owner took back stay theirs.
    for (const auto& a : actions_)
        if (a && !actions.contains(a.data()) && a->parent() == this) {
            a->hide();
            a->deleteLater();
        }
    actions_.clear();
    for (QWidget* a : actions) {
        a->setParent(this);
        a->show();
        actions_.append(a);
    }
    relayout();
}

void AppBar::setImplyLeading(bool imply) {
    implyLeading_ = imply;
    updateImpliedLeading();
    relayout();
}

void AppBar::setCenterTitle(bool centre) {
    centerTitle_ = centre;
    relayout();
    update();
}

void AppBar::setToolbarHeight(int h) {
    toolbarHeight_ = h;
    updateGeometry();
    relayout();
}

void AppBar::setBackground(const QColor& c) {
    // A change during a fade starts from the blended colour now on screen, so there is no jump.
    // The first call ever has no old colour; it starts from c itself, which makes the comparison
    // below skip the fade.
    const QColor from =
        bgSet_
            ? (bgAnim_.state() == QAbstractAnimation::Running ? bgAnim_.currentValue().value<QColor>() : bg_)
            : c;
    // bg_ takes the target at once, so background() does not report a colour from the middle of a
    // fade.
    bg_ = c;
    bgAnim_.stop();
    if (bgSet_ && isVisible() && from != c && !themeChanging_) {
        bgAnim_.setStartValue(from);
        bgAnim_.setEndValue(c);
        bgAnim_.start();
    }
    bgSet_ = true;
    update();
}

void AppBar::setTitleFont(const QFont& f) {
    titleFont_ = f;
    updateGeometry();
    update();
}

void AppBar::setTitleColor(const QColor& c) {
    titleColor_ = c;
    update();
}

void AppBar::setInset(int inset) {
    inset_ = inset;
    relayout();
}

QSize AppBar::sizeHint() const {
    return {kLeadingWidth * 2, toolbarHeight_};
}

void AppBar::showEvent(QShowEvent*) {
    // The bar may have been built before it was placed in a page, so the navigator is looked up
    // again when it is shown.
    updateImpliedLeading();
    relayout();
}

void AppBar::updateImpliedLeading() {
    bool want = false;
    Navigator* nav = nullptr;
    if (implyLeading_ && !leading_) {
        nav = Navigator::of(this);
        QWidget* root = nav ? nav->root() : nullptr;
        // The button needs a navigator that can pop and a bar outside its root: a bar that is the
        // root, or lies inside it, has no page to go back to.
        want = nav && nav->canPop() && root && root != this && !root->isAncestorOf(this);
    }
    if (want && !implied_) {
        implied_ = new CommonIconButton(ctx_, CommonIconButton::Kind::standard,
                                        icons::glyph(icons::arrowBack), this);
        implied_->setObjectName(QStringLiteral("appBarBack"));
        connect(static_cast<QAbstractButton*>(implied_.data()), &QAbstractButton::clicked, this, [this] {
            if (Navigator* n = Navigator::of(this)) n->back();
        });
        implied_->show();
    } else if (!want && implied_) {
        implied_->hide();
        implied_->deleteLater();
        // Cleared at once because deleteLater keeps the object alive for a while, and titleRectFor
        // would still reserve the slot for it.
        implied_ = nullptr;
    }
}

void AppBar::resizeEvent(QResizeEvent*) {
    relayout();
}

QRect AppBar::titleRect() const {
    return titleRectFor(width(), height());
}

// From the sizes the leading element and the actions ask for, so that it holds for any width.
QRect AppBar::titleRectFor(int w, int h) const {
    const bool hasLeading = leading_ || implied_;
    // With a width of 400, no inset, a leading widget and two actions 40 wide, left is 56 + 16 =
    // 72. The actions take x from 392 to 352 and then 308, and right becomes 308 - 16 = 292.
    int left = inset_ + (hasLeading ? kLeadingWidth : 0) + kTitleSpacing;
    int right = w - inset_ - kTitleSpacing;
    int x = w - inset_ - 8;
    bool any = false;
    for (const auto& a : actions_)
        if (a) {
            x -= a->sizeHint().width() + (any ? 4 : 0);
            any = true;
        }
    if (any) right = x - kTitleSpacing;
    if (centerTitle_) {
        // Centred on the bar, narrowed symmetrically so it never runs under leading or actions.
        const int half = std::min(w / 2 - left, right - w / 2);
        left = w / 2 - std::max(0, half);
        right = w / 2 + std::max(0, half);
    }
    return QRect(left, 0, std::max(0, right - left), h);
}

QFont AppBar::titleFont() const {
    return titleFont_ ? *titleFont_ : ctx_.theme().font(TextStyle::titleLarge);
}

bool AppBar::titleWraps(int titleWidth) const {
    return !titleWidget_ && !title_.isEmpty() &&
           QFontMetricsF(titleFont()).horizontalAdvance(title_) > titleWidth;
}

int AppBar::heightForWidth(int w) const {
    const QRect r = titleRectFor(w, toolbarHeight_);
    if (!titleWraps(r.width())) return toolbarHeight_;
    const QRect lines =
        QFontMetrics(titleFont()).boundingRect(QRect(0, 0, r.width(), 10'000), Qt::TextWordWrap, title_);
    return std::max(toolbarHeight_, lines.height() + 16);
}

void AppBar::relayout() {
    const int h = height();
    QWidget* lead = leading_ ? leading_.data() : implied_.data();
    if (lead) {
        const QSize s = lead->sizeHint();
        lead->setGeometry(inset_ + (kLeadingWidth - s.width()) / 2, (h - s.height()) / 2, s.width(),
                          s.height());
    }
    // Actions from the right: the final gap of 8, then each action with a gap of 4 before it.
    int x = width() - inset_ - 8;
    for (int i = int(actions_.size()) - 1; i >= 0; --i) {
        QWidget* a = actions_[i];
        // A destroyed action takes neither width nor gap here, just as in titleRectFor, so the
        // title's area still matches.
        if (!a) continue;
        const QSize s = a->sizeHint();
        x -= s.width();
        a->setGeometry(x, (h - s.height()) / 2, s.width(), s.height());
        x -= 4;
    }
    if (titleWidget_) {
        const QRect r = titleRect();
        // The widget gets its preferred height but at least 70 % of the bar and at most all of it.
        // In a bar 56 high, a hint of 30 gives 39 and a hint of 48 gives 48.
        const int th = std::min(h, std::max(titleWidget_->sizeHint().height(), int(h * 0.7)));
        titleWidget_->setGeometry(r.x(), (h - th) / 2, r.width(), th);
    }
}

void AppBar::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    // A running fade comes first, then the colour that was set, and the scheme's surface just for
    // a bar that never got one.
    const QColor bg = bgAnim_.state() == QAbstractAnimation::Running ? bgAnim_.currentValue().value<QColor>()
                      : bgSet_                                       ? bg_
                                                                     : t.color(SchemeRole::surface);
    if (bg.alpha() > 0) p.fillRect(rect(), bg);
    if (titleWidget_ || title_.isEmpty()) return;
    const QFont f = titleFont();
    p.setFont(f);
    p.setPen(titleColor_.isValid() ? titleColor_ : t.color(SchemeRole::onSurface));
    const QRect r = titleRect();
    const int align = centerTitle_ ? Qt::AlignHCenter : Qt::AlignLeft;
    if (titleWraps(r.width())) {
        p.drawText(r, Qt::AlignVCenter | align | Qt::TextWordWrap, title_);
        return;
    }
    p.drawText(r, Qt::AlignVCenter | align | Qt::TextSingleLine, title_);
}

} // namespace qv
