/*
 * Draws two dashboard cards, the local address and the result of network detection, each with one
 * line in a FadeThroughBox. State arrives through bindState(), and showAddress() or showState()
 * turns it into a spinner or an AddressLine. An address that follows another is written into the
 * existing line, so the box gets no new child for it. Heights come from the theme's text metrics,
 * so both cards measure again when these change.
 */
#include "views/dashboard/address_cards.h"

#include "providers/setup/network_detection.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/connection_port.h"
#include "providers/state/global_services.h"
#include "views/dashboard/mode_cards.h"
#include "views/dashboard/route_cards.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/emoji_text.h"
#include "widgets/icons.h"
#include "widgets/switch_box.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

constexpr char16_t kNetworkCheck = 0xe640, kDevices = 0xe1b1;
const QColor kRed(0xF4, 0x43, 0x36);

// Shared by the spinner and the box around the text, so that swapping one for the other doesn't
// move the layout. A line height of 19.2 gives 21.2, rounded up to 22.
int lineBoxHeight(const Theme& t) {
    return int(std::ceil(t.lineHeight(TextStyle::bodyMedium) + 2));
}

// The rotating indicator in a square of the line's height with 2 px around it.
QWidget* lineLoading(ViewContext& ctx, const QString& name) {
    auto* spinner = new CommonCircleLoading(ctx);
    spinner->setObjectName(name);
    const int side = lineBoxHeight(ctx.theme());
    spinner->setFixedSize(side, side);
    spinner->setContentsMargins(2, 2, 2, 2);
    return spinner;
}

} // namespace

// ---- AddressLine -----------------------------------------------------------------------------------------

AddressLine::AddressLine(ViewContext& ctx, QString text, bool error, QWidget* parent)
    : QWidget(parent), ctx_(ctx), text_(std::move(text)), error_(error) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Hides QWidget::font(), so the size hint, the tooltip test and the painting all measure with the
// same theme font rather than the widget's own.
QFont AddressLine::font() const {
    return qv::adjustSize(ctx_.theme().font(TextStyle::bodyMedium), 1);
}

void AddressLine::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The tooltip depends on the text as well as the width, so the resize handler is run by hand.
    // It doesn't read its event, which makes the null pointer harmless.
    resizeEvent(nullptr);
    update();
}

QSize AddressLine::sizeHint() const {
    const QFontMetricsF fm(font());
    return {int(std::ceil(fm.horizontalAdvance(text_))), int(std::ceil(fm.height()))};
}

void AddressLine::resizeEvent(QResizeEvent*) {
    // The full text becomes the tooltip only when it is cut: 130 px of text in a width of 100 sets
    // it, and at a width of 130 an empty string clears it.
    setToolTip(QFontMetricsF(font()).horizontalAdvance(text_) > width() ? text_ : QString());
}

void AddressLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont f = font();
    p.setFont(f);
    p.setPen(error_ ? kRed : opacity80(ctx_.theme().color(SchemeRole::onSurface)));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(f).elidedText(text_, Qt::ElideRight, width()));
}

// ---- IntranetIP ------------------------------------------------------------------------------------------

IntranetIP::IntranetIP(ViewContext& ctx, QWidget* parent)
    : DashboardCard(ctx, 1, parent), box_(new FadeThroughBox(ctx)) {
    setObjectName(QStringLiteral("intranetIp"));
    body()->addStretch(1);
    body()->addWidget(box_);
    // Fixes the height to one line whatever the box holds, and runs again when the theme's metrics
    // change.
    const auto fix = [this] { box_->setFixedHeight(lineBoxHeight(this->ctx().theme())); };
    fix();
    connect(&ctx.theme(), &Theme::metricsChanged, this, fix);
    onRetranslate(ctx, this, [this] {
        setHeader(QString(QChar(kDevices)), this->ctx().l10n().intranetIP());
        // The "no network" text is translated, so the line is written again. known_ keeps this
        // from happening before a first state has come in.
        if (known_) showAddress(ip_);
    });
    bindState(ctx, localIpProvider, this, [this](const std::optional<QString>& ip) { showAddress(ip); });
}

// Empty while the spinner is shown, as the child is no AddressLine then.
QString IntranetIP::text() const {
    auto* t = qobject_cast<AddressLine*>(box_->child());
    return t ? t->text() : QString();
}

// Three cases: no value means not known yet and shows the spinner, an empty string means no
// network, and anything else is shown as the address.
void IntranetIP::showAddress(const std::optional<QString>& ip) {
    ip_ = ip;
    known_ = true;
    if (!ip) return box_->setChild(lineLoading(ctx(), QStringLiteral("intranetIpLoading")));
    const QString line = ip->isEmpty() ? ctx().l10n().noNetwork() : *ip;
    if (auto* t = qobject_cast<AddressLine*>(box_->child())) return t->setText(line);
    box_->setChild(new AddressLine(ctx(), line));
}

// ---- NetworkDetectionCard --------------------------------------------------------------------------------

NetworkDetectionCard::NetworkDetectionCard(ViewContext& ctx, QWidget* parent)
    : DashboardCard(ctx, 1, parent), box_(new FadeThroughBox(ctx, Qt::AlignLeft | Qt::AlignVCenter, this)),
      info_(new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(icons::info), this)) {
    setObjectName(QStringLiteral("networkDetection"));
    box_->setObjectName(QStringLiteral("networkDetectionLine"));
    info_->setObjectName(QStringLiteral("networkDetectionInfo"));
    info_->setCompact(true);
    setPressable(true);
    // A press on the card asks the modes port to check the address again; without a port it does
    // nothing.
    connect(this, &DashboardCard::pressed, this, [this] {
        if (ModesPort* modes = this->ctx().ports().modes) modes->tryCheckIp();
    });
    connect(info_, &QAbstractButton::clicked, this, [this] {
        GlobalServices* services = this->ctx().services();
        if (!services || !services->showHost()) return;
        MessageOptions options;
        options.title = this->ctx().l10n().tip();
        options.cancelable = false;
        runForView(services->showMessage(this->ctx().l10n().detectionTip(), options), this,
                   std::function<void(std::optional<bool>)>{});
    });
    // Run once by hand for the first layout, then on both theme signals, since the icon's size
    // depends on metrics and its colour on the scheme.
    const auto metrics = [this] {
        const Theme& t = this->ctx().theme();
        info_->setIconPixelSize(t.ap(16));
        info_->setIconColor(t.color(SchemeRole::onSurfaceVariant));
        place();
        update();
    };
    metrics();
    connect(&ctx.theme(), &Theme::metricsChanged, this, metrics);
    connect(&ctx.theme(), &Theme::changed, this, metrics);
    onRetranslate(ctx, this, [this] {
        const NetworkDetectionState& s = this->ctx().state().read(networkDetectionProvider);
        // Resetting the face gets past the same-face shortcut in showState(), which would
        // otherwise leave the timeout text in the old language.
        face_ = Face::none;
        showState(s.isLoading, s.ipInfo);
        place();
    });
    bindState(ctx, networkDetectionProvider, this,
              [this](const NetworkDetectionState& s) { showState(s.isLoading, s.ipInfo); });
}

QString NetworkDetectionCard::text() const {
    auto* t = qobject_cast<AddressLine*>(box_->child());
    return t ? t->text() : QString();
}

bool NetworkDetectionCard::timedOut() const {
    return face_ == Face::timeout;
}

void NetworkDetectionCard::showState(bool loading, const std::optional<IpInfo>& info) {
    const QString flag = info ? countryFlagOrCode(info->countryCode) : QString();
    // The flag is painted by the card and not by the box, so a change needs a repaint of its own.
    if (flag != flag_) {
        flag_ = flag;
        update();
    }
    // A known address wins over loading: while a new check runs with the old info still present,
    // the address stays in place of a spinner. Timeout is what remains with neither info nor
    // loading.
    const Face face = info ? Face::address : loading ? Face::loading : Face::timeout;
    if (face == face_) {
        // With the face unchanged, only an address can have new text; a spinner or timeout line is
        // left as it is.
        if (auto* t = qobject_cast<AddressLine*>(box_->child()); t && info) t->setText(info->ip);
        return;
    }
    face_ = face;
    switch (face) {
    case Face::address:
        box_->setChild(new AddressLine(ctx(), info->ip));
        break;
    case Face::loading:
        box_->setChild(lineLoading(ctx(), QStringLiteral("networkDetectionLoading")));
        break;
    default:
        box_->setChild(new AddressLine(ctx(), ctx().l10n().text(QStringLiteral("timeout")), true));
        break;
    }
}

// Measured from the card's top edge, so it includes the top padding: a line height of 23.4 gives
// 24 + 16 = 40, and a padding of 16 leaves a row of 24.
int NetworkDetectionCard::topRowHeight() const {
    return int(std::ceil(ctx().theme().lineHeight(TextStyle::titleMedium))) + 16;
}

// Positions the button and the line by hand, so it has to run after each change of size, metrics
// or language.
void NetworkDetectionCard::place() {
    const QMargins pad = baseInfoEdgeInsets(ctx().theme());
    const int top = topRowHeight();
    const int row = top - pad.top();
    const QSize s = info_->sizeHint();
    const int side = std::max(s.width(), s.height());
    // A square from the larger side of the hint, centred in the row: side 20 in a row of 24 starts
    // 2 px below the padding.
    info_->setGeometry(width() - pad.right() - side, pad.top() + (row - side) / 2, side, side);
    const int line = lineBoxHeight(ctx().theme());
    box_->setGeometry(pad.left(), height() - pad.bottom() - line, width() - pad.left() - pad.right(), line);
    const QFont title = ctx().theme().font(TextStyle::titleSmall);
    const int lead = int(std::ceil(ctx().theme().lineHeight(TextStyle::titleMedium)));
    // Must match the title's rectangle in paintEvent(), or the tooltip and the cut text disagree.
    // With width 200, paddings of 16, side 20 and lead 24, the button starts at 164 and the title
    // gets 164 - 2 - 48 = 114.
    const int titleW = info_->x() - 2 - (pad.left() + lead + 8);
    const QString label = ctx().l10n().networkDetection();
    setToolTip(QFontMetricsF(title).horizontalAdvance(label) > titleW ? label : QString());
}

void NetworkDetectionCard::resizeEvent(QResizeEvent* e) {
    DashboardCard::resizeEvent(e);
    place();
}

void NetworkDetectionCard::paintEvent(QPaintEvent* e) {
    // The base class paints first, so that the icon and title land on top of the card.
    DashboardCard::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx().theme();
    const QMargins pad = baseInfoEdgeInsets(t);
    const qreal rowTop = pad.top(), rowH = topRowHeight() - pad.top();
    const qreal lead = std::ceil(t.lineHeight(TextStyle::titleMedium));
    const QRectF icon(pad.left(), rowTop, lead, rowH);
    // No flag text means no detected country, and the network glyph takes its place.
    if (flag_.isEmpty()) {
        p.setFont(Theme::iconFont(lead));
        p.setPen(t.color(SchemeRole::onSurfaceVariant));
        p.drawText(icon, Qt::AlignCenter, QString(QChar(kNetworkCheck)));
    } else {
        QFont f = t.font(TextStyle::titleMedium);
        // Replaces the font's families with the emoji one for the flag, keeping the title style's
        // size.
        f.setFamilies({QString::fromLatin1(kEmojiFamily)});
        p.setFont(f);
        p.setPen(opacity80(t.color(SchemeRole::onSurface)));
        p.drawText(icon, Qt::AlignCenter, flag_);
    }
    const QFont title = t.font(TextStyle::titleSmall);
    p.setFont(title);
    p.setPen(t.color(SchemeRole::onSurfaceVariant));
    const QRectF tr(icon.right() + 8, rowTop, info_->x() - 2 - (icon.right() + 8), rowH);
    p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(title).elidedText(ctx().l10n().networkDetection(), Qt::ElideRight, tr.width()));
}

} // namespace qv
