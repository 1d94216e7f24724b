/*
 * Implements one card class for three settings, with the kind choosing the stored value, the
 * header, the sheet's title and its rows. The stored setting is the only truth: a click goes
 * through setWanted() to the modes port or the VPN setting, and sync() then reads the store back
 * into the switch. A state binding calls the same sync() when the setting changes elsewhere.
 * Pressing the card itself opens a sheet with the related rows. place() positions the switch, and
 * painting takes its text area from that position.
 */
#include "views/dashboard/switch_cards.h"

#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "views/config/network_items.h"
#include "views/dashboard/mode_cards.h"
#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/sheet.h"
#include "widgets/switch_control.h"
#include "widgets/text_audit.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QPainter>
#include <QScrollArea>

namespace qv {

namespace {

constexpr char16_t kStackedLineChart = 0xf22b, kShuffle = 0xe043;

bool storedOf(StateContainer& state, SwitchCardKind kind) {
    switch (kind) {
    case SwitchCardKind::tun:
        return state.read(patchClashConfigProvider).tun.enable;
    case SwitchCardKind::systemProxy:
        return state.read(networkSettingProvider).systemProxy;
    case SwitchCardKind::vpn:
        return state.read(vpnSettingProvider).enable;
    }
    // Reached only by a value outside the enum, as the cases above cover each kind.
    return false;
}

// Changes one field on a copy of the current settings, so the other VPN options keep their values.
void setVpnEnable(StateContainer& state, bool on) {
    state.notifier(vpnSettingProvider).update([on](VpnProps v) {
        v.enable = on;
        return v;
    });
}

// The network page's own items, the transports changed through the modes port.
QList<QWidget*> ownItems(ViewContext& ctx, SwitchCardKind kind) {
    // The row callbacks run long after this function has returned. They hold a pointer to the
    // context, which must outlive the rows, and look the port up at each change; with no port they
    // return false, as for a refused change.
    ViewContext* c = &ctx;
    switch (kind) {
    case SwitchCardKind::tun:
        return {tunItem(ctx,
                        [c](bool on) {
                            ModesPort* modes = c->ports().modes;
                            return modes && modes->setEnhancedByUser(on);
                        }),
                tunStackItem(ctx)};
    case SwitchCardKind::systemProxy:
        return {systemProxyItem(ctx,
                                [c](bool on) {
                                    ModesPort* modes = c->ports().modes;
                                    return modes && modes->setSystemProxyByUser(on);
                                }),
                bypassDomainItem(ctx)};
    case SwitchCardKind::vpn:
        return {vpnItem(ctx), vpnSystemProxyItem(ctx), tunStackItem(ctx)};
    }
    return {};
}

} // namespace

SwitchCard::SwitchCard(ViewContext& ctx, SwitchCardKind kind, SettingItemsBuilder items, QWidget* parent)
    : DashboardCard(ctx, 1, parent), kind_(kind), items_(std::move(items)), switch_(new Switch(ctx, this)) {
    // Indexed by the enum's value, so the order here must follow SwitchCardKind.
    static const char* const names[] = {"tunButton", "systemProxyButton", "vpnButton"};
    setObjectName(QString::fromLatin1(names[int(kind)]));
    switch_->setObjectName(QStringLiteral("cardSwitch"));
    setPressable(true);
    connect(this, &DashboardCard::pressed, this, [this] { openSheet(); });
    connect(switch_, &QAbstractButton::clicked, this, [this] { setWanted(!switch_->isChecked()); });
    onRetranslate(ctx, this, [this] {
        const AppLocalizations& l = this->ctx().l10n();
        switch (kind_) {
        case SwitchCardKind::tun:
            setHeader(QString(QChar(kStackedLineChart)), l.ztTunDeviceWide(l.tun()));
            break;
        case SwitchCardKind::systemProxy:
            setHeader(QString(QChar(kShuffle)), l.ztSystemProxyCompat(l.systemProxy()));
            break;
        case SwitchCardKind::vpn:
            setHeader(QString(QChar(kStackedLineChart)), QStringLiteral("VPN"));
            break;
        }
        // Set before place(), which measures this text to decide on the tooltip.
        options_ = l.options();
        place();
        update();
    });
    // One generic lambda serves three different value types, because it ignores the value and lets
    // sync() read the store. Each card binds only to the provider that storedOf() reads for its
    // kind; the two must stay in step.
    const auto follow = [this](const auto&) { sync(); };
    switch (kind_) {
    case SwitchCardKind::tun:
        bindState(ctx, patchClashConfigProvider, this, follow);
        break;
    case SwitchCardKind::systemProxy:
        bindState(ctx, networkSettingProvider, this, follow);
        break;
    case SwitchCardKind::vpn:
        bindState(ctx, vpnSettingProvider, this, follow);
        break;
    }
    // New metrics can change the width of the text, and with it whether the tooltip is needed.
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] { place(); });
}

bool SwitchCard::stored() const {
    return storedOf(ctx().state(), kind_);
}

void SwitchCard::sync() {
    switch_->setValue(stored());
}

// The port's answer is not looked at: whether the change was taken shows in the stored value read
// back at the end. Without a modes port nothing is stored, so the switch likewise returns to its
// old position.
void SwitchCard::setWanted(bool on) {
    switch (kind_) {
    case SwitchCardKind::tun:
        if (ModesPort* modes = ctx().ports().modes) modes->setEnhancedByUser(on);
        break;
    case SwitchCardKind::systemProxy:
        if (ModesPort* modes = ctx().ports().modes) modes->setSystemProxyByUser(on);
        break;
    case SwitchCardKind::vpn:
        setVpnEnable(ctx().state(), on);
        break;
    }
    // A refused change stored nothing: the switch goes back to where it was.
    sync();
}

QString SwitchCard::sheetTitle() const {
    const AppLocalizations& l = ctx().l10n();
    switch (kind_) {
    case SwitchCardKind::tun:
        return l.tun();
    case SwitchCardKind::systemProxy:
        return l.systemProxy();
    case SwitchCardKind::vpn:
        return QStringLiteral("VPN");
    }
    return {};
}

void SwitchCard::openSheet() {
    ViewContext* ctx = &this->ctx();
    // Kind, builder and title are copied so that the function building the sheet does not reach
    // back into the card. It does use the context, which has to be alive when it runs.
    const SwitchCardKind kind = kind_;
    const SettingItemsBuilder items = items_;
    const QString title = sheetTitle();
    runForView(showSheet(*ctx,
                         [ctx, kind, items, title]() -> QWidget* {
                             const QList<QWidget*> rows = items ? items(*ctx, kind) : ownItems(*ctx, kind);
                             auto* list = generateListView(generateSection(*ctx, rows, true));
                             return new AdaptiveSheetScaffold(*ctx, title, list);
                         }),
               this, std::function<void(std::optional<QVariant>)>{});
}

void SwitchCard::place() {
    const QMargins m = contentMargins();
    // The shared padding, but 4 at the top and 8 at the right and bottom.
    const QRect row(m.left(), m.top() + 4, width() - m.left() - 8, height() - m.top() - 4 - 8);
    const QSize s = switch_->sizeHint();
    // right() is the last pixel inside a QRect, hence the + 1: on a 200 wide card the switch ends
    // at 192, 8 from the edge. The + 1 in y makes up for center() rounding down: a row from 50, 40
    // high, centres at 69, and a 24 high switch starts at 58 with 8 free on either side.
    switch_->setGeometry(row.right() + 1 - s.width(), row.center().y() - s.height() / 2 + 1, s.width(),
                         s.height());
    // The whole text as a tooltip only while it is cut.
    const QFont f = qv::adjustSize(ctx().theme().font(TextStyle::titleSmall), -2);
    // Font and width must be the ones paintEvent() uses, or the tooltip and the visible cut would
    // disagree.
    const bool cut = QFontMetricsF(f).horizontalAdvance(options_) > switch_->x() - 8 - m.left();
    setToolTip(cut ? options_ : QString());
}

void SwitchCard::resizeEvent(QResizeEvent* e) {
    DashboardCard::resizeEvent(e);
    place();
}

void SwitchCard::paintEvent(QPaintEvent* e) {
    DashboardCard::paintEvent(e);
    QPainter p(this);
    const Theme& t = ctx().theme();
    const QMargins m = contentMargins();
    const QFont f = qv::adjustSize(t.font(TextStyle::titleSmall), -2);
    p.setFont(f);
    const QColor under = look().background;
    const QColor pen = contrastingOn(opacity80(t.color(SchemeRole::onSurface)), under);
    p.setPen(pen);
    const QRect sw = switch_->geometry();
    // Takes its top and height from the switch, so the text is centred on the same line, and stops
    // 8 before it.
    const QRectF text(m.left(), sw.top(), sw.left() - 8 - m.left(), sw.height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               auditedElide(p, QFontMetricsF(f), options_, text, pen, under));
}

} // namespace qv
