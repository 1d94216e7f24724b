#include "widgets/list_item.h"

#include "widgets/card.h"
#include "widgets/container_transition.h"
#include "widgets/dialog.h"
#include "widgets/focus.h"
#include "widgets/input_dialog.h"
#include "widgets/motion.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr char16_t kCheck = 0xe5ca;

template <typename H> H* directHolder(const QObject* o) {
    return o->findChild<H*>(QString(), Qt::FindDirectChildrenOnly);
}
template <typename H> H* nearestHolder(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (H* h = directHolder<H>(p)) return h;
    return nullptr;
}

// The dialogs a row opens run past the tap; their answer is handed on only while the row lives.
QCoro::Task<void> runInput(QPointer<ListItem> row, ViewContext* ctx, InputDelegate d) {
    InputDialogProps props;
    props.title = d.title;
    props.value = d.value;
    props.suffixText = d.suffixText;
    props.resetValue = d.resetValue;
    props.validator = d.validator;
    props.autovalidateMode = AutovalidateMode::onUserInteraction;
    auto asked = InputDialog::open(*ctx, std::move(props));
    const std::optional<QString> result = co_await std::move(asked);
    if (row && d.onChanged) d.onChanged(result);
}

QCoro::Task<void> runOptions(QPointer<ListItem> row, ViewContext* ctx, OptionsDelegate d) {
    auto asked = showOptionsDialog(*ctx, d.title, d.options, d.value, d.textBuilder);
    const std::optional<QVariant> result = co_await std::move(asked);
    if (row && d.onChanged) d.onChanged(result);
}

// The mobile view: the row grows into the page (a container transform from a snapshot of the row, which
// keeps its place and state underneath).
void openFromRow(ListItem* row, ViewContext& ctx, const OpenDelegate& d) {
    const QPixmap face = row->grab();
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
    container->onClosed = [self, gone, onChanged](std::optional<QVariant> result) {
        if (gone) gone->deleteLater();
        if (self && onChanged) onChanged(result);
    };
    container->open();
}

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

} // namespace

// ---- RadioGroup --------------------------------------------------------------------------------------

RadioGroup::RadioGroup(QWidget* container, QVariant value,
                       std::function<void(std::optional<QVariant>)> onChanged)
    : QObject(container), value_(std::move(value)), onChanged_(std::move(onChanged)) {}

RadioGroup* RadioGroup::attach(QWidget* container, QVariant value,
                               std::function<void(std::optional<QVariant>)> onChanged) {
    if (auto* old = directHolder<RadioGroup>(container)) delete old;
    return new RadioGroup(container, std::move(value), std::move(onChanged));
}

RadioGroup* RadioGroup::of(const QWidget* w) {
    return nearestHolder<RadioGroup>(w);
}

void RadioGroup::setValue(const QVariant& value) {
    if (value == value_) return;
    value_ = value;
    emit valueChanged();
}

void RadioGroup::choose(const std::optional<QVariant>& value) {
    if (onChanged_) onChanged_(value);
}

// ---- Switch ------------------------------------------------------------------------------------------

Switch::Switch(ViewContext& ctx, QWidget* parent) : QAbstractButton(parent), ctx_(ctx) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    thumb_.setDuration(150);
    thumb_.setStartValue(0.0);
    thumb_.setEndValue(0.0);
    connect(&thumb_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void Switch::setValue(bool value) {
    if (value == isChecked()) return;
    setChecked(value);
    const qreal now = thumb_.currentValue().isValid() ? thumb_.currentValue().toReal() : (value ? 0 : 1);
    thumb_.stop();
    const qreal to = value ? 1.0 : 0.0;
    const bool animate = isVisible() && ctx_.render().active();
    thumb_.setStartValue(animate ? now : to);
    thumb_.setEndValue(to);
    if (animate) {
        thumb_.start();
    } else {
        // Nothing runs while hidden: the thumb is put at its end at once.
        thumb_.setCurrentTime(thumb_.duration());
        update();
    }
}

QSize Switch::sizeHint() const {
    return {52, 32};
}

void Switch::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal k = thumb_.currentValue().isValid() ? thumb_.currentValue().toReal() : (isChecked() ? 1 : 0);
    const QRectF track(0.5 + (width() - 52) / 2.0, 0.5 + (height() - 32) / 2.0, 51, 31);
    const bool on = isChecked();
    QColor trackColor = on ? t.color(SchemeRole::primary) : t.color(SchemeRole::surfaceContainerHighest);
    QColor thumbColor = on ? t.color(SchemeRole::onPrimary) : t.color(SchemeRole::outline);
    if (!isEnabled()) {
        trackColor = opacity10(t.color(SchemeRole::onSurface));
        thumbColor = opacity38(t.color(SchemeRole::onSurface));
    }
    p.setBrush(trackColor);
    p.setPen(on ? QPen(Qt::NoPen) : QPen(isEnabled() ? t.color(SchemeRole::outline) : thumbColor, 2));
    p.drawRoundedRect(track.adjusted(on ? 0 : 1, on ? 0 : 1, on ? 0 : -1, on ? 0 : -1), 15.5, 15.5);
    const qreal d = 16 + 8 * k + (isDown() ? 28 - 16 - 8 * k : 0);
    const qreal cx = track.left() + 16 + k * (52 - 32);
    p.setPen(Qt::NoPen);
    p.setBrush(thumbColor);
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
}

// ---- Radio -------------------------------------------------------------------------------------------

Radio::Radio(ViewContext& ctx, QVariant value, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), value_(std::move(value)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("radio"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!group_) return;
        // Toggleable: choosing the chosen one clears the choice.
        group_->choose(isSelected() ? std::nullopt : std::optional<QVariant>(value_));
    });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

bool Radio::isSelected() const {
    return group_ && group_->value() == value_;
}

void Radio::showEvent(QShowEvent*) {
    RadioGroup* g = RadioGroup::of(this);
    if (g == group_) return;
    if (group_) disconnect(group_, nullptr, this, nullptr);
    group_ = g;
    if (g) connect(g, &RadioGroup::valueChanged, this, qOverload<>(&QWidget::update));
    update();
}

QSize Radio::sizeHint() const {
    return {32, 32};
}

void paintRadioMark(QPainter& p, QPointF c, const QColor& colour, bool on) {
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 9, 9);
    if (!on) return;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(c, 5, 5);
}

void Radio::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    const bool on = isSelected();
    QColor fg = on ? t.color(SchemeRole::primary) : t.color(SchemeRole::onSurfaceVariant);
    if (!isEnabled()) fg = opacity38(t.color(SchemeRole::onSurface));
    if (underMouse() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? opacity15(fg) : opacity10(fg));
        p.drawEllipse(c, 16, 16);
    }
    paintRadioMark(p, c, fg, on);
}

// ---- CommonCheckBox ----------------------------------------------------------------------------------

CommonCheckBox::CommonCheckBox(ViewContext& ctx, QWidget* parent) : QAbstractButton(parent), ctx_(ctx) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("checkBox"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onChanged_) onChanged_(!isChecked());
    });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void CommonCheckBox::setValue(bool value) {
    setChecked(value);
    update();
}

void CommonCheckBox::setOnChanged(std::function<void(bool)> onChanged) {
    onChanged_ = std::move(onChanged);
}

QSize CommonCheckBox::sizeHint() const {
    return {40, 40};
}

void CommonCheckBox::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const QPointF c = QRectF(rect()).center();
    const qreal r = std::min<qreal>(9, side / 2 - 1);
    if (underMouse() || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(opacity10(t.color(SchemeRole::onSurface)));
        p.drawEllipse(c, side / 2, side / 2);
    }
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? t.color(SchemeRole::primary) : opacity38(t.color(SchemeRole::onSurface)));
        p.drawEllipse(c, r, r);
        p.setPen(t.color(SchemeRole::onPrimary));
        p.setFont(Theme::iconFont(r * 1.5));
        p.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter, QString(QChar(kCheck)));
    } else {
        p.setPen(QPen(t.color(SchemeRole::onSurfaceVariant), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r - 1, r - 1);
    }
}

// ---- ListItem ----------------------------------------------------------------------------------------

ListItem::ListItem(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setFocusPolicy(Qt::TabFocus);
    trackKeyboardFocus();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QSizePolicy sp = sizePolicy();
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        updateGeometry();
        relayout();
    });
}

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

void ListItem::setDelegate(ListDelegate delegate) {
    delegate_ = std::move(delegate);
    applyDelegate();
}

QMargins ListItem::padding() const {
    if (padding_) return *padding_;
    if (std::holds_alternative<SwitchDelegate>(delegate_)) return QMargins(16, 0, 8, 0);
    return QMargins(16, 0, 16, 0);
}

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
    if (leading_) leading_->setVisible(!delegateLeading_);
    if (trailing_) trailing_->setVisible(!delegateTrailing_);
    updateGeometry();
    relayout();
}

void ListItem::tap() {
    QPointer<ListItem> self(this);
    std::visit(
        [&](const auto& d) {
            using D = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<D, Delegate>) {
                if (onTap_) onTap_();
            } else if constexpr (std::is_same_v<D, InputDelegate>) {
                runInput(self, &ctx_, d);
            } else if constexpr (std::is_same_v<D, OptionsDelegate>) {
                runOptions(self, &ctx_, d);
            } else if constexpr (std::is_same_v<D, OpenDelegate>) {
                if (!d.view) return;
                if (ctx_.elements().isMobileView())
                    openFromRow(this, ctx_, d);
                else
                    runOpen(self, &ctx_, d);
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
    return w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
}
QWidget* shownOf(const QPointer<QWidget>& own, const QPointer<QWidget>& fromDelegate) {
    if (fromDelegate) return fromDelegate;
    return own ? own.data() : nullptr;
}
} // namespace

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

QSize ListItem::minimumSizeHint() const {
    return {0, heightForWidth(width() > 0 ? width() : 360)};
}

QRect ListItem::textRect() const {
    const QMargins pad = padding();
    QRect r = rect().marginsRemoved(pad);
    if (QWidget* lead = shownOf(leading_, delegateLeading_))
        r.setLeft(r.left() + sizeOf(lead).width() + titleGap_);
    if (QWidget* trail = shownOf(trailing_, delegateTrailing_))
        r.setRight(r.right() - sizeOf(trail).width() - titleGap_);
    return r;
}

void ListItem::relayout() {
    const QMargins pad = padding();
    const QRect inner = rect().marginsRemoved(pad);
    auto place = [&](QWidget* w, bool atStart) {
        if (!w) return;
        const QSize s = sizeOf(w);
        int y = inner.top() + (inner.height() - s.height()) / 2;
        if (tileAlignment_ & Qt::AlignTop) y = inner.top() + minVerticalPadding_;
        if (tileAlignment_ & Qt::AlignBottom) y = inner.bottom() + 1 - minVerticalPadding_ - s.height();
        w->setGeometry(atStart ? inner.left() : inner.right() + 1 - s.width(), y, s.width(), s.height());
    };
    place(shownOf(leading_, delegateLeading_), true);
    place(shownOf(trailing_, delegateTrailing_), false);
    const QRect tr = textRect();
    const int total = textHeight(tr.width());
    int y = tr.top() + (tr.height() - total) / 2;
    if (titleWidget_) {
        const int h = titleWidget_->hasHeightForWidth() ? titleWidget_->heightForWidth(tr.width())
                                                        : titleWidget_->sizeHint().height();
        titleWidget_->setGeometry(tr.left(), y, tr.width(), h);
        y += h;
    }
    if (subtitleWidget_) {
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

void ListItem::resizeEvent(QResizeEvent*) {
    relayout();
}

void ListItem::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    if (highlight_ && isEnabled() && (pressed_ || hovered_ || showsKeyboardFocus(this)))
        p.fillRect(rect(), pressed_ ? opacity15(t.color(SchemeRole::onSurface))
                                    : opacity10(t.color(SchemeRole::onSurface)));
    const QRect tr = textRect();
    const int total = textHeight(tr.width());
    int y = tr.top() + (tr.height() - total) / 2;
    const QColor dim = opacity38(t.color(SchemeRole::onSurface));
    if (!titleWidget_ && !title_.isEmpty()) {
        const QFont f = t.font(TextStyle::bodyLarge);
        const QRect b =
            QFontMetrics(f).boundingRect(QRect(0, 0, tr.width(), 100000), Qt::TextWordWrap, title_);
        p.setFont(f);
        p.setPen(isEnabled() ? t.color(SchemeRole::onSurface) : dim);
        p.drawText(QRect(tr.left(), y, tr.width(), b.height()), Qt::TextWordWrap | Qt::AlignLeft, title_);
        y += b.height();
    } else if (titleWidget_) {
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
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    pressed_ = true;
    update();
}

void ListItem::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(e);
    pressed_ = false;
    update();
    if (rect().contains(e->position().toPoint())) tap();
}

void ListItem::keyPressEvent(QKeyEvent* e) {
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
    QPointer<CommonDialog> guard(dialog);
    auto closeWith = [guard](const std::optional<QVariant>& v) {
        if (guard && v) guard->close(*v);
    };
    RadioGroup::attach(content, value, closeWith);
    ListItem* current = nullptr;
    for (const QVariant& option : options) {
        auto* row = new ListItem(ctx);
        row->setObjectName(QStringLiteral("option"));
        row->setTitle(textBuilder ? textBuilder(option) : option.toString());
        row->setPadding(QMargins(12, 0, 16, 0));
        row->setHorizontalTitleGap(8);
        row->setMinVerticalPadding(12);
        row->setDelegate(RadioDelegate{option, [closeWith, option] { closeWith(option); }});
        box->addWidget(row);
        if (option == value) current = row;
    }
    if (current) {
        QPointer<ListItem> row(current);
        QTimer::singleShot(0, dialog, [guard, row] {
            if (guard && row && guard->contentBox()) guard->contentBox()->ensureWidgetVisible(row, 0, 0);
        });
    }
    // The option comes back as it went in, whatever type it holds.
    OverlayHost* host = ctx.overlay();
    if (!host) {
        dialog->deleteLater();
        co_return std::nullopt;
    }
    auto shown = host->open(dialog);
    const std::optional<QVariant> result = co_await std::move(shown);
    co_return result;
}

// ---- ListHeader and sections -------------------------------------------------------------------------

QMargins listHeaderPadding(const ViewContext& ctx) {
    const Theme& t = ctx.theme();
    return QMargins(int(t.mAp(16)), int(t.mAp(24)), int(t.mAp(8)), int(t.mAp(8)));
}

ListHeader::ListHeader(ViewContext& ctx, QString title, QWidget* parent)
    : QWidget(parent), ctx_(ctx), title_(std::move(title)) {
    setObjectName(QStringLiteral("listHeader"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, &QWidget::updateGeometry);
}

void ListHeader::setTitle(const QString& title) {
    title_ = title;
    updateGeometry();
    update();
}

void ListHeader::setSubTitle(const QString& subTitle) {
    subTitle_ = subTitle;
    updateGeometry();
    update();
}

void ListHeader::setActions(const QList<QWidget*>& actions) {
    for (const auto& a : actions_)
        if (a && !actions.contains(a.data())) {
            a->hide();
            a->deleteLater();
        }
    actions_.clear();
    for (QWidget* a : actions) {
        a->setParent(this);
        a->show();
        actions_.append(a);
    }
    updateGeometry();
    relayout();
}

void ListHeader::setPadding(const QMargins& padding) {
    padding_ = padding;
    updateGeometry();
    relayout();
}

QSize ListHeader::sizeHint() const {
    const Theme& t = ctx_.theme();
    const QMargins pad = padding_.value_or(listHeaderPadding(ctx_));
    int textH = int(std::ceil(t.lineHeight(TextStyle::labelLarge)));
    if (!subTitle_.isEmpty()) textH += int(std::ceil(t.lineHeight(TextStyle::bodySmall)));
    int actionH = 0;
    for (const auto& a : actions_)
        if (a) actionH = std::max(actionH, a->sizeHint().height());
    return {200, pad.top() + std::max(textH, actionH) + pad.bottom()};
}

void ListHeader::resizeEvent(QResizeEvent*) {
    relayout();
}

void ListHeader::relayout() {
    const QRect inner = rect().marginsRemoved(padding_.value_or(listHeaderPadding(ctx_)));
    // The actions at the right end, 4 apart, then the final gap of 8.
    int x = inner.right() + 1 - 8;
    for (int i = int(actions_.size()) - 1; i >= 0; --i) {
        QWidget* a = actions_[i];
        if (!a) continue;
        const QSize s = a->sizeHint();
        x -= s.width();
        a->setGeometry(x, inner.top() + (inner.height() - s.height()) / 2, s.width(), s.height());
        x -= 4;
    }
}

void ListHeader::paintEvent(QPaintEvent*) {
    const Theme& t = ctx_.theme();
    QPainter p(this);
    QRect inner = rect().marginsRemoved(padding_.value_or(listHeaderPadding(ctx_)));
    for (const auto& a : actions_)
        if (a) inner.setRight(std::min(inner.right(), a->x() - 36));
    QFont title = t.font(TextStyle::labelLarge);
    title.setWeight(QFont::DemiBold);
    const int titleH = int(std::ceil(t.lineHeight(TextStyle::labelLarge)));
    const int subH = subTitle_.isEmpty() ? 0 : int(std::ceil(t.lineHeight(TextStyle::bodySmall)));
    const int top = inner.top() + (inner.height() - titleH - subH) / 2;
    p.setFont(title);
    p.setPen(opacity80(t.color(SchemeRole::onSurfaceVariant)));
    p.drawText(QRect(inner.left(), top, inner.width(), titleH),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(title).elidedText(title_, Qt::ElideRight, inner.width()));
    if (subH) {
        const QFont f = t.font(TextStyle::bodySmall);
        p.setFont(f);
        p.setPen(t.color(SchemeRole::outline));
        p.drawText(QRect(inner.left(), top + titleH, inner.width(), subH),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(subTitle_, Qt::ElideRight, inner.width()));
    }
}

namespace {
// The thinnest divider between rows: a hairline in the outline-variant colour.
class ZeroDivider : public QWidget {
public:
    explicit ZeroDivider(ViewContext& ctx) : ctx_(ctx) {
        setObjectName(QStringLiteral("divider"));
        setFixedHeight(1);
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), opacity50(ctx_.theme().color(SchemeRole::outlineVariant)));
    }

private:
    ViewContext& ctx_;
};
} // namespace

QList<QWidget*> generateSection(ViewContext& ctx, const QList<QWidget*>& items, bool isFirst, bool separated,
                                std::optional<QString> title) {
    QList<QWidget*> out;
    if (!items.isEmpty() && title) {
        auto* header = new ListHeader(ctx, *title);
        QMargins pad = listHeaderPadding(ctx);
        if (isFirst) pad.setTop(int(ctx.theme().ap(8)));
        header->setPadding(pad);
        out << header;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0 && separated) out << new ZeroDivider(ctx);
        out << items[i];
    }
    return out;
}

ItemPositionProvider::ItemPositionProvider(QWidget* container, ItemPosition position)
    : QObject(container), position_(position) {}

ItemPositionProvider* ItemPositionProvider::attach(QWidget* container, ItemPosition position) {
    if (auto* old = directHolder<ItemPositionProvider>(container)) delete old;
    return new ItemPositionProvider(container, position);
}

std::optional<ItemPosition> ItemPositionProvider::of(const QWidget* w) {
    if (const auto* p = nearestHolder<ItemPositionProvider>(w)) return p->position();
    return std::nullopt;
}

// ---- decorated rows ----------------------------------------------------------------------------------

namespace {
QPainterPath cornersPath(const QRectF& r, qreal top, qreal bottom) {
    QPainterPath path;
    path.moveTo(r.left() + top, r.top());
    path.lineTo(r.right() - top, r.top());
    if (top > 0) path.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottom);
    if (bottom > 0)
        path.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(r.left() + bottom, r.bottom());
    if (bottom > 0) path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.lineTo(r.left(), r.top() + top);
    if (top > 0) path.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
    path.closeSubpath();
    return path;
}

class IndentedDivider : public QWidget {
public:
    IndentedDivider(ViewContext& ctx, int indent) : ctx_(ctx), indent_(indent) {
        setObjectName(QStringLiteral("divider"));
        setFixedHeight(1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect().adjusted(indent_, 0, -indent_, 0),
                   opacity50(ctx_.theme().color(SchemeRole::outlineVariant)));
    }

private:
    ViewContext& ctx_;
    int indent_;
};
} // namespace

DecorationListItem::DecorationListItem(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("decorationListItem"));
    card_ = new CommonCard(ctx, CommonCardType::filled);
    card_->setPadding(QMargins());
    row_ = new ListItem(ctx);
    row_->setPadding(QMargins(16, 0, 16, 0));
    row_->setMinVerticalPadding(6);
    row_->setMinTileHeight(54);
    row_->setHighlight(false);
    row_->setOnTap([this] {
        if (onPressed_ && !dragging_) onPressed_();
    });
    card_->setChild(row_);
    divider_ = new IndentedDivider(ctx, 14);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(card_);
    box->addWidget(divider_);
    restyle();
}

void DecorationListItem::setSelected(bool selected) {
    card_->setSelected(selected);
}

void DecorationListItem::setWarning(bool warning) {
    warning_ = warning;
    card_->setWarning(warning);
    restyle();
}

void DecorationListItem::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    restyle();
}

void DecorationListItem::setDragging(bool dragging) {
    dragging_ = dragging;
    restyle();
}

void DecorationListItem::showEvent(QShowEvent*) {
    restyle();
}

bool DecorationListItem::hasDivider() const {
    const std::optional<ItemPosition> pos = ItemPositionProvider::of(this);
    const bool last = pos == ItemPosition::end || pos == ItemPosition::startAndEnd;
    return !warning_ && !dragging_ && !last;
}

void DecorationListItem::restyle() {
    const std::optional<ItemPosition> pos = ItemPositionProvider::of(this);
    const qreal top = pos == ItemPosition::start || pos == ItemPosition::startAndEnd ? 24 : 0;
    const qreal bottom = pos == ItemPosition::end || pos == ItemPosition::startAndEnd ? 24 : 0;
    if (dragging_)
        card_->setShape([](const QRectF& r) {
            QPainterPath p;
            p.addRect(r);
            return p;
        });
    else
        card_->setShape([top, bottom](const QRectF& r) { return cornersPath(r, top, bottom); });
    if (dragging_ || !onPressed_)
        card_->setOnPressed({});
    else
        card_->setOnPressed([this] {
            if (onPressed_) onPressed_();
        });
    divider_->setVisible(hasDivider());
}

SelectedDecorationListItem::SelectedDecorationListItem(ViewContext& ctx, QWidget* parent)
    : DecorationListItem(ctx, parent) {
    row()->setPadding(QMargins(16, 0, 0, 0));
    check_ = new CommonCheckBox(ctx);
    check_->setOnChanged([this](bool) {
        if (onSelected_) onSelected_();
    });
    row()->setTrailing(check_);
    DecorationListItem::setOnPressed([this] {
        if (editing_) {
            if (onSelected_) onSelected_();
        } else if (onPressed_) {
            onPressed_();
        }
    });
}

void SelectedDecorationListItem::setSelected(bool selected) {
    DecorationListItem::setSelected(selected);
    check_->setValue(selected);
}

void SelectedDecorationListItem::setEditing(bool editing) {
    editing_ = editing;
}

void SelectedDecorationListItem::setOnSelected(std::function<void()> onSelected) {
    onSelected_ = std::move(onSelected);
}

void SelectedDecorationListItem::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
}

CommonSelectedListItem::CommonSelectedListItem(ViewContext& ctx, QString title, QWidget* parent)
    : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("selectedListItem"));
    card_ = new CommonCard(ctx, CommonCardType::filled);
    card_->setRadius(18);
    row_ = new ListItem(ctx);
    row_->setTitle(title);
    row_->setPadding(QMargins(16, 0, 16, 0));
    row_->setMinVerticalPadding(12);
    row_->setMinTileHeight(int(std::ceil(ctx.theme().lineHeight(TextStyle::bodyMedium))) + 32);
    row_->setHighlight(false);
    check_ = new CommonCheckBox(ctx);
    check_->setFixedSize(24, 24);
    check_->setOnChanged([this](bool) {
        if (onSelected_) onSelected_();
    });
    row_->setTrailing(check_);
    card_->setChild(row_);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 4, 16, 4);
    box->addWidget(card_);
}

void CommonSelectedListItem::setSelected(bool selected) {
    card_->setSelected(selected);
    check_->setValue(selected);
}

void CommonSelectedListItem::setOnSelected(std::function<void()> onSelected) {
    onSelected_ = std::move(onSelected);
}

void CommonSelectedListItem::setOnPressed(std::function<void()> onPressed) {
    row_->setOnTap(onPressed);
    card_->setOnPressed(std::move(onPressed));
}

QWidget* generateSectionV2(ViewContext& ctx, const QList<QWidget*>& items, const QString& title) {
    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    if (!items.isEmpty()) box->addWidget(new ListHeader(ctx, title));
    auto* group = new QWidget;
    group->setObjectName(QStringLiteral("sectionGroup"));
    auto* groupBox = new QVBoxLayout(group);
    groupBox->setContentsMargins(0, 0, 0, 0);
    groupBox->setSpacing(2); // the transparent divider
    for (int i = 0; i < items.size(); ++i) {
        auto* card = new CommonCard(ctx, CommonCardType::filled);
        // Each card is clipped to 4 at its corners, the group to 18 at its outer ones.
        const qreal top = i == 0 ? 18 : 4, bottom = i == items.size() - 1 ? 18 : 4;
        card->setShape([top, bottom](const QRectF& r) { return cornersPath(r, top, bottom); });
        card->setChild(items[i]);
        groupBox->addWidget(card);
    }
    box->addWidget(group);
    return column;
}

QWidget* generateSectionV3(ViewContext& ctx, const QList<QWidget*>& items, const QString& title) {
    auto* column = new QWidget;
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    if (!items.isEmpty()) box->addWidget(new ListHeader(ctx, title));
    for (int i = 0; i < items.size(); ++i) {
        QWidget* item = items[i];
        if (items.size() == 1)
            ItemPositionProvider::attach(item, ItemPosition::startAndEnd);
        else if (i == 0)
            ItemPositionProvider::attach(item, ItemPosition::start);
        else if (i == items.size() - 1)
            ItemPositionProvider::attach(item, ItemPosition::end);
        box->addWidget(item);
    }
    return column;
}

QScrollArea* generateListView(const QList<QWidget*>& items) {
    auto* area = new QScrollArea;
    area->setObjectName(QStringLiteral("listView"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 16);
    box->setSpacing(0);
    for (QWidget* w : items)
        box->addWidget(w);
    box->addStretch(1);
    area->setWidget(column);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

} // namespace qv
