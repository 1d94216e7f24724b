/*
 * Builds the summary of one profile's custom override and keeps it current. Two row buttons open
 * the profile's group and rule pages. Three bindings store the two counts and what the loaded
 * configuration contains in members, and each then calls refresh(), which works out the rows'
 * numbers and the banner from all of them together, so the answers may arrive in any order. The
 * banner's button starts quickFill(), which hands the copying to the overrides port and sets no
 * count itself, since the new counts come back through the bindings.
 */
#include "views/overrides/custom_content.h"

#include "database/storage_notifiers.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "providers/state/global_services.h"
#include "widgets/buttons.h"
#include "widgets/info_header.h"
#include "widgets/more_action_button.h"
#include "widgets/screen_registry.h"
#include "widgets/screen_routes.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace qv {

namespace {

// The quick-fill banner's rounded container, a step above the page so that its tonal button stands out.
class CustomFillBanner final : public QWidget {
public:
    explicit CustomFillBanner(ViewContext& ctx) : ctx_(ctx) {
        setObjectName(QStringLiteral("quickFillBanner"));
        // The brush colour is read from the theme at each paint, so a theme change needs only a
        // repaint.
        connect(&ctx.theme(), &Theme::changed, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ctx_.theme().color(SchemeRole::surfaceContainerHigh));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    ViewContext& ctx_;
};

} // namespace

// Defined here so that the header can do with a forward declaration. The subscriptions are members
// of the widget through holds_ and go when it goes.
struct CustomContent::Holds {
    Subscription groups, rules, data;
};

CustomContent::CustomContent(ViewContext& ctx, ProfileId profileId, QWidget* parent)
    : QWidget(parent), ctx_(ctx), profileId_(profileId), holds_(std::make_unique<Holds>()) {
    setObjectName(QStringLiteral("customContent"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    const AppLocalizations& l = ctx.l10n();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(0);
    auto* header = new InfoHeader(ctx, Info{l.custom(), {}});
    header->setObjectName(QStringLiteral("customHeader"));
    column->addWidget(header);
    column->addSpacing(8);

    // This profile's pages, over the override page.
    const auto open = [this](QLatin1StringView route) {
        // Both rows lead through here and differ only in the route; the page learns which profile
        // it is for from the id passed as its argument.
        appScreens().open(route, ctx_, this, {.arg = profileId_.value(), .fadeOnly = true});
    };
    groupsRow_ = new MoreActionButton(ctx, l.proxyGroup(), [open] { open(routes::kCustomProxyGroups); });
    groupsRow_->setObjectName(QStringLiteral("customProxyGroups"));
    column->addWidget(groupsRow_);
    rulesRow_ = new MoreActionButton(ctx, l.rule(), [open] { open(routes::kCustomRules); });
    rulesRow_->setObjectName(QStringLiteral("customRules"));
    column->addWidget(rulesRow_);
    column->addStretch(1);

    banner_ = new CustomFillBanner(ctx);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(16, 8, 8, 8);
    bannerRow->setSpacing(12);
    auto* text = new QLabel(l.configDataDetected());
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(ctx.theme().font(TextStyle::bodyMedium));
    bannerRow->addWidget(text, 1);
    fill_ = new CommonButton(ctx, CommonButton::Kind::tonal, l.quickFill());
    fill_->setObjectName(QStringLiteral("quickFillButton"));
    fill_->setCompact(true);
    connect(fill_, &QAbstractButton::clicked, this, [this] { runForView(quickFill(), this, [] {}); });
    bannerRow->addWidget(fill_);
    auto* bannerBox = new QHBoxLayout;
    bannerBox->setContentsMargins(16, 16, 16, 0);
    bannerBox->addWidget(banner_);
    column->addLayout(bannerBox);
    // A label paints with the colour in its own palette, which does not follow the theme, so the
    // colour is set once now and again at each theme change.
    const auto restyle = [this, text] {
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, ctx_.theme().color(SchemeRole::onSurface));
        text->setPalette(pal);
    };
    restyle();
    connect(&ctx.theme(), &Theme::changed, this, restyle);

    onRetranslate(ctx, this, [this, header, text] {
        const AppLocalizations& texts = ctx_.l10n();
        header->setInfo(Info{texts.custom(), {}});
        groupsRow_->setLabel(texts.proxyGroup());
        rulesRow_->setLabel(texts.rule());
        text->setText(texts.configDataDetected());
        fill_->setText(texts.quickFill());
    });

    // The -1 keeps a count that has not arrived apart from an empty list: quickFillOffered()
    // compares with 0, so the banner does not flash up while the counts still load.
    const auto count = [](const AsyncValue<qint64>& n) { return n.hasValue() ? *n.valueOrNull() : -1; };
    bindState(ctx, proxyGroupsCountProvider(profileId), this, [this, count](const AsyncValue<qint64>& n) {
        groups_ = count(n);
        refresh();
    });
    bindState(ctx, customRulesCountProvider(profileId), this, [this, count](const AsyncValue<qint64>& n) {
        rules_ = count(n);
        refresh();
    });
    // While the configuration loads again or failed, the flags of the last one loaded stay.
    bindState(ctx, clashConfigProvider(profileId.value()), this, [this](const AsyncValue<ClashConfig>& c) {
        if (const ClashConfig* config = c.valueOrNull()) {
            configGroups_ = !config->proxyGroups.isEmpty();
            configRules_ = !config->rules.isEmpty();
        }
        refresh();
    });
    // The lists the rows lead to stay loaded while the summary shows.
    StateContainer& state = ctx.state();
    holds_->groups = state.listen(proxyGroupsProvider(profileId), [](const auto&) {});
    holds_->rules = state.listen(profileCustomRulesProvider(profileId), [](const auto&) {});
    holds_->data = state.listen(customOverwriteDateProvider(profileId.value()), [](const auto&) {});
    // Gives the rows and the banner a defined first state, whether or not a binding has already
    // called back.
    refresh();
}

// One kind is enough. With 0 groups, 3 rules and a configuration that has both kinds, the groups
// alone make it true; with -1 groups and 3 rules it is false.
bool quickFillOffered(qint64 groups, qint64 rules, bool configGroups, bool configRules) {
    return (groups == 0 && configGroups) || (rules == 0 && configRules);
}

// Written in this file because unique_ptr needs the complete Holds to delete it, and the header
// only declares that type.
CustomContent::~CustomContent() = default;

// isHidden() reads the banner's own flag, so the answer also holds before the window is shown,
// when isVisible() would be false for every child.
bool CustomContent::showsBanner() const {
    return !banner_->isHidden();
}

void CustomContent::refresh() {
    groupsRow_->setTrailingText(QString::number(groups_));
    rulesRow_->setTrailingText(QString::number(rules_));
    banner_->setVisible(quickFillOffered(groups_, rules_, configGroups_, configRules_));
}

QCoro::Task<void> CustomContent::quickFill() {
    // Taken into the coroutine's own locals: past the first co_await the code reads these two and
    // no member of the widget.
    ViewContext& ctx = ctx_;
    const ProfileId profileId = profileId_;
    if (GlobalServices* services = ctx.services()) {
        auto asking = services->showMessage(ctx.l10n().confirmOverwriteTip());
        const std::optional<bool> answer = co_await std::move(asking);
        // An empty answer, given when the question ends without a choice, stops here just as a
        // plain false does.
        if (answer != true) co_return;
    }
    // Both lists are replaced, whichever of them made the banner show; the counts follow the tables.
    OverridesPort* port = ctx.ports().overrides;
    if (!port) co_return;
    auto filling = port->fillCustomFromConfig(profileId);
    co_await std::move(filling);
}

} // namespace qv
