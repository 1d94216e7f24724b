#include "views/dashboard/switch_cards.h"

#include "providers/config_state.h"
#include "views/dashboard/mode_cards.h"
#include "widgets/input_page.h"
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
    return false;
}

void setVpnEnable(StateContainer& state, bool on) {
    state.notifier(vpnSettingProvider).update([on](VpnProps v) {
        v.enable = on;
        return v;
    });
}

// A settings row with a switch that follows a stored value.
template <typename P, typename Read>
ListItem* switchRow(ViewContext& ctx, const QString& title, const QString& subtitle, const P& provider,
                    Read read, std::function<void(bool)> change) {
    auto* row = new ListItem(ctx);
    row->setTitle(title);
    if (!subtitle.isEmpty()) row->setSubtitle(subtitle);
    bindState(ctx, provider, row, [row, read, change](const auto& value) {
        row->setDelegate(SwitchDelegate{read(value), change});
    });
    return row;
}

// The TUN stack as an options row: its name under the title, the choice written into the TUN settings.
ListItem* tunStackItem(ViewContext& ctx) {
    auto* row = new ListItem(ctx);
    row->setTitle(ctx.l10n().stackMode());
    StateContainer* state = &ctx.state();
    bindState(ctx, patchClashConfigProvider, row, [row, state, &ctx](const PatchClashConfig& c) {
        const QString current = storedName(c.tun.stack);
        row->setSubtitle(current);
        OptionsDelegate d;
        for (const QString& name : storedNames<TunStack>())
            d.options << QVariant(name);
        d.title = ctx.l10n().stackMode();
        d.value = QVariant(current);
        d.textBuilder = [](const QVariant& v) { return v.toString(); };
        d.onChanged = [state](std::optional<QVariant> v) {
            if (!v) return;
            const std::optional<TunStack> stack = enumFromStored<TunStack>(v->toString());
            if (!stack) return;
            state->notifier(patchClashConfigProvider).update([stack](PatchClashConfig c) {
                c.tun.stack = *stack;
                return c;
            });
        };
        row->setDelegate(d);
    });
    return row;
}

// The bypass list opens the editable list page; the list it returns replaces the stored one.
ListItem* bypassDomainItem(ViewContext& ctx) {
    auto* row = new ListItem(ctx);
    row->setTitle(ctx.l10n().bypassDomain());
    row->setSubtitle(ctx.l10n().bypassDomainDesc());
    StateContainer* state = &ctx.state();
    ViewContext* c = &ctx;
    OpenDelegate d;
    d.view = [c, state]() -> QWidget* {
        return new ListInputPage(*c, c->l10n().bypassDomain(),
                                 state->read(networkSettingProvider).bypassDomain);
    };
    d.onChanged = [state](std::optional<QVariant> result) {
        if (!result || !result->canConvert<QStringList>()) return;
        const QStringList list = result->toStringList();
        state->notifier(networkSettingProvider).update([list](NetworkProps n) {
            n.bypassDomain = list;
            return n;
        });
    };
    row->setDelegate(d);
    return row;
}

QList<QWidget*> ownItems(ViewContext& ctx, SwitchCardKind kind, const std::shared_ptr<ModeActions>& actions) {
    const AppLocalizations& l = ctx.l10n();
    switch (kind) {
    case SwitchCardKind::tun:
        return {switchRow(
                    ctx, l.ztTunDeviceWide(l.tun()), l.ztConnModeEnhancedDesc(), patchClashConfigProvider,
                    [](const PatchClashConfig& c) { return c.tun.enable; },
                    [actions](bool on) { actions->setEnhancedByUser(on); }),
                tunStackItem(ctx)};
    case SwitchCardKind::systemProxy:
        return {switchRow(
                    ctx, l.ztSystemProxyCompat(l.systemProxy()), l.ztConnModeCompatDesc(),
                    networkSettingProvider, [](const NetworkProps& n) { return n.systemProxy; },
                    [actions](bool on) { actions->setSystemProxyByUser(on); }),
                bypassDomainItem(ctx)};
    case SwitchCardKind::vpn: {
        StateContainer* state = &ctx.state();
        return {switchRow(
                    ctx, QStringLiteral("VPN"), l.vpnEnableDesc(), vpnSettingProvider,
                    [](const VpnProps& v) { return v.enable; },
                    [state](bool on) { setVpnEnable(*state, on); }),
                switchRow(
                    ctx, l.systemProxy(), l.systemProxyDesc(), vpnSettingProvider,
                    [](const VpnProps& v) { return v.systemProxy; },
                    [state](bool on) {
                        state->notifier(vpnSettingProvider).update([on](VpnProps v) {
                            v.systemProxy = on;
                            return v;
                        });
                    }),
                tunStackItem(ctx)};
    }
    }
    return {};
}

} // namespace

SwitchCard::SwitchCard(ViewContext& ctx, SwitchCardKind kind, std::shared_ptr<ModeActions> actions,
                       SettingItemsBuilder items, QWidget* parent)
    : DashboardCard(ctx, 1, parent), kind_(kind),
      actions_(actions ? std::move(actions) : defaultModeActions(ctx)), items_(std::move(items)),
      switch_(new Switch(ctx, this)) {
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
        options_ = l.options();
        place();
        update();
    });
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
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] { place(); });
}

bool SwitchCard::stored() const {
    return storedOf(ctx().state(), kind_);
}

void SwitchCard::sync() {
    switch_->setValue(stored());
}

void SwitchCard::setWanted(bool on) {
    switch (kind_) {
    case SwitchCardKind::tun:
        actions_->setEnhancedByUser(on);
        break;
    case SwitchCardKind::systemProxy:
        actions_->setSystemProxyByUser(on);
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
    const SwitchCardKind kind = kind_;
    const SettingItemsBuilder items = items_;
    const std::shared_ptr<ModeActions> actions = actions_;
    const QString title = sheetTitle();
    runForView(showSheet(*ctx,
                         [ctx, kind, items, actions, title]() -> QWidget* {
                             const QList<QWidget*> rows =
                                 items ? items(*ctx, kind) : ownItems(*ctx, kind, actions);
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
    switch_->setGeometry(row.right() + 1 - s.width(), row.center().y() - s.height() / 2 + 1, s.width(),
                         s.height());
    // The whole text as a tooltip only while it is cut.
    const QFont f = qv::adjustSize(ctx().theme().font(TextStyle::titleSmall), -2);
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
    const QRectF text(m.left(), sw.top(), sw.left() - 8 - m.left(), sw.height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               auditedElide(p, QFontMetricsF(f), options_, text, pen, under));
}

} // namespace qv
