/*
 * Builds a profile's override page and keeps it in step with stored state. A click on a mode card
 * goes through chooseMode() to the overrides port; the page itself changes only when
 * overwriteTypeProvider reports a type to apply(), which marks the card, sets the description and
 * swaps the editor below. A second binding, on appliedConfigProvider, drives the failure note
 * through showApplyOutcome(). Both paths end in widgets that the constructor must have created
 * first, so the bindings are its last step.
 */
#include "views/overrides/overwrite_view.h"

#include "database/storage_notifiers.h"
#include "l10n/app_localizations.h"
#include "providers/config/overwrite_state.h"
#include "providers/ports/overrides_port.h"
#include "providers/setup/applied_config.h"
#include "views/editor/preview_profile_view.h"
#include "views/overrides/custom_content.h"
#include "views/overrides/script_content.h"
#include "views/overrides/standard_content.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"
#include "widgets/scaffold.h"
#include "widgets/setting_cards.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// The order here is the order of the cards on the page. cards_ is filled from this array and later
// read with the same index, so entry i must stay the mode of cards_[i]; with it, card 1 is script.
constexpr OverwriteType kOverwriteModes[] = {OverwriteType::standard, OverwriteType::script,
                                             OverwriteType::custom};
// Dynamic property that marks a widget as an override page. The constructor sets it and
// profileIdOf() searches for it, so both must use this one key.
const char* const kOverwriteProfileProperty = "quorvelOverrideProfile";

// The standard case leaves the switch for the final return, which also gives any value outside the
// enumerators a label and an icon. Having no default label lets compilers warn when a new mode is
// not handled.
Info modeInfo(const AppLocalizations& l, OverwriteType type) {
    switch (type) {
    case OverwriteType::script:
        return {l.script(), icons::glyph(icons::rocket)};
    case OverwriteType::custom:
        return {l.overwriteTypeCustom(), icons::glyph(icons::dashboardCustomize)};
    case OverwriteType::standard:
        break;
    }
    return {l.standard(), icons::glyph(icons::stars)};
}

QString modeDescription(const AppLocalizations& l, OverwriteType type) {
    switch (type) {
    case OverwriteType::script:
        return l.scriptModeDesc();
    case OverwriteType::custom:
        return l.overwriteTypeCustomDesc();
    case OverwriteType::standard:
        break;
    }
    return l.standardModeDesc();
}

// Keeps the profile's parsed configuration while it lives, so that switching modes does not parse it again.
class ConfigHold final : public QObject {
public:
    // The callback is empty because only the subscription matters: holding it keeps the provider
    // listened to while the editors come and go. As a child of owner, the hold ends with the page.
    ConfigHold(ViewContext& ctx, ProfileId id, QObject* owner) : QObject(owner) {
        hold_ = ctx.state().listen(clashConfigProvider(id.value()), [](const auto&) {});
    }

private:
    Subscription hold_;
};

} // namespace

OverwriteView::OverwriteView(ViewContext& ctx, ProfileId profileId, QWidget* parent)
    : QWidget(parent), ctx_(ctx), port_(ctx.ports().overrides), profileId_(profileId) {
    setObjectName(QStringLiteral("overwriteView"));
    setProperty(kOverwriteProfileProperty, profileId.value());
    const AppLocalizations& l = ctx.l10n();

    auto* previewButton = new CommonButton(ctx, CommonButton::Kind::filled, l.preview());
    previewButton->setObjectName(QStringLiteral("previewButton"));
    connect(previewButton, &QAbstractButton::clicked, this, [this] { preview(); });
    auto* actions = new QWidget;
    auto* al = new QHBoxLayout(actions);
    al->setContentsMargins(0, 0, 0, 0);
    al->addWidget(new CommonMinFilledButtonTheme(previewButton));
    al->addSpacing(8);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("overwriteScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body grow to the viewport's height when its content is shorter. Without that spare
    // height the stretch factors set in apply() would have nothing to share out.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(0, 0, 0, 24);
    column_->setSpacing(0);

    // The title section: the header, the mode cards (scrolling sideways when they do not fit) and the
    // description of the current mode.
    auto* header = new QLabel(l.overrideMode());
    header->setObjectName(QStringLiteral("overrideModeHeader"));
    header->setTextFormat(Qt::PlainText);
    header->setFont(ctx.theme().font(TextStyle::titleMedium));
    header->setContentsMargins(16, 12, 16, 12);
    column_->addWidget(header);

    auto* cardsScroll = new QScrollArea;
    cardsScroll->setFrameShape(QFrame::NoFrame);
    cardsScroll->setWidgetResizable(true);
    cardsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wide cards scroll sideways (wheel or keys) without a bar over them.
    cardsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cardsScroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* cardsRow = new QWidget;
    auto* cards = new QHBoxLayout(cardsRow);
    cards->setContentsMargins(16, 0, 16, 0);
    cards->setSpacing(16);
    // Each card starts unselected; apply() does the selecting. The lambda captures type by value
    // because the loop variable is gone by the time a card is clicked.
    for (OverwriteType type : kOverwriteModes) {
        auto* card = new SettingInfoCard(ctx, modeInfo(l, type), false, [this, type] { chooseMode(type); });
        card->setObjectName(QStringLiteral("mode_") + storedName(type));
        cards_ << card;
        cards->addWidget(card);
    }
    cards->addStretch(1);
    cardsScroll->setWidget(cardsRow);
    cardsScroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() turns this property on for the widget it is given, so it has to be
    // switched off after that call.
    cardsRow->setAutoFillBackground(false);
    // Measured once the cards are in the row, since an empty row would give a hint without them.
    // The vertical bar is off, so anything taller than this height would be cut.
    cardsScroll->setFixedHeight(cardsRow->sizeHint().height());
    column_->addWidget(cardsScroll);

    description_ = new QLabel;
    description_->setObjectName(QStringLiteral("overrideModeDescription"));
    description_->setTextFormat(Qt::PlainText);
    description_->setWordWrap(true);
    description_->setContentsMargins(16, 12, 16, 0);
    column_->addWidget(description_);
    // Outside text (the failure's own words): plain.
    applyNote_ = new QLabel;
    applyNote_->setObjectName(QStringLiteral("overrideApplyNote"));
    applyNote_->setTextFormat(Qt::PlainText);
    applyNote_->setWordWrap(true);
    applyNote_->setContentsMargins(16, 12, 16, 0);
    applyNote_->hide();
    column_->addWidget(applyNote_);
    // This stretch must stay the last item of the column: apply() inserts the editor just before
    // it and addresses it as count() - 1.
    column_->addStretch(1);

    scaffold_ = CommonScaffold::base(ctx, l.override(), {actions}, scroll, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold_);

    // Texts set at construction do not follow a language change, so each is set again here. The
    // description uses shown_, the mode last applied, and the note is composed anew from the
    // current outcome.
    onRetranslate(ctx, this, [this, header, previewButton] {
        const AppLocalizations& texts = ctx_.l10n();
        header->setText(texts.overrideMode());
        previewButton->setText(texts.preview());
        scaffold_->setTitle(texts.override());
        for (int i = 0; i < cards_.size(); ++i)
            cards_[i]->setInfo(modeInfo(texts, kOverwriteModes[i]));
        description_->setText(modeDescription(texts, shown_));
        showApplyOutcome();
    });
    // The colours are written into style sheets as fixed values, so a theme change does not reach
    // them by itself. The lambda therefore runs once now and again on every Theme::changed.
    const auto restyle = [this] {
        const Theme& t = ctx_.theme();
        description_->setFont(t.font(TextStyle::bodySmall));
        const QColor text =
            contrastingOn(opacity80(t.color(SchemeRole::onSurfaceVariant)), t.color(SchemeRole::surface));
        description_->setStyleSheet(QStringLiteral("color: %1").arg(hexText(text)));
        applyNote_->setFont(t.font(TextStyle::bodySmall));
        applyNote_->setStyleSheet(
            QStringLiteral("color: %1")
                .arg(hexText(contrastingOn(t.color(SchemeRole::error), t.color(SchemeRole::surface)))));
    };
    restyle();
    connect(&ctx.theme(), &Theme::changed, this, restyle);

    // The parsed configuration stays while the page does (the contents offer its names as choices).
    if (ctx.services()) new ConfigHold(ctx, profileId, this);
    bindState(ctx, overwriteTypeProvider(std::optional<qint64>(profileId.value())), this,
              [this](OverwriteType type) { apply(type); });
    bindState(ctx, appliedConfigProvider, this, [this](const ApplyOutcome&) { showApplyOutcome(); });
}

// Runs for each page that goes, without checking here whether anything was edited. The port may be
// null, in which case nothing is applied.
OverwriteView::~OverwriteView() {
    // A changed override takes effect for a running connection once the page is left.
    if (port_) port_->autoApplyProfile();
}

SettingInfoCard* OverwriteView::modeCard(OverwriteType type) const {
    for (int i = 0; i < cards_.size(); ++i)
        if (kOverwriteModes[i] == type) return cards_[i];
    return nullptr;
}

QString OverwriteView::description() const {
    return description_->text();
}

// isVisibleTo() asks whether the note would show if the page did, so the answer is right even
// before the page is on screen. A hidden note keeps its old text, which is why the text alone is
// not enough.
QString OverwriteView::applyNote() const {
    return applyNote_->isVisibleTo(this) ? applyNote_->text() : QString();
}

// Shows the note only when the failed profile is this page's, and hides it otherwise. The second
// line has three forms: nothing runs, this profile runs in some mode, or another profile runs.
void OverwriteView::showApplyOutcome() {
    const ApplyOutcome& outcome = ctx_.state().read(appliedConfigProvider);
    if (outcome.failedProfileId != profileId_) {
        applyNote_->hide();
        return;
    }
    const AppLocalizations& l = ctx_.l10n();
    QString running = l.runningConfigNone();
    if (const std::optional<AppliedSetup>& r = outcome.running; r && r->profileId == profileId_) {
        QString mode = modeInfo(l, r->overwriteType).label;
        // The script label is added only when there is one: a script mode labelled "Script" with
        // the script label "Ads" gives "Script · Ads", without it just "Script".
        if (!r->scriptLabel.isEmpty()) mode += QStringLiteral(" · ") + r->scriptLabel;
        running = l.runningConfigWith(mode);
    } else if (r) {
        // Another profile is running. It may have left the stored list since it was applied; then
        // its id stands in for the label, so the line still names something.
        const QList<Profile>& profiles = ctx_.state().read(profilesProvider);
        const auto it = std::find_if(profiles.begin(), profiles.end(),
                                     [&](const Profile& p) { return p.id == r->profileId; });
        running = l.runningConfigOfProfile(it != profiles.end() ? it->realLabel() : r->profileId.toString());
    }
    applyNote_->setText(l.overrideNotApplied(outcome.failure) + QLatin1Char('\n') + running);
    applyNote_->show();
}

// Touches no widget itself: the new type comes back through overwriteTypeProvider to apply(). If
// the store does not take place, the page goes on showing the stored mode.
void OverwriteView::chooseMode(OverwriteType type) {
    if (port_)
        runUnwaited(port_->setOverwriteType(profileId_, type), QStringLiteral("choosing the override mode"));
}

// The profile is looked up at the moment of the click, because the page holds only its id and the
// profile may have been deleted meanwhile. A page outside a navigator has nowhere to push the
// preview.
void OverwriteView::preview() {
    const QList<Profile>& profiles = ctx_.state().read(profilesProvider);
    const auto it = std::find_if(profiles.begin(), profiles.end(),
                                 [this](const Profile& p) { return p.id == profileId_; });
    Navigator* navigator = Navigator::of(this);
    if (it == profiles.end() || !navigator) return;
    runForView(openProfilePreview(ctx_, *navigator, *it), this, [] {});
}

void OverwriteView::apply(OverwriteType type) {
    for (int i = 0; i < cards_.size(); ++i)
        cards_[i]->setSelected(kOverwriteModes[i] == type);
    description_->setText(modeDescription(ctx_.l10n(), type));
    // The same type again refreshes the card and description but keeps the editor and whatever
    // state it has. built_ is needed because shown_ starts as standard: without it a first
    // apply(standard) would return here and leave the page without an editor.
    if (built_ && type == shown_) return;
    built_ = true;
    shown_ = type;
    // Deletion waits for the event loop, so the old editor is still an item of the column during
    // the insertion below. Positions are therefore counted from the end, not fixed.
    if (content_) content_->deleteLater();
    QWidget* next = nullptr;
    switch (type) {
    case OverwriteType::standard:
        next = new StandardContent(ctx_, profileId_);
        break;
    case OverwriteType::script:
        next = new ScriptContent(ctx_, profileId_);
        break;
    case OverwriteType::custom:
        next = new CustomContent(ctx_, profileId_);
        break;
    }
    next->setObjectName(QStringLiteral("overwriteContent"));
    content_ = next;
    // The custom summary takes the page's remaining height, so that its banner sits at the bottom.
    const bool fills = type == OverwriteType::custom;
    // On the first call the column has five items with the stretch at 4, so the editor goes in at
    // 4 and the stretch moves to 5. The two factors are opposites: custom gets 1 and the stretch
    // 0, the other modes the reverse, which keeps them at the top. Both are set every time because
    // the stretch item survives a mode change.
    column_->insertWidget(column_->count() - 1, next, fills ? 1 : 0);
    column_->setStretch(column_->count() - 1, fills ? 0 : 1);
}

// Starts at w itself and goes up, so the nearest marked ancestor decides. An unset property reads
// as an invalid QVariant, which keeps an id of 0 distinct from no page; a null w gives none.
std::optional<ProfileId> OverwriteView::profileIdOf(const QWidget* w) {
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        const QVariant id = at->property(kOverwriteProfileProperty);
        if (id.isValid()) return ProfileId(id.toLongLong());
    }
    return std::nullopt;
}

} // namespace qv
