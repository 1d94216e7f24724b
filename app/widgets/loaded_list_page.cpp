/*
 * Switches a page between three faces held in one stack (loading ring, scrolling hint, content)
 * and turns drags and wheel scrolls at the top of a list into reloads. Refresh button, retry
 * buttons and both pulls all end in LoadedListPage::reload, which runs the stored function; a load
 * then reports back through showLoading, showContent or showHint, and these also switch the
 * refresh button and pulls off and on. PullToRefresh watches a scroll area's viewport as an event
 * filter and keeps the pull as one distance that also drives its ring. RecordListView and
 * RowPainter supply painted rows whose heights depend on the viewport's width, so a new width
 * means a new layout.
 */
#include "widgets/loaded_list_page.h"

#include "l10n/app_localizations.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/icons.h"
#include "widgets/scroll_bar.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr int kIndicatorSize = 40;
constexpr int kSettleMs = 400;

// Transparent, so that the page's surface shows through.
void clearBackground(QWidget* w) {
    // The palette matters as well as the flag: QScrollArea::setWidget turns auto-fill back on for
    // its widget, which then fills with a transparent colour.
    w->setAutoFillBackground(false);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Base, Qt::transparent);
    w->setPalette(pal);
}

void styleLabel(QLabel* label, const Theme& theme, const QFont& font, SchemeRole role) {
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, theme.color(role));
    label->setPalette(pal);
}

// The pull's ring: a disc on the surface with a primary arc that grows with the pull, turned by it.
class PullIndicator : public QWidget {
public:
    PullIndicator(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
        setObjectName(QStringLiteral("pullIndicator"));
        // The ring lies over the viewport, so mouse events must pass through it to the area below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(kIndicatorSize, kIndicatorSize);
        hide();
    }
    void setProgress(qreal progress) {
        progress_ = progress;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = ctx_.theme();
        const QRectF disc = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(Qt::NoPen);
        p.setBrush(t.color(SchemeRole::surfaceContainerHigh));
        p.drawEllipse(disc);
        const qreal f = std::clamp(progress_, 0.0, 1.0);
        QPen pen(t.color(SchemeRole::primary), 3, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The widget of 40 leaves a disc of 36 and a ring of 18. At half a pull the arc starts at
        // 45 degrees and spans 150; at a full one it starts at 0 and spans 300. A negative span
        // runs clockwise, and at least one degree (16) is drawn.
        const QRectF ring = disc.adjusted(9, 9, -9, -9);
        // Sixteenths of a degree, from twelve o'clock clockwise; the arc turns a little as it grows.
        p.drawArc(ring, int((90 - 90 * f) * 16), -std::max(16, int(300 * f * 16)));
    }

private:
    ViewContext& ctx_;
    qreal progress_ = 0;
};

} // namespace

// ---- PullToRefresh
// ------------------------------------------------------------------------------------------

PullToRefresh::PullToRefresh(ViewContext& ctx, QAbstractScrollArea* area, std::function<void()> onRefresh)
    : QObject(area), ctx_(ctx), area_(area), onRefresh_(std::move(onRefresh)),
      indicator_(new PullIndicator(ctx, area)) {
    // The area is this object's parent and the ring's, so both go with it. The viewport is kept as
    // a plain pointer, which eventFilter can compare without calling into an area that is being
    // destroyed.
    viewport_ = area->viewport();
    viewport_->installEventFilter(this);
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    // 400 ms without a further upward wheel event end the scroll: an unfinished pull goes back and
    // the next scroll may refresh again.
    connect(&settle_, &QTimer::timeout, this, [this] {
        spent_ = false;
        setDistance(0);
    });
}

// Switching off drops a drag under way but leaves spent_ and settle_ alone. A load that ends
// quickly therefore doesn't let the rest of the same wheel scroll start another one.
void PullToRefresh::setEnabled(bool on) {
    enabled_ = on;
    if (!on) {
        pressY_.reset();
        setDistance(0);
    }
}

bool PullToRefresh::atTop() const {
    const QScrollBar* bar = area_->verticalScrollBar();
    // A list too short to scroll has its value at the minimum and counts as being at the top.
    return !bar || bar->value() <= bar->minimum();
}

// The one place that changes the distance, so the ring is shown exactly while there is a pull. The
// distance may grow past kTrigger; only the ring's position and arc stop there.
void PullToRefresh::setDistance(qreal d) {
    distance_ = std::max<qreal>(0, d);
    auto* ring = static_cast<PullIndicator*>(indicator_);
    if (distance_ <= 0) {
        ring->hide();
        return;
    }
    const qreal f = std::min<qreal>(1, distance_ / kTrigger);
    const QRect vp = area_->viewport()->geometry();
    // The ring slides down with the pull: at 36 of 72 pixels f is 0.5 and its top is 28 - 20 + 8 =
    // 16 below the viewport's, at 72 or more it is 44 below.
    ring->move(vp.center().x() - kIndicatorSize / 2, vp.top() + int(f * 56) - kIndicatorSize / 2 + 8);
    ring->setProgress(f);
    ring->show();
    ring->raise();
}

// Puts the pull back before calling out, because the callback may disable this object or swap the
// page's face. It must not delete this object directly, as eventFilter still writes members after
// a wheel refresh.
void PullToRefresh::fire() {
    pressY_.reset();
    settle_.stop();
    setDistance(0);
    if (onRefresh_) onRefresh_();
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
    // Only these reach the area: others come also while it is being destroyed.
    const QEvent::Type type = event->type();
    const bool input = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                       type == QEvent::MouseButtonRelease || type == QEvent::Wheel;
    // While disabled, input passes through untouched and the list still scrolls and takes clicks.
    if (!input || !enabled_ || watched != viewport_) return QObject::eventFilter(watched, event);
    switch (type) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Only notes where the drag began and lets the press through, so that a plain click still
        // reaches the row.
        if (e->button() == Qt::LeftButton && atTop()) pressY_ = int(e->position().y());
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!pressY_ || !(e->buttons() & Qt::LeftButton)) break;
        const qreal dy = e->position().y() - *pressY_;
        // Moving back above the starting point, or a list that has left its top, takes the ring
        // away. pressY_ stays, so dragging down again in the same press resumes the pull.
        if (dy <= 0 || !atTop()) {
            setDistance(0);
            break;
        }
        setDistance(dy);
        return true; // a pull moves nothing below it
    }
    case QEvent::MouseButtonRelease: {
        // Both are read before the reset below clears what they depend on. At 72 pixels the
        // release refreshes; at 71 it only puts the ring back.
        const bool pulled = pressY_ && distance_ >= kTrigger;
        const bool pulling = distance_ > 0;
        pressY_.reset();
        if (pulled) {
            fire();
            return true;
        }
        setDistance(0);
        // The release that ends a short pull is swallowed too, so the row under the pointer
        // doesn't take it for a tap.
        if (pulling) return true;
        break;
    }
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        // Touchpads that report pixels are taken at their word; otherwise one step of 120 counts
        // as 40 pixels. Two steps make 80, so the second one passes the trigger of 72.
        const qreal up =
            !e->pixelDelta().isNull() ? e->pixelDelta().y() : e->angleDelta().y() * qreal(kWheelStep) / 120;
        // A scroll down, or one inside the list, cancels the pull and goes on to the view as
        // ordinary scrolling.
        if (up <= 0 || !atTop()) {
            settle_.stop();
            setDistance(0);
            break;
        }
        // The rest of a scroll that has refreshed pulls no more: only a new one, after a pause, does.
        if (!spent_) setDistance(distance_ + up);
        if (!spent_ && distance_ >= kTrigger) {
            fire();
            // Set after fire, which has stopped the timer; the start below runs it again, and its
            // timeout clears this flag.
            spent_ = true;
        }
        // Each upward event taken at the top begins the 400 ms anew, so a long scroll counts as
        // one.
        settle_.start();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- row buttons
// ----------------------------------------------------------------------------------------------

int rowButtonWidth(const Theme& theme, const QString& label) {
    const QFontMetricsF fm(theme.font(TextStyle::labelLarge));
    // 24 on either side of the label and no narrower than 64: a label 50.2 wide gives 51 + 48 =
    // 99, one 10 wide gives 64 instead of 58.
    return std::max(64, int(std::ceil(fm.horizontalAdvance(label))) + 48);
}

void paintRowButton(QPainter& p, const QRectF& r, const Theme& theme, RowButtonKind kind,
                    const QString& label) {
    // Half a pixel in on each side, so the outline's pen of 1 falls on whole pixels and stays
    // inside r.
    const QRectF box = r.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    p.save();
    if (kind == RowButtonKind::filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.color(SchemeRole::primary));
    } else {
        p.setPen(QPen(theme.color(SchemeRole::outline), 1));
        p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(box, radius, radius);
    const QFont f = theme.font(TextStyle::labelLarge);
    p.setFont(f);
    p.setPen(theme.color(kind == RowButtonKind::filled ? SchemeRole::onPrimary : SchemeRole::primary));
    // Keeps 8 free on either side for a label that is too long; the lower bound of 0 covers a
    // rectangle narrower than 16.
    p.drawText(r, Qt::AlignCenter,
               QFontMetrics(f).elidedText(label, Qt::ElideRight, std::max(0, int(r.width()) - 16)));
    p.restore();
}

// ---- RowPainter / RecordListView
// ----------------------------------------------------------------------------

void RowPainter::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The view paints its rows with one painter, so pen, font or clip changes made by paintRow
    // must not reach the next row.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    paintRow(*p, option.rect, index);
    p->restore();
}

QSize RowPainter::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Relies on the view being the parent, as RecordListView makes it. The viewport's width is the
    // one rows are laid out in; the option's rectangle is only a fallback for a painter used
    // elsewhere.
    const auto* view = qobject_cast<const QAbstractItemView*>(parent());
    const int width = view ? view->viewport()->width() : option.rect.width();
    return {width, rowHeight(index, width)};
}

bool RowPainter::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    // The row acts on the release of the left button, and only if that is still inside it.
    // Rectangle and point are both in viewport coordinates, so an override of press compares them
    // directly.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton && option.rect.contains(e->position().toPoint()))
            return press(index, option.rect, e->position().toPoint());
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

RecordListView::RecordListView(ViewContext& ctx, QAbstractItemModel* model, RowPainter* painter,
                               QWidget* parent)
    : QListView(parent), painter_(painter) {
    // setItemDelegate does not take ownership, and RowPainter::sizeHint finds the view through
    // this parent. The model is not taken over: it has to be kept by someone else.
    painter->setParent(this);
    setModel(model);
    setItemDelegate(painter);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    // Uniform sizes would let the view measure one row and use its height for the rest.
    setUniformItemSizes(false);
    setMouseTracking(true);
    clearBackground(this);
    clearBackground(viewport());
    CommonScrollBar::attach(this, ctx.theme());
}

void RecordListView::resizeEvent(QResizeEvent* e) {
    QListView::resizeEvent(e);
    // Heights follow the width: lay the rows out again when it changed.
    if (viewport()->width() != laidOutWidth_) {
        laidOutWidth_ = viewport()->width();
        scheduleDelayedItemsLayout();
    }
}

// ---- LoadedListPage
// -----------------------------------------------------------------------------------------

LoadedListPage::LoadedListPage(ViewContext& ctx, const QString& name, QWidget* parent)
    : QWidget(parent), ctx_(ctx), name_(name) {
    // The column holds the stack, with the app bar put above it later. The stack gets its three
    // pages in full here; only the content itself is missing until setContent.
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    refresh_ = new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(icons::refresh));
    refresh_->setObjectName(name + QStringLiteral("Refresh"));
    connect(refresh_, &QAbstractButton::clicked, this, [this] { reload(); });

    stack_ = new QStackedWidget;
    column_->addWidget(stack_, 1);

    ringPage_ = new QWidget;
    auto* ringBox = new QVBoxLayout(ringPage_);
    auto* ring = new CommonCircleLoading(ctx, ringPage_);
    ring->setObjectName(name + QStringLiteral("Loading"));
    ring->setFixedSize(32, 32);
    // Equal stretches above and below keep the ring in the middle of the page.
    ringBox->addStretch(1);
    ringBox->addWidget(ring, 0, Qt::AlignCenter);
    ringBox->addStretch(1);
    stack_->addWidget(ringPage_);

    // The hint scrolls, so that a pull reaches it too: a 120-pixel gap, the icon, the text 32 from the sides.
    hintBox_ = new QWidget;
    auto* hintCol = new QVBoxLayout(hintBox_);
    hintCol->setContentsMargins(32, 120, 32, 24);
    hintCol->setSpacing(12);
    hintIcon_ = new QLabel;
    hintIcon_->setAlignment(Qt::AlignCenter);
    hintCol->addWidget(hintIcon_);
    hintText_ = new QLabel;
    hintText_->setObjectName(QStringLiteral("hintText"));
    hintText_->setAlignment(Qt::AlignHCenter);
    hintText_->setWordWrap(true);
    hintCol->addWidget(hintText_);
    hintRetry_ = new CommonButton(ctx, CommonButton::Kind::tonal);
    hintRetry_->setObjectName(QStringLiteral("hintRetry"));
    connect(hintRetry_, &QAbstractButton::clicked, this, [this] { reload(); });
    hintCol->addWidget(hintRetry_, 0, Qt::AlignHCenter);
    hintCol->addStretch(1);
    auto* hintScroll = new QScrollArea;
    hintScroll->setFrameShape(QFrame::NoFrame);
    // Gives the hint the viewport's width to wrap in. The box can still be taller than the
    // viewport, and then it scrolls, though no bar is shown.
    hintScroll->setWidgetResizable(true);
    hintScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hintScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (QWidget* w : {static_cast<QWidget*>(hintScroll), hintScroll->viewport(), hintBox_})
        clearBackground(w);
    hintScroll->setWidget(hintBox_);
    hintArea_ = hintScroll;
    hintPull_ = new PullToRefresh(ctx, hintArea_, [this] { reload(); });
    stack_->addWidget(hintArea_);

    contentPage_ = new QWidget;
    contentBox_ = new QVBoxLayout(contentPage_);
    contentBox_->setContentsMargins(0, 0, 0, 0);
    contentBox_->setSpacing(0);
    // First in the content box, so the list that setContent appends comes below it and gives way
    // when the strip appears.
    strip_ = new QWidget;
    strip_->setObjectName(name + QStringLiteral("Failure"));
    auto* stripRow = new QHBoxLayout(strip_);
    stripRow->setContentsMargins(16, 8, 8, 8);
    stripText_ = new QLabel;
    stripText_->setObjectName(QStringLiteral("failureText"));
    stripText_->setWordWrap(true);
    stripRow->addWidget(stripText_, 1);
    auto* stripRetry = new CommonButton(ctx, CommonButton::Kind::text);
    stripRetry->setObjectName(QStringLiteral("failureRetry"));
    connect(stripRetry, &QAbstractButton::clicked, this, [this] { reload(); });
    stripRow->addWidget(stripRetry);
    strip_->hide();
    contentBox_->addWidget(strip_);
    stack_->addWidget(contentPage_);

    // Fonts and colours are copied into the widgets, so they have to be set again whenever the
    // theme changes, and once now for the first display.
    const auto restyle = [this, stripRetry] {
        const Theme& t = ctx_.theme();
        styleLabel(hintIcon_, t, Theme::iconFont(44), SchemeRole::onSurfaceVariant);
        styleLabel(hintText_, t, t.font(TextStyle::bodyMedium), SchemeRole::onSurfaceVariant);
        styleLabel(stripText_, t, t.font(TextStyle::bodyMedium), SchemeRole::onErrorContainer);
        QPalette pal = strip_->palette();
        pal.setColor(QPalette::Window, t.color(SchemeRole::errorContainer));
        strip_->setPalette(pal);
        strip_->setAutoFillBackground(true);
        update();
        Q_UNUSED(stripRetry);
    };
    restyle();
    connect(&ctx.theme(), &Theme::changed, this, restyle);
    // The controls are built without texts; these come from here, so that a change of language
    // reaches them.
    onRetranslate(ctx, this, [this, stripRetry] {
        refresh_->setToolTip(ctx_.l10n().ztRefresh());
        hintRetry_->setText(ctx_.l10n().ztRetry());
        stripRetry->setText(ctx_.l10n().ztRetry());
    });
    // Starts on an empty hint, with no icon, text or retry. Otherwise the stack would show its
    // first page, the ring, with no load running.
    showHint({});
}

// The refresh button waits parentless until an app bar takes it; a page shown without one still owns it.
LoadedListPage::~LoadedListPage() {
    if (!refresh_->parent()) delete refresh_;
}

// Index 0 puts the bar above the stack. An earlier bar is not removed, so this is for one call per
// page.
void LoadedListPage::setAppBar(AppBar* bar) {
    bar_ = bar;
    column_->insertWidget(0, bar);
}

void LoadedListPage::reload() {
    // A copy runs: the load it starts sets the next reload, which would free this one while it runs.
    if (const std::function<void()> run = reload_) run();
}

// Replaces the list and its pull. The old list is deleted later, not here, because this can run
// inside a reload that its own pull started; that pull is its child and goes with it. The content
// must not be null.
void LoadedListPage::setContent(QAbstractScrollArea* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    content->setObjectName(name_ + QStringLiteral("List"));
    contentBox_->addWidget(content, 1);
    contentPull_ = new PullToRefresh(ctx_, content, [this] { reload(); });
}

// Call before starting a load. Button and pulls go off together, so the user can't start a second
// load from here; showContent or showHint must follow, or they stay off.
void LoadedListPage::showLoading() {
    loading_ = true;
    refresh_->setEnabled(false);
    hintPull_->setEnabled(false);
    if (contentPull_) contentPull_->setEnabled(false);
    stack_->setCurrentWidget(ringPage_);
}

// Ends a load with rows to show. Only the content's pull comes back on, as the hint's is out of
// sight and showHint enables it itself. A call without a failure also clears the strip left by an
// earlier one.
void LoadedListPage::showContent(std::optional<QString> failure) {
    loading_ = false;
    refresh_->setEnabled(true);
    if (contentPull_) contentPull_->setEnabled(true);
    strip_->setVisible(failure.has_value());
    stripText_->setText(failure.value_or(QString()));
    stack_->setCurrentWidget(contentPage_);
}

// Ends a load with nothing to list. Parts the hint lacks are hidden and so take no room in the
// column.
void LoadedListPage::showHint(const LoadHint& hint) {
    loading_ = false;
    refresh_->setEnabled(true);
    hintPull_->setEnabled(true);
    hintBox_->setObjectName(hint.name);
    hintIcon_->setVisible(hint.glyph.has_value());
    hintIcon_->setText(hint.glyph ? icons::glyph(*hint.glyph) : QString());
    hintText_->setText(hint.text);
    hintRetry_->setVisible(hint.retry);
    stack_->setCurrentWidget(hintArea_);
}

std::optional<QString> LoadedListPage::shownHint() const {
    if (stack_->currentWidget() == hintArea_) return hintText_->text();
    // isHidden asks about the strip's own flag, so the answer is right even while the page itself
    // is not on screen, where isVisible would be false.
    if (stack_->currentWidget() == contentPage_ && !strip_->isHidden()) return stripText_->text();
    return std::nullopt;
}

// Also null on the content face if setContent has not been called.
PullToRefresh* LoadedListPage::activePull() const {
    if (stack_->currentWidget() == hintArea_) return hintPull_;
    if (stack_->currentWidget() == contentPage_) return contentPull_;
    return nullptr;
}

// The one fill behind the hint and the rows, whose own backgrounds are transparent.
void LoadedListPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

} // namespace qv
