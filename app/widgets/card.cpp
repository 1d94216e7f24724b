#include "widgets/card.h"

#include "common/clock.h"
#include "widgets/focus.h"
#include "widgets/icons.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

QMargins baseInfoEdgeInsets(const Theme& theme) {
    const int v = int(std::lround(theme.mAp(16)));
    return {v, v, v, v};
}

QPainterPath squirclePath(const QRectF& r, qreal radius) {
    QPainterPath path;
    if (r.isEmpty()) return path;
    // The corner starts further along each edge than a circle arc would and bends later, which keeps the
    // curvature continuous where corner and edge meet.
    const qreal a = std::min({radius * 1.28, r.width() / 2, r.height() / 2});
    const qreal c = a * 0.2;
    path.moveTo(r.left() + a, r.top());
    path.lineTo(r.right() - a, r.top());
    path.cubicTo(r.right() - c, r.top(), r.right(), r.top() + c, r.right(), r.top() + a);
    path.lineTo(r.right(), r.bottom() - a);
    path.cubicTo(r.right(), r.bottom() - c, r.right() - c, r.bottom(), r.right() - a, r.bottom());
    path.lineTo(r.left() + a, r.bottom());
    path.cubicTo(r.left() + c, r.bottom(), r.left(), r.bottom() - c, r.left(), r.bottom() - a);
    path.lineTo(r.left(), r.top() + a);
    path.cubicTo(r.left(), r.top() + c, r.left() + c, r.top(), r.left() + a, r.top());
    path.closeSubpath();
    return path;
}

CardLook cardLook(const Theme& t, CommonCardType type, bool selected, bool warning, bool active) {
    const bool filled = type == CommonCardType::filled;
    CardLook look;
    if (selected) {
        const QColor c = t.color(SchemeRole::secondaryContainer);
        look.background = filled ? opacity80(c) : c;
    } else {
        look.background =
            t.color(filled ? SchemeRole::surfaceContainerHigh : SchemeRole::surfaceContainerLow);
    }
    if (warning)
        look.foreground = t.color(SchemeRole::error);
    else if (selected)
        look.foreground = t.color(SchemeRole::onSecondaryContainer);
    else
        look.foreground = t.color(SchemeRole::onSurfaceVariant);
    look.icon = t.color(warning ? SchemeRole::error : SchemeRole::primary);

    const QColor error = t.color(SchemeRole::error), primary = t.color(SchemeRole::primary);
    if (filled) {
        if (warning) look.border = error;
    } else if (warning) {
        look.border = selected ? (active ? opacity80(error) : opacity60(error))
                               : (active ? opacity38(error) : opacity30(error));
    } else if (selected) {
        look.border = active ? opacity80(primary) : primary;
    } else if (active) {
        look.border = opacity60(primary);
    }
    return look;
}

// ---- CommonCard --------------------------------------------------------------------------------------

CommonCard::CommonCard(ViewContext& ctx, QWidget* parent) : CommonCard(ctx, CommonCardType::filled, parent) {}

CommonCard::CommonCard(ViewContext& ctx, CommonCardType type, QWidget* parent)
    : QAbstractButton(parent), ctx_(ctx), type_(type) {
    setAttribute(Qt::WA_Hover);
    trackKeyboardFocus();
    setFocusPolicy(Qt::NoFocus);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onPressed_) onPressed_();
    });
    connect(&ctx.theme(), &Theme::changed, this, [this] { applyLook(); });
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] { updateGeometry(); });
    applyLook();
}

void CommonCard::setType(CommonCardType type) {
    if (type_ == type) return;
    type_ = type;
    applyLook();
}

void CommonCard::setChild(QWidget* child) {
    if (child_ == child) return;
    if (child_) child_->deleteLater();
    child_ = child;
    if (child) layout_->addWidget(child, 1);
    if (overlay_) overlay_->raise();
}

void CommonCard::setOnPressed(std::function<void()> onPressed) {
    onPressed_ = std::move(onPressed);
    setFocusPolicy(onPressed_ ? Qt::StrongFocus : Qt::NoFocus);
    if (!onPressed_) {
        setDown(false);
        clearFocus();
    }
    update();
}

void CommonCard::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    applyLook();
}

void CommonCard::setWarning(bool warning) {
    if (warning_ == warning) return;
    warning_ = warning;
    applyLook();
}

void CommonCard::setSelectOverlay(QWidget* overlay) {
    if (overlay_ == overlay) return;
    if (overlay_) overlay_->deleteLater();
    overlay_ = overlay;
    if (overlay) {
        overlay->setParent(this);
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    placeOverlay();
}

void CommonCard::setInfo(std::optional<Info> info) {
    if (!info) {
        if (header_) {
            layout_->removeWidget(header_);
            header_->deleteLater();
            header_ = nullptr;
        }
        return;
    }
    QMargins pad = baseInfoEdgeInsets(ctx_.theme());
    pad.setBottom(0);
    if (header_) {
        layout_->removeWidget(header_);
        header_->deleteLater();
    }
    header_ = new InfoHeader(ctx_, *info, {}, pad, this);
    header_->setObjectName(QStringLiteral("cardHeader"));
    layout_->insertWidget(0, header_, 0);
    if (overlay_) overlay_->raise();
}

void CommonCard::setPadding(QMargins padding) {
    padding_ = padding;
    layout_->setContentsMargins(padding);
}

void CommonCard::setRadius(qreal radius) {
    radius_ = radius;
    update();
}

void CommonCard::setShape(Shape shape) {
    shape_ = std::move(shape);
    update();
}

void CommonCard::setEnterAnimation(bool enter) {
    auto* box = findChild<FadeScaleEnterBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (enter && !box)
        new FadeScaleEnterBox(ctx_, this);
    else if (!enter && box)
        delete box;
}

bool CommonCard::isActive() const {
    if (!onPressed_) return false;
    return hovered_ || showsKeyboardFocus(this) || isDown();
}

CardLook CommonCard::look() const {
    return cardLook(ctx_.theme(), type_, selected_, warning_, isActive());
}

QPainterPath CommonCard::outline() const {
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    return shape_ ? shape_(r) : squirclePath(r, radius_);
}

CommonCard* CommonCard::enclosing(const QWidget* w) {
    for (auto* p = const_cast<QWidget*>(w); p; p = p->parentWidget())
        if (auto* card = qobject_cast<CommonCard*>(p)) return card;
    return nullptr;
}

void CommonCard::applyLook() {
    const CardLook l = look();
    QPalette pal = palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, l.foreground);
    pal.setColor(QPalette::Link, l.icon);
    setPalette(pal);
    placeOverlay();
    update();
}

void CommonCard::placeOverlay() {
    if (!overlay_) return;
    overlay_->setGeometry(rect());
    overlay_->setVisible(selected_);
    overlay_->raise();
}

void CommonCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const CardLook l = look();
    const QPainterPath path = outline();
    p.fillPath(path, l.background);
    if (l.border) {
        p.setPen(QPen(*l.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
}

void CommonCard::resizeEvent(QResizeEvent* e) {
    QAbstractButton::resizeEvent(e);
    placeOverlay();
}

void CommonCard::mousePressEvent(QMouseEvent* e) {
    if (!onPressed_) {
        e->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(e);
    update();
}

void CommonCard::mouseReleaseEvent(QMouseEvent* e) {
    if (!onPressed_) {
        e->ignore();
        return;
    }
    QAbstractButton::mouseReleaseEvent(e);
    update();
}

void CommonCard::keyPressEvent(QKeyEvent* e) {
    if (onPressed_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    if (!onPressed_) {
        e->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

bool CommonCard::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::HoverEnter:
        hovered_ = true;
        applyLook();
        break;
    case QEvent::HoverLeave:
        hovered_ = false;
        applyLook();
        break;
    default:
        break;
    }
    return QAbstractButton::event(e);
}

void CommonCard::focusInEvent(QFocusEvent* e) {
    QAbstractButton::focusInEvent(e);
    applyLook();
}

void CommonCard::focusOutEvent(QFocusEvent* e) {
    QAbstractButton::focusOutEvent(e);
    applyLook();
}

bool CommonCard::hitButton(const QPoint& pos) const {
    return outline().contains(pos);
}

// ---- InfoHeader --------------------------------------------------------------------------------------

namespace {
constexpr int kHeaderIconSize = 20;
constexpr int kGap = 8;
} // namespace

InfoHeader::InfoHeader(ViewContext& ctx, Info info, QList<QWidget*> actions, std::optional<QMargins> padding,
                       QWidget* parent)
    : QWidget(parent), ctx_(ctx), info_(std::move(info)), padding_(padding) {
    setAttribute(Qt::WA_TransparentForMouseEvents, actions.isEmpty());
    actionBox_ = new QWidget(this);
    actionLayout_ = new QHBoxLayout(actionBox_);
    actionLayout_->setContentsMargins(0, 0, 0, 0);
    actionLayout_->setSpacing(0);
    actionLayout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QWidget* a : actions) {
        actions_.append(a);
        actionLayout_->addWidget(a);
    }
    actionBox_->setVisible(!actions.isEmpty());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        relayout();
        updateGeometry();
    });
    relayout();
}

void InfoHeader::setInfo(Info info) {
    if (info_ == info) return;
    info_ = std::move(info);
    updateGeometry();
    relayout();
    update();
}

QMargins InfoHeader::effectivePadding() const {
    QMargins m = padding_.value_or(baseInfoEdgeInsets(ctx_.theme()));
    if (!actions_.isEmpty()) {
        const int d = int(std::lround(ctx_.theme().mAp(8)));
        m.setTop(m.top() - d);
        m.setBottom(m.bottom() - d);
    }
    return m;
}

int InfoHeader::rowHeight() const {
    const Theme& t = ctx_.theme();
    int h = std::max(kHeaderIconSize, int(std::ceil(QFontMetricsF(t.font(TextStyle::titleSmall)).height())));
    if (!actions_.isEmpty()) h = std::max(h, int(std::ceil(t.lineHeight(TextStyle::titleSmall) + t.ap(16))));
    return h;
}

QSize InfoHeader::sizeHint() const {
    const QMargins m = effectivePadding();
    const QFontMetricsF fm(ctx_.theme().font(TextStyle::titleSmall));
    int w = int(std::ceil(fm.horizontalAdvance(info_.label)));
    if (!info_.icon.isEmpty()) w += kHeaderIconSize + kGap;
    if (!actions_.isEmpty()) w += kGap + actionBox_->sizeHint().width();
    return {w + m.left() + m.right(), rowHeight() + m.top() + m.bottom()};
}

QSize InfoHeader::minimumSizeHint() const {
    const QMargins m = effectivePadding();
    return {m.left() + m.right(), rowHeight() + m.top() + m.bottom()};
}

QRect InfoHeader::labelArea() const {
    QRect r = rect().marginsRemoved(effectivePadding());
    if (!actions_.isEmpty()) r.setRight(actionBox_->geometry().left() - kGap - 1);
    return r;
}

void InfoHeader::relayout() {
    const QMargins m = effectivePadding();
    const QRect inner = rect().marginsRemoved(m);
    if (!actions_.isEmpty()) {
        const int boxH = int(std::ceil(ctx_.theme().lineHeight(TextStyle::titleSmall) + ctx_.theme().ap(16)));
        const int boxW = std::min(actionBox_->sizeHint().width(), std::max(0, inner.width()));
        actionBox_->setGeometry(inner.right() - boxW + 1, inner.top() + (inner.height() - boxH) / 2, boxW,
                                boxH);
    }
    setToolTip(isLabelCut() ? info_.label : QString());
}

bool InfoHeader::isLabelCut() const {
    QRect r = labelArea();
    if (!info_.icon.isEmpty()) r.setLeft(r.left() + kHeaderIconSize + kGap);
    const QFontMetricsF fm(ctx_.theme().font(TextStyle::titleSmall));
    return fm.horizontalAdvance(info_.label) > r.width() + 0.5;
}

void InfoHeader::resizeEvent(QResizeEvent*) {
    relayout();
}

bool InfoHeader::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest) relayout();
    return QWidget::event(e);
}

void InfoHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const Theme& t = ctx_.theme();
    const QColor c = t.color(SchemeRole::onSurfaceVariant);
    QRect r = labelArea();
    p.setPen(c);
    if (!info_.icon.isEmpty()) {
        p.setFont(Theme::iconFont(kHeaderIconSize));
        p.drawText(QRect(r.left(), r.top(), kHeaderIconSize, r.height()), Qt::AlignCenter, info_.icon);
        r.setLeft(r.left() + kHeaderIconSize + kGap);
    }
    const QFont f = t.font(TextStyle::titleSmall);
    p.setFont(f);
    const QString shown = QFontMetrics(f).elidedText(info_.label, Qt::ElideRight, std::max(0, r.width()));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// ---- SelectIcon ----------------------------------------------------------------------------------------

namespace {
QColor selectFill(const Theme& t) {
    const QColor c = t.scheme().raw(SchemeRole::inversePrimary);
    return c.isValid() ? c : t.color(SchemeRole::onPrimary);
}
} // namespace

SelectIcon::SelectIcon(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    fill_ = selectFill(ctx.theme());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    anim_.setDuration(200);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        fill_ = v.value<QColor>();
        update();
    });
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        const QColor target = selectFill(ctx_.theme());
        if (target == fill_) return;
        if (!ctx_.render().active() || !isVisible()) {
            anim_.stop();
            fill_ = target;
            update();
            return;
        }
        anim_.stop();
        anim_.setStartValue(fill_);
        anim_.setEndValue(target);
        anim_.start();
    });
}

void SelectIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = std::min(width(), height());
    const QRectF circle((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_);
    p.drawEllipse(circle);
    p.setPen(ctx_.theme().color(SchemeRole::primary));
    p.setFont(Theme::iconFont(16));
    p.drawText(circle.adjusted(4, 4, -4, -4), Qt::AlignCenter, icons::glyph(icons::check));
}

// ---- FadeScaleEnterBox -----------------------------------------------------------------------------

ScaleFadeEffect::ScaleFadeEffect(QObject* parent) : QGraphicsEffect(parent) {}

void ScaleFadeEffect::set(qreal opacity, qreal scale, QPointF origin, QPointF shift) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    scale_ = scale;
    origin_ = origin;
    shift_ = shift;
    update();
}

void ScaleFadeEffect::draw(QPainter* painter) {
    QPoint offset;
    const QPixmap pm =
        sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (pm.isNull()) return;
    const QRectF r(offset, QSizeF(pm.size()) / pm.devicePixelRatio());
    const QPointF o(r.left() + r.width() * origin_.x(), r.top() + r.height() * origin_.y());
    painter->save();
    painter->setOpacity(painter->opacity() * opacity_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->translate(shift_);
    painter->translate(o);
    painter->scale(scale_, scale_);
    painter->translate(-o);
    painter->drawPixmap(offset, pm);
    painter->restore();
}

QString freshElementId(const Clock& clock) {
    QString id = QString::number(clock.nowMicros());
    for (int i = 0; i < 8; ++i)
        id += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    return id;
}

FadeScaleEnterBox::FadeScaleEnterBox(ViewContext& ctx, QWidget* target)
    : QObject(target), ctx_(ctx), target_(target) {
    anim_.setDuration(300);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setEasingCurve(curves::easeInOut());
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toReal()); });
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        if (target_ && effect_ && target_->graphicsEffect() == effect_) target_->setGraphicsEffect(nullptr);
    });
    target->installEventFilter(this);
    if (target->isVisible()) start();
}

qreal FadeScaleEnterBox::opacityAt(qreal t) {
    return std::clamp(t / 0.3, 0.0, 1.0);
}

qreal FadeScaleEnterBox::scaleAt(qreal t) {
    static const QEasingCurve decelerate = curves::cubic(0.0, 0.0, 0.2, 1.0);
    return 0.7 + 0.3 * decelerate.valueForProgress(std::clamp(t, 0.0, 1.0));
}

bool FadeScaleEnterBox::eventFilter(QObject* watched, QEvent* e) {
    if (watched == target_ && e->type() == QEvent::Show) start();
    return QObject::eventFilter(watched, e);
}

void FadeScaleEnterBox::start() {
    if (played_ || !target_) return;
    played_ = true;
    if (!ctx_.render().active()) return;
    auto* effect = new ScaleFadeEffect(target_);
    effect_ = effect;
    target_->setGraphicsEffect(effect);
    apply(0);
    anim_.start();
}

void FadeScaleEnterBox::apply(qreal t) {
    if (auto* effect = static_cast<ScaleFadeEffect*>(effect_.data())) effect->set(opacityAt(t), scaleAt(t));
}

// ---- CardIcon ----------------------------------------------------------------------------------------

CardIcon::CardIcon(ViewContext& ctx, QString glyph, qreal size, QWidget* parent)
    : QWidget(parent), ctx_(ctx), glyph_(std::move(glyph)), size_(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void CardIcon::setGlyph(const QString& glyph) {
    glyph_ = glyph;
    update();
}

QSize CardIcon::sizeHint() const {
    const int s = int(std::ceil(size_));
    return {s, s};
}

void CardIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const CommonCard* card = CommonCard::enclosing(this);
    p.setPen(card ? card->look().icon : ctx_.theme().color(SchemeRole::onSurfaceVariant));
    p.setFont(Theme::iconFont(size_));
    p.drawText(rect(), Qt::AlignCenter, glyph_);
}

void CardIcon::changeEvent(QEvent* e) {
    if (e->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(e);
}

// ---- MoreActionButton --------------------------------------------------------------------------------

class MoreActionButton::Row : public QWidget {
public:
    Row(ViewContext& ctx, QString label, QString icon, QWidget* parent)
        : QWidget(parent), ctx_(ctx), label_(std::move(label)), icon_(std::move(icon)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(&ctx.theme(), &Theme::metricsChanged, this, [this] { updateGeometry(); });
    }
    void setLabel(const QString& l) {
        label_ = l;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(ctx_.theme().font(TextStyle::bodyLarge));
        return {int(fm.horizontalAdvance(label_)) + 32 + 16 + kIcon, int(std::ceil(fm.height())) + 32};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = rect().adjusted(16, 16, -16, -16);
        const QColor fg = palette().color(QPalette::WindowText);
        p.setPen(fg);
        p.setFont(Theme::iconFont(kIcon));
        const QRect iconRect(r.right() - kIcon + 1, r.top() + (r.height() - kIcon) / 2, kIcon, kIcon);
        p.drawText(iconRect, Qt::AlignCenter, icon_.isEmpty() ? icons::glyph(icons::arrowForward) : icon_);
        const QFont f = ctx_.theme().font(TextStyle::bodyLarge);
        p.setFont(f);
        const QRect text = r.adjusted(0, 0, -(kIcon + 16), 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(f).elidedText(label_, Qt::ElideRight, std::max(0, text.width())));
    }

private:
    static constexpr int kIcon = 18;
    ViewContext& ctx_;
    QString label_, icon_;
};

MoreActionButton::MoreActionButton(ViewContext& ctx, QString label, std::function<void()> onPressed,
                                   QString trailingIcon, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 4, 16, 4);
    card_ = new CommonCard(ctx, CommonCardType::plain, this);
    card_->setObjectName(QStringLiteral("moreActionCard"));
    card_->setRadius(18);
    card_->setOnPressed(std::move(onPressed));
    row_ = new Row(ctx, std::move(label), std::move(trailingIcon), card_);
    card_->setChild(row_);
    outer->addWidget(card_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MoreActionButton::setLabel(const QString& label) {
    row_->setLabel(label);
}

// ---- Setting cards -----------------------------------------------------------------------------------

namespace {
QLabel* cardLabel(ViewContext& ctx, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ctx.theme().font(TextStyle::bodyMedium));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(&ctx.theme(), &Theme::metricsChanged, label,
                     [label, &ctx] { label->setFont(ctx.theme().font(TextStyle::bodyMedium)); });
    return label;
}
} // namespace

SettingInfoCard::SettingInfoCard(ViewContext& ctx, Info info, bool isSelected,
                                 std::function<void()> onPressed, QWidget* parent)
    : CommonCard(ctx, CommonCardType::plain, parent) {
    setPadding({12, 12, 12, 12});
    setSelected(isSelected);
    setOnPressed(std::move(onPressed));
    auto* row = new QWidget(this);
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* icon = new CardIcon(ctx, info.icon, 20, row);
    icon->setObjectName(QStringLiteral("settingCardIcon"));
    auto* label = cardLabel(ctx, info.label, row);
    label->setObjectName(QStringLiteral("settingCardLabel"));
    h->addWidget(icon);
    h->addWidget(label);
    h->addStretch(1);
    setChild(row);
}

void SettingInfoCard::setInfo(Info info) {
    if (auto* icon = findChild<CardIcon*>(QStringLiteral("settingCardIcon"))) icon->setGlyph(info.icon);
    if (auto* label = findChild<QLabel*>(QStringLiteral("settingCardLabel"))) label->setText(info.label);
}

SettingTextCard::SettingTextCard(ViewContext& ctx, QString text, bool isSelected,
                                 std::function<void()> onPressed, QWidget* parent)
    : CommonCard(ctx, CommonCardType::plain, parent) {
    setPadding({12, 12, 12, 12});
    setSelected(isSelected);
    setOnPressed(std::move(onPressed));
    auto* label = cardLabel(ctx, text, this);
    label->setObjectName(QStringLiteral("settingCardLabel"));
    setChild(label);
}

void SettingTextCard::setCardText(const QString& text) {
    if (auto* label = findChild<QLabel*>(QStringLiteral("settingCardLabel"))) label->setText(text);
}

} // namespace qv
