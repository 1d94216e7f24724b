/*
 * Shows the scripts as a column of radio cards for one profile, with a button below that opens the
 * scripts page. Two bindings feed it: one brings the list of scripts, the other finds the
 * profile's chosen script, and either rebuilds the cards when its part has changed. A tap only
 * asks the overrides port to toggle the script; the mark moves once the profiles state reports
 * another choice.
 */
#include "views/overrides/script_content.h"

#include "database/storage_notifiers.h"
#include "providers/ports/overrides_port.h"
#include "widgets/card.h"
#include "widgets/info_header.h"
#include "widgets/more_action_button.h"
#include "widgets/radio.h"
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

// The radio mark of a script card; the card takes the taps.
class ScriptRadioMark final : public QWidget {
public:
    ScriptRadioMark(ViewContext& ctx, bool on) : ctx_(ctx), on_(on) {
        setFixedSize(40, 40);
        // Lets a press on the mark reach the card, which holds the handler.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = ctx_.theme();
        paintRadioMark(p, QRectF(rect()).center(),
                       on_ ? t.color(SchemeRole::primary) : t.color(SchemeRole::onSurfaceVariant), on_);
    }

private:
    ViewContext& ctx_;
    // Fixed for the life of the mark; another choice makes new cards with new marks.
    bool on_;
};

} // namespace

ScriptContent::ScriptContent(ViewContext& ctx, ProfileId profileId, QWidget* parent)
    : QWidget(parent), ctx_(ctx), profileId_(profileId) {
    setObjectName(QStringLiteral("scriptContent"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(0);
    auto* header = new InfoHeader(ctx, Info{ctx.l10n().overrideScript(), {}});
    header->setObjectName(QStringLiteral("overrideScriptHeader"));
    column->addWidget(header);
    column->addSpacing(8);
    // A column of its own keeps the cards between the header and the button, however often rebuild
    // appends new ones.
    cardsColumn_ = new QVBoxLayout;
    cardsColumn_->setContentsMargins(16, 0, 16, 0);
    cardsColumn_->setSpacing(4);
    column->addLayout(cardsColumn_);
    auto* configure = new MoreActionButton(ctx, ctx.l10n().goToConfigureScript(), [this] { openScripts(); });
    configure->setObjectName(QStringLiteral("goToConfigureScript"));
    // A long label wraps or is cut rather than widening the page past the window.
    configure->setMinimumWidth(1);
    configure_ = configure;
    column->addWidget(configure);
    onRetranslate(ctx, this, [this, header, configure] {
        header->setInfo(Info{ctx_.l10n().overrideScript(), {}});
        configure->setLabel(ctx_.l10n().goToConfigureScript());
    });

    bindState(ctx, scriptsProvider, this, [this](const AsyncValue<QList<Script>>& scripts) {
        const QList<Script> next = scripts.valueOr({});
        // An unchanged list keeps its cards. With no cards yet the rebuild runs anyway, which
        // costs nothing for an empty list.
        if (next == scripts_ && !cards_.isEmpty()) return;
        scripts_ = next;
        rebuild();
    });
    bindState(ctx, profilesProvider, this, [this](const QList<Profile>& profiles) {
        // Stays empty when the profile is not in the list, and then no card is marked.
        std::optional<ScriptId> marked;
        for (const Profile& p : profiles)
            if (p.id == profileId_) marked = p.scriptId;
        if (marked == marked_ && !cards_.isEmpty()) return;
        marked_ = marked;
        rebuild();
    });
}

void ScriptContent::rebuild() {
    // A tap on a card can lead to this rebuild, so the old cards are deleted later, from the event
    // loop, and not while one of them may still be running its handler.
    for (CommonCard* card : cards_)
        card->deleteLater();
    cards_.clear();
    for (const Script& script : scripts_) {
        auto* card = new CommonCard(ctx_, CommonCardType::filled);
        card->setObjectName(QStringLiteral("script_") + script.id.toString());
        card->setPadding({4, 4, 16, 4});
        // The handler outlives this loop and the current scripts_, so it captures a copy of the id
        // and not the script reference.
        const ScriptId id = script.id;
        card->setOnPressed([this, id] { choose(id); });
        auto* row = new QWidget;
        // Covers the label and the mark inside as well, so the whole card takes the tap.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        h->addWidget(new ScriptRadioMark(ctx_, marked_ == id));
        auto* label = new QLabel(script.label);
        // Keeps a label that contains markup from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setFont(ctx_.theme().font(TextStyle::bodyLarge));
        h->addWidget(label, 1);
        card->setChild(row);
        cardsColumn_->addWidget(card);
        cards_ << card;
    }
}

// Sets no mark itself; without a port a tap changes nothing.
void ScriptContent::choose(ScriptId id) {
    if (OverridesPort* port = ctx_.ports().overrides)
        runUnwaited(port->toggleScript(profileId_, id), QStringLiteral("choosing a script"));
}

void ScriptContent::openScripts() {
    // The scripts page is a screen of the settings; nothing happens while none is registered.
    appScreens().open(routes::kScripts, ctx_, this, {.fadeOnly = true});
}

} // namespace qv
