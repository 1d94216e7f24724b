/*
 * Lays out, paints and runs one row of a list, and builds the options dialog out of the same rows.
 * The setters store what the row shows and ask for a new height, layout or repaint; applyDelegate
 * makes the switch or radio that a delegate calls for, which then stands in for the row's own
 * widget. heightForWidth, textRect, relayout and paintEvent work out one shared text block, so
 * they have to change together. A mouse release or a key ends in tap(), which acts by the
 * delegate's type; the dialogs and pages it opens outlast the call and hold the row only by
 * QPointer.
 */
#include "widgets/list_item.h"

#include "widgets/container_transition.h"
#include "widgets/dialog.h"
#include "widgets/focus.h"
#include "widgets/input_dialog.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/radio.h"
#include "widgets/screen_registry.h"
#include "widgets/sheet.h"
#include "widgets/switch_control.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEnterEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

// The dialogs a row opens run past the tap; their answer is handed on only while the row lives.
QCoro::Task<void> runInput(QPointer<ListItem> row, ViewContext* ctx, InputDelegate d) {
    // d is this coroutine's own copy: tap() passes a reference into delegate_, which setDelegate
    // may overwrite while the dialog waits for its answer.
    InputDialogProps props;
    props.title = d.title;
    props.value = d.value;
    props.suffixText = d.suffixText;
    props.resetValue = d.resetValue;
    props.validator = d.validator;
    props.autovalidateMode = AutovalidateMode::onUserInteraction;
    auto asked = InputDialog::open(*ctx, std::move(props));
    const std::optional<QString> result = co_await std::move(asked);
    // A dismissed dialog is reported too, as none; the callback has to tell that from an empty
    // text.
    if (row && d.onChanged) d.onChanged(result);
}

// As runInput, with a copied delegate and a weak row. The value passed on is the QVariant of the
// chosen option, which the typed form in optionsDelegate unpacks.
QCoro::Task<void> runOptions(QPointer<ListItem> row, ViewContext* ctx, OptionsDelegate d) {
    auto asked = showOptionsDialog(*ctx, d.title, d.options, d.value, d.textBuilder);
    const std::optional<QVariant> result = co_await std::move(asked);
    if (row && d.onChanged) d.onChanged(result);
}

// The mobile view: the row grows into the page (a container transform from a snapshot of the row, which
// keeps its place and state underneath).
void openFromRow(ListItem* row, ViewContext& ctx, const OpenDelegate& d) {
    // Taken before the container is laid over the row, so that the picture holds the row alone.
    const QPixmap face = row->grab();
    // The builders may run after this function has returned, when d can be gone, so they capture
    // copies and not d itself.
    const auto view = d.view;
    auto* container = new OpenContainer(
        ctx,
        [face](OpenContainer::OpenAction) {
            auto* snapshot = new QLabel;
            snapshot->setPixmap(face);
            return snapshot;
        },
        [view](OpenContainer::CloseAction) { return view(); }, row);
    container->setObjectName(QStringLiteral("openContainer"));
    container->setGeometry(row->rect());
    container->show();
    QPointer<ListItem> self(row);
    QPointer<OpenContainer> gone(container);
    const auto onChanged = d.onChanged;
    // Closing hands the container to deleteLater, as this function is a member of the very object
    // it disposes of. Both pointers are weak: the row or the container may have gone while the
    // page was open, and the result is then dropped or the deletion skipped.
    container->onClosed = [self, gone, onChanged](std::optional<QVariant> result) {
        if (gone) gone->deleteLater();
        if (self && onChanged) onChanged(result);
    };
    container->open();
}

// The wide-window counterpart of openFromRow: it waits for the page's result and reports it, none
// included, while the row is alive.
QCoro::Task<void> runOpen(QPointer<ListItem> row, ViewContext* ctx, OpenDelegate d) {
    // Wider windows open the page whole on the navigator, never as a side sheet.
    ExtendProps props;
    props.maxWidth = d.maxWidth;
    props.blur = d.blur;
    props.forceFull = true;
    auto opened = showExtend(*ctx, row, d.view, props);
    const std::optional<QVariant> result = co_await std::move(opened);
    if (row && d.onChanged) d.onChanged(result);
}

// The view mode is read at the moment of the tap, so a window resized since the row was built
// still opens its page the right way.
void openRowPage(ListItem* row, ViewContext& ctx, const OpenDelegate& d) {
    if (ctx.elements().isMobileView())
        openFromRow(row, ctx, d);
    else
        runOpen(row, &ctx, d);
}

} // namespace

// ---- ListItem ----------------------------------------------------------------------------------------

ListItem::ListItem(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    // Tab alone gives the row focus; a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    trackKeyboardFocus();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The two-argument setSizePolicy starts from a fresh policy, so the height-for-width flag has
    // to be added afterwards. Without it a layout wouldn't ask heightForWidth, and wrapped text
    // would not make the row taller.
    QSizePolicy sp = sizePolicy();
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    // New colours need only a repaint, while new metrics can change the text's height and so need
    // a new measure and layout as well.
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        updateGeometry();
        relayout();
    });
}

// The title is painted, not held in a label, so a new one needs a repaint; as it may wrap to more
// lines, the parent is also told to ask for the height again.
void ListItem::setTitle(const QString& title) {
    title_ = title;
    updateGeometry();
    update();
}

void ListItem::setSubtitle(const QString& subtitle) {
    subtitle_ = subtitle;
    updateGeometry();
    update();
}

namespace {
// Puts w into the slot and makes owner its parent. The old widget is hidden at once because
// deleteLater leaves it alive until the event loop runs. Giving the same widget again keeps it,
// and null just empties the slot. show() has to follow setParent, which hides a widget.
void replaceChild(QWidget* owner, QPointer<QWidget>& slot, QWidget* w) {
    if (slot && slot != w) {
        slot->hide();
        slot->deleteLater();
    }
    slot = w;
    if (w) {
        w->setParent(owner);
        w->show();
    }
}
} // namespace

// While a title widget is set it takes the place of the title text, which is kept but neither
// measured nor painted. Passing null brings the text back.
void ListItem::setTitleWidget(QWidget* w) {
    replaceChild(this, titleWidget_, w);
    updateGeometry();
    relayout();
}

void ListItem::setSubtitleWidget(QWidget* w) {
    replaceChild(this, subtitleWidget_, w);
    updateGeometry();
    relayout();
}

// Ends in applyDelegate and not in a bare relayout, because a radio delegate must go on hiding the
// new widget. The delegate's control is built anew on the way.
void ListItem::setLeading(QWidget* w) {
    replaceChild(this, leading_, w);
    applyDelegate();
}

void ListItem::setTrailing(QWidget* w) {
    replaceChild(this, trailing_, w);
    applyDelegate();
}

void ListItem::setPadding(const QMargins& padding) {
    padding_ = padding;
    updateGeometry();
    relayout();
}

// Moves the leading and trailing widgets only; the text block stays centred and the row's height
// is unaffected, so no new measure is asked for.
void ListItem::setTileTitleAlignment(Qt::Alignment a) {
    tileAlignment_ = a;
    relayout();
}

void ListItem::setHorizontalTitleGap(int gap) {
    titleGap_ = gap;
    updateGeometry();
    relayout();
}

void ListItem::setMinVerticalPadding(int padding) {
    minVerticalPadding_ = padding;
    updateGeometry();
    relayout();
}

// Zero or less means the built-in minimum of 56, or 72 with a subtitle. If the height does change,
// resizeEvent does the layout.
void ListItem::setMinTileHeight(int height) {
    minTileHeight_ = height;
    updateGeometry();
}

void ListItem::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
}

void ListItem::setHighlight(bool highlight) {
    highlight_ = highlight;
    update();
}

void ListItem::setTitleRole(SchemeRole role) {
    titleRole_ = role;
    update();
}

// Also the way to show a new switch value: the control is made from the delegate's value, so an
// owner sets a fresh delegate after a change.
void ListItem::setDelegate(ListDelegate delegate) {
    delegate_ = std::move(delegate);
    applyDelegate();
}

QMargins ListItem::padding() const {
    if (padding_) return *padding_;
    return QMargins(16, 0, 16, 0);
}

// Rebuilds the delegate's control from scratch. The old one goes by deleteLater because a switch's
// click can lead through onChanged back to setDelegate while that switch is still emitting; its
// slot is cleared at once so that sizing no longer counts it.
void ListItem::applyDelegate() {
    // The delegate's own controls replace the row's leading or trailing while it is set.
    for (QPointer<QWidget>* slot : {&delegateLeading_, &delegateTrailing_})
        if (*slot) {
            (*slot)->hide();
            (*slot)->deleteLater();
            *slot = nullptr;
        }
    if (const auto* s = std::get_if<SwitchDelegate>(&delegate_)) {
        auto* sw = new Switch(ctx_, this);
        sw->setObjectName(QStringLiteral("listSwitch"));
        sw->setValue(s->value);
        // Copies for the connection, since s points into delegate_, which setDelegate overwrites.
        // The click sends the opposite of the delegate's value, not the control's state: with
        // value false, every click sends true until a new delegate is set.
        const auto onChanged = s->onChanged;
        const bool value = s->value;
        connect(sw, &QAbstractButton::clicked, this, [onChanged, value] {
            if (onChanged) onChanged(!value);
        });
        sw->show();
        delegateTrailing_ = sw;
    } else if (const auto* r = std::get_if<RadioDelegate>(&delegate_)) {
        auto* radio = new Radio(ctx_, r->value, this);
        radio->show();
        delegateLeading_ = radio;
    }
    // The row's own widgets are only hidden, so they come back when a later delegate has no
    // control for that side.
    if (leading_) leading_->setVisible(!delegateLeading_);
    if (trailing_) trailing_->setVisible(!delegateTrailing_);
    updateGeometry();
    relayout();
}

// Acts by the delegate now set. The tasks of runInput, runOptions and runOpen are dropped on
// purpose: a QCoro task starts at once and runs to its end without its Task object.
void ListItem::tap() {
    QPointer<ListItem> self(this);
    std::visit(
        [&](const auto& d) {
            using D = std::decay_t<decltype(d)>;
            // onTap_ belongs to the plain delegate; with another delegate set it is kept but not
            // called.
            if constexpr (std::is_same_v<D, Delegate>) {
                if (onTap_) onTap_();
            } else if constexpr (std::is_same_v<D, InputDelegate>) {
                runInput(self, &ctx_, d);
            } else if constexpr (std::is_same_v<D, OptionsDelegate>) {
                runOptions(self, &ctx_, d);
            } else if constexpr (std::is_same_v<D, OpenDelegate>) {
                // A registry takes precedence over view; with neither set, the tap does nothing.
                if (d.screens) {
                    // The registry decides how the screen opens; a page it pushes comes out of the row.
                    OpenDelegate shown = d;
                    shown.screens = nullptr;
                    ViewContext* ctx = &ctx_;
                    // Keeps its own copy of the delegate, so maxWidth, blur and onChanged still
                    // apply to a page that the registry supplies. It is mutable because the page
                    // is stored into that copy, and it checks self in case the row has gone by the
                    // time it is called.
                    auto push = [self, ctx, shown](ScreenPage page) mutable {
                        shown.view = std::move(page);
                        if (self) openRowPage(self, *ctx, shown);
                    };
                    d.screens->open(d.route, ctx_, this, {.asPage = d.asPage, .push = push});
                } else if (d.view) {
                    openRowPage(this, ctx_, d);
                }
            } else if constexpr (std::is_same_v<D, SwitchDelegate>) {
                if (d.onChanged) d.onChanged(!d.value);
            } else if constexpr (std::is_same_v<D, RadioDelegate>) {
                if (d.onTap) d.onTap();
            }
        },
        delegate_);
}

namespace {
// The size a child will take: its hint within its own limits.
QSize sizeOf(const QWidget* w) {
    // The maximum is applied last and so wins over the hint: a hint 40 wide with a maximum of 24
    // gives 24. An invalid hint of -1 is raised to the minimum, 0 by default.
    return w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
}
// The delegate's control wins over the row's own widget; null means that side takes no room, gap
// included.
QWidget* shownOf(const QPointer<QWidget>& own, const QPointer<QWidget>& fromDelegate) {
    if (fromDelegate) return fromDelegate;
    return own ? own.data() : nullptr;
}
} // namespace

// The height of title and subtitle stacked without a gap, each taken from its widget if there is
// one, else from its wrapped text. The width is kept at 1 or more because a narrow row can leave a
// negative one after padding and side widgets; 100000 is just a height that text won't reach.
int ListItem::textHeight(int textWidth) const {
    const Theme& t = ctx_.theme();
    const int w = std::max(1, textWidth);
    int h = 0;
    if (titleWidget_)
        h += titleWidget_->hasHeightForWidth() ? titleWidget_->heightForWidth(w)
                                               : titleWidget_->sizeHint().height();
    else if (!title_.isEmpty())
        h += QFontMetrics(t.font(TextStyle::bodyLarge))
                 .boundingRect(QRect(0, 0, w, 100000), Qt::TextWordWrap, title_)
                 .height();
    if (subtitleWidget_)
        h += subtitleWidget_->hasHeightForWidth() ? subtitleWidget_->heightForWidth(w)
                                                  : subtitleWidget_->sizeHint().height();
    else if (!subtitle_.isEmpty())
        h += QFontMetrics(t.font(TextStyle::bodyMedium))
                 .boundingRect(QRect(0, 0, w, 100000), Qt::TextWordWrap, subtitle_)
                 .height();
    return h;
}

// The text width here must equal that of textRect, or the row would be measured for other line
// breaks than it paints. For example, a title of 24 and a subtitle of 20 with a vertical padding
// of 12 make 68, raised to 72; if the subtitle wraps to 40, the sum is 88 and stands. The minimum
// covers the outer padding too, which is added before the comparison.
int ListItem::heightForWidth(int width) const {
    const QMargins pad = padding();
    QWidget* lead = shownOf(leading_, delegateLeading_);
    QWidget* trail = shownOf(trailing_, delegateTrailing_);
    int textW = width - pad.left() - pad.right();
    if (lead) textW -= sizeOf(lead).width() + titleGap_;
    if (trail) textW -= sizeOf(trail).width() + titleGap_;
    const bool twoLine = !subtitle_.isEmpty() || subtitleWidget_;
    const int minH = minTileHeight_ > 0 ? minTileHeight_ : (twoLine ? 72 : 56);
    int h = textHeight(textW) + 2 * minVerticalPadding_;
    if (lead) h = std::max(h, sizeOf(lead).height());
    if (trail) h = std::max(h, sizeOf(trail).height());
    return std::max(minH, h + pad.top() + pad.bottom());
}

QSize ListItem::sizeHint() const {
    // The width is the parent's to give; the height follows it.
    return {240, heightForWidth(width() > 0 ? width() : 360)};
}

// No minimum width, so a narrow parent can shrink the row, but the full height, so that it can't
// squeeze the text.
QSize ListItem::minimumSizeHint() const {
    return {0, heightForWidth(width() > 0 ? width() : 360)};
}

// The room left for text between the side widgets. Both relayout and paintEvent start from it,
// which keeps title and subtitle widgets in line with painted text.
QRect ListItem::textRect() const {
    const QMargins pad = padding();
    QRect r = rect().marginsRemoved(pad);
    if (QWidget* lead = shownOf(leading_, delegateLeading_))
        r.setLeft(r.left() + sizeOf(lead).width() + titleGap_);
    if (QWidget* trail = shownOf(trailing_, delegateTrailing_))
        r.setRight(r.right() - sizeOf(trail).width() - titleGap_);
    return r;
}

// Places the child widgets by hand within the current size; it doesn't change the row's height,
// which is why setters that affect it call updateGeometry as well.
void ListItem::relayout() {
    const QMargins pad = padding();
    const QRect inner = rect().marginsRemoved(pad);
    auto place = [&](QWidget* w, bool atStart) {
        if (!w) return;
        const QSize s = sizeOf(w);
        // Centred unless the alignment holds a top or bottom flag; with both, bottom wins, being
        // tested last.
        int y = inner.top() + (inner.height() - s.height()) / 2;
        if (tileAlignment_ & Qt::AlignTop) y = inner.top() + minVerticalPadding_;
        if (tileAlignment_ & Qt::AlignBottom) y = inner.bottom() + 1 - minVerticalPadding_ - s.height();
        // QRect's right() is the last pixel inside, hence the + 1. In a row 300 wide with 16 of
        // padding, inner.right() is 283, so a trailing widget 40 wide starts at 244 and ends on
        // 283.
        w->setGeometry(atStart ? inner.left() : inner.right() + 1 - s.width(), y, s.width(), s.height());
    };
    place(shownOf(leading_, delegateLeading_), true);
    place(shownOf(trailing_, delegateTrailing_), false);
    const QRect tr = textRect();
    const int total = textHeight(tr.width());
    // Centres the text block: 24 of text in a height of 56 starts 16 below the top. paintEvent
    // repeats this sum and must agree with it.
    int y = tr.top() + (tr.height() - total) / 2;
    if (titleWidget_) {
        const int h = titleWidget_->hasHeightForWidth() ? titleWidget_->heightForWidth(tr.width())
                                                        : titleWidget_->sizeHint().height();
        titleWidget_->setGeometry(tr.left(), y, tr.width(), h);
        y += h;
    }
    if (subtitleWidget_) {
        // A painted title takes up room that no widget accounts for, so its wrapped height is
        // added before a subtitle widget is placed beneath it.
        int ty = y;
        if (!titleWidget_ && !title_.isEmpty())
            ty += QFontMetrics(ctx_.theme().font(TextStyle::bodyLarge))
                      .boundingRect(QRect(0, 0, tr.width(), 100000), Qt::TextWordWrap, title_)
                      .height();
        const int h = subtitleWidget_->hasHeightForWidth() ? subtitleWidget_->heightForWidth(tr.width())
                                                           : subtitleWidget_->sizeHint().height();
        subtitleWidget_->setGeometry(tr.left(), ty, tr.width(), h);
    }
}

bool ListItem::event(QEvent* e) {
    // A part whose size changed (a trailing value given a longer text, a mark shown beside it) asks its
    // parent to lay it out again: the row has no layout of its own to do it, and would keep the part at its
    // old size, cutting what it shows.
    if (e->type() == QEvent::LayoutRequest) {
        // The part first gets its new size within the present row, then the parent is asked again
        // for the row's height, which the part may have changed.
        relayout();
        updateGeometry();
        return true;
    }
    return QWidget::event(e);
}

void ListItem::resizeEvent(QResizeEvent* e) {
    relayout();
    // The minimum height is the height at the row's width: a layout that measured it at the width the row
    // had before it was laid out (a hundred pixels, where a Japanese text wraps at every character) would
    // keep the rows of a scrolled column that much taller than they are.
    if (e->size().width() != e->oldSize().width()) updateGeometry();
}

void ListItem::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    // The tint needs highlight_ and an enabled row; a press has its own shade, which takes
    // precedence over hover and keyboard focus.
    if (highlight_ && isEnabled() && (pressed_ || hovered_ || showsKeyboardFocus(this)))
        p.fillRect(rect(), pressed_ ? opacity15(t.color(SchemeRole::onSurface))
                                    : opacity10(t.color(SchemeRole::onSurface)));
    // The same block and start as in relayout, so a painted title and a subtitle widget, or the
    // reverse, stack without overlapping.
    const QRect tr = textRect();
    const int total = textHeight(tr.width());
    int y = tr.top() + (tr.height() - total) / 2;
    const QColor dim = opacity38(t.color(SchemeRole::onSurface));
    if (!titleWidget_ && !title_.isEmpty()) {
        const QFont f = t.font(TextStyle::bodyLarge);
        const QRect b =
            QFontMetrics(f).boundingRect(QRect(0, 0, tr.width(), 100000), Qt::TextWordWrap, title_);
        p.setFont(f);
        // Disabled text is dimmed whatever titleRole_ says; without a role the title uses
        // onSurface.
        p.setPen(isEnabled() ? t.color(titleRole_.value_or(SchemeRole::onSurface)) : dim);
        p.drawText(QRect(tr.left(), y, tr.width(), b.height()), Qt::TextWordWrap | Qt::AlignLeft, title_);
        y += b.height();
    } else if (titleWidget_) {
        // A title widget paints itself, so only the height relayout gave it is skipped.
        y += titleWidget_->height();
    }
    if (!subtitleWidget_ && !subtitle_.isEmpty()) {
        const QFont f = t.font(TextStyle::bodyMedium);
        const QRect b =
            QFontMetrics(f).boundingRect(QRect(0, 0, tr.width(), 100000), Qt::TextWordWrap, subtitle_);
        p.setFont(f);
        p.setPen(isEnabled() ? t.color(SchemeRole::onSurfaceVariant) : dim);
        p.drawText(QRect(tr.left(), y, tr.width(), b.height()), Qt::TextWordWrap | Qt::AlignLeft, subtitle_);
    }
}

void ListItem::mousePressEvent(QMouseEvent* e) {
    // Other buttons go to the base class, which ignores the event and so lets the parent have it.
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    pressed_ = true;
    update();
}

void ListItem::mouseReleaseEvent(QMouseEvent* e) {
    // Without a press that is still held as pressed_, a release is not a tap.
    if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
    pressed_ = false;
    update();
    // A release outside the row cancels the press. tap() comes last, after the pressed state is
    // cleared, because its callbacks may change or dispose of the row.
    if (rect().contains(e->position().toPoint())) tap();
}

void ListItem::keyPressEvent(QKeyEvent* e) {
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are listed.
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        tap();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ListItem::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ListItem::leaveEvent(QEvent*) {
    hovered_ = false;
    // Leaving drops the press as well, so a release that arrives afterwards does not tap.
    pressed_ = false;
    update();
}

// ---- OptionsDialog -----------------------------------------------------------------------------------

QCoro::Task<std::optional<QVariant>> showOptionsDialog(ViewContext& ctx, QString title,
                                                       QList<QVariant> options, QVariant value,
                                                       std::function<QString(const QVariant&)> textBuilder) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("optionsList"));
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* dialog = new CommonDialog(ctx, title, content, {}, QMargins(8, 16, 8, 16));
    dialog->setObjectName(QStringLiteral("optionsDialog"));
    // closeWith is copied into the group and into each row's tap, so it holds the dialog weakly
    // and does nothing once the dialog has gone.
    QPointer<CommonDialog> guard(dialog);
    auto closeWith = [guard](const std::optional<QVariant>& v) {
        // An empty v leaves the dialog open; only an actual option closes it, and that option is
        // the result.
        if (guard && v) guard->close(*v);
    };
    RadioGroup::attach(content, value, closeWith);
    ListItem* current = nullptr;
    for (const QVariant& option : options) {
        auto* row = new ListItem(ctx);
        row->setObjectName(QStringLiteral("option"));
        // Without a textBuilder the label is QVariant's own string form, which is empty for a type
        // that has no conversion to a string.
        row->setTitle(textBuilder ? textBuilder(option) : option.toString());
        row->setPadding(QMargins(12, 0, 16, 0));
        row->setHorizontalTitleGap(8);
        row->setMinVerticalPadding(12);
        row->setDelegate(RadioDelegate{option, [closeWith, option] { closeWith(option); }});
        box->addWidget(row);
        // If several options equal value, the last one is scrolled to; if none does, current stays
        // null and the list opens at its top.
        if (option == value) current = row;
    }
    if (current) {
        QPointer<ListItem> row(current);
        // Put off until the event loop runs again, after open() below, because scrolling to a row
        // needs its final geometry. With the dialog as context, the timer is dropped if the dialog
        // is destroyed first.
        QTimer::singleShot(0, dialog, [guard, row] {
            if (guard && row && guard->contentBox()) guard->contentBox()->ensureWidgetVisible(row, 0, 0);
        });
    }
    // The option comes back as it went in, whatever type it holds.
    OverlayHost* host = ctx.overlay();
    // With no overlay to show it, the dialog would be left without an owner, so it is disposed of
    // here and the caller gets none.
    if (!host) {
        dialog->deleteLater();
        co_return std::nullopt;
    }
    auto shown = host->open(dialog);
    const std::optional<QVariant> result = co_await std::move(shown);
    co_return result;
}

} // namespace qv
