/*
 * Builds a scrollable panel of option cards that read and write one shared style value. A press
 * does not touch the cards: it stores a changed copy of the style through the provider's notifier,
 * and the binding made in the constructor brings the new value to apply(), which marks the cards
 * and shows or hides the icon section. build() makes all sections anew on retranslation and
 * refills options_, the list that apply() and cards() walk, so the widgets and that list have to
 * change together. Each row wraps its cards by width and reports the matching height to its
 * layout.
 */
#include "views/proxies/proxies_setting.h"

#include "l10n/app_localizations.h"
#include "providers/state/config_state.h"
#include "widgets/card.h"
#include "widgets/list_section.h"
#include "widgets/setting_cards.h"
#include "widgets/sheet.h"
#include "widgets/view_context.h"

#include <QList>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {
const QString kCarousel = QString(QChar(0xe8eb));
const QString kList = QString(QChar(0xe896));
const QString kSort = QString(QChar(0xe164));
const QString kPing = QString(QChar(0xebca));
const QString kSortByAlpha = QString(QChar(0xe053));
constexpr int kRowPadding = 16;
constexpr int kCardGap = 16;

// The cards of one choice in rows that wrap where the sheet is too narrow for them all (longer labels,
// narrower windows), so that none lies past the sheet's edge.
class ProxiesSettingChoiceRow final : public QWidget {
public:
    // The height depends on how many lines the cards wrap into, so the surrounding layout has to
    // ask heightForWidth() instead of taking a fixed height.
    ProxiesSettingChoiceRow() {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The row becomes the card's parent and so its owner, and the order of calls is the order on
    // screen. No layout manages the cards, so updateGeometry() is what tells the outer layout that
    // the size needed has changed.
    void add(QWidget* card) {
        card->setParent(this);
        cards_ << card;
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override {
        // The width at which no card wraps, with one spare gap at the end: two cards 100 wide give
        // 32 + 116 + 116 = 264, and the second ends at 232, within the limit of 248.
        int width = 2 * kRowPadding;
        for (const QWidget* c : cards_)
            width += c->sizeHint().width() + kCardGap;
        return {width, heightForWidth(width)};
    }
    // Zero lets the row get narrower than its cards, which then wrap instead of forcing the sheet
    // wider.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // One walk both measures and places, so the height reported cannot differ from the positions
    // given. With width 300 and three cards of 120 by 40, the first two stand at x 16 and 152; the
    // third would reach 408, past 284, so it moves to x 16, y 56, and the result is 96. Without
    // cards the result is 0.
    int place(int width, bool apply) const {
        int x = kRowPadding, y = 0, line = 0;
        for (QWidget* c : cards_) {
            const QSize s = c->sizeHint();
            // The first card of a line stays where it is even when it is too wide, since wrapping
            // it would only leave an empty line above it.
            if (x > kRowPadding && x + s.width() > width - kRowPadding) {
                x = kRowPadding;
                y += line + kCardGap;
                line = 0;
            }
            // A card wider than the space between the paddings is narrowed to it; the inner max
            // keeps the width from going negative in a row narrower than 32.
            if (apply)
                c->setGeometry(x, y, std::min(s.width(), std::max(0, width - 2 * kRowPadding)), s.height());
            x += s.width() + kCardGap;
            line = std::max(line, s.height());
        }
        return y + line;
    }
    QList<QWidget*> cards_;
};
} // namespace

ProxiesSetting::ProxiesSetting(ViewContext& ctx, QWidget* parent) : QScrollArea(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("proxiesSetting"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Nothing else calls build(), so the sections depend on this registration. They are replaced
    // and not relabelled, because the cards get their texts when they are constructed.
    onRetranslate(ctx, this, [this] { build(); });
    bindState(ctx, proxiesStyleSettingProvider, this, [this](const ProxiesStyleProps& s) { apply(s); });
}

// The member pointer lets one template serve every setting: it reads the current value, writes the
// pressed one and later tells whether a card matches a given style. The returned box holds header
// and row together, so a caller can hide the whole section at once.
template <typename E>
QWidget* ProxiesSetting::addSection(QVBoxLayout* column, const QString& section, const QString& title,
                                    const QList<Choice<E>>& choices, E ProxiesStyleProps::*field,
                                    bool first) {
    auto* box = new QWidget;
    box->setObjectName(section + QStringLiteral("Section"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* row = new ProxiesSettingChoiceRow;
    const ProxiesStyleProps& now = ctx_.state().read(proxiesStyleSettingProvider);
    StateContainer* state = &ctx_.state();
    for (const Choice<E>& c : choices) {
        // Copied out of the choice, because the list is a temporary of build() that is gone before
        // a card can be pressed.
        const E value = c.value;
        auto press = [state, field, value] {
            // Starts from the style stored at the time of the press, not the one read above, so
            // choices made since then in other sections are kept.
            state->notifier(proxiesStyleSettingProvider).update([field, value](const ProxiesStyleProps& old) {
                ProxiesStyleProps next = old;
                next.*field = value;
                return next;
            });
        };
        const bool selected = now.*field == value;
        // An empty icon selects the text card. The cast gives both branches of the conditional the
        // common base type it needs.
        CommonCard* card = c.icon.isEmpty()
                               ? static_cast<CommonCard*>(new SettingTextCard(ctx_, c.label, selected, press))
                               : new SettingInfoCard(ctx_, Info{c.label, c.icon}, selected, press);
        card->setObjectName(section + QStringLiteral("Card"));
        row->add(card);
        options_.append(
            {section, card, [field, value](const ProxiesStyleProps& s) { return s.*field == value; }});
    }
    for (QWidget* w : generateSection(ctx_, {row}, first, false, title))
        v->addWidget(w);
    column->addWidget(box);
    return box;
}

void ProxiesSetting::build() {
    // The cards listed here are deleted with the old content by setWidget() below; clearing the
    // list first keeps their pointers away from the apply() at the end.
    options_.clear();
    const AppLocalizations& l = ctx_.l10n();
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 32);
    column->setSpacing(0);
    addSection<ProxiesType>(column, QStringLiteral("style"), l.style(),
                            {{ProxiesType::tab, l.text(QStringLiteral("tab")), kCarousel},
                             {ProxiesType::list, l.text(QStringLiteral("list")), kList}},
                            &ProxiesStyleProps::type, true);
    addSection<ProxiesSortType>(column, QStringLiteral("sort"), l.sort(),
                                {{ProxiesSortType::none, l.defaultText(), kSort},
                                 {ProxiesSortType::delay, l.delay(), kPing},
                                 {ProxiesSortType::name, l.name(), kSortByAlpha}},
                                &ProxiesStyleProps::sortType, false);
    addSection<ProxiesLayout>(column, QStringLiteral("layout"), l.layout(),
                              {{ProxiesLayout::loose, l.loose(), {}},
                               {ProxiesLayout::standard, l.standard(), {}},
                               {ProxiesLayout::tight, l.tight(), {}}},
                              &ProxiesStyleProps::layout, false);
    addSection<ProxyCardType>(column, QStringLiteral("size"), l.size(),
                              {{ProxyCardType::expand, l.text(QStringLiteral("expand")), {}},
                               {ProxyCardType::shrink, l.text(QStringLiteral("shrink")), {}},
                               {ProxyCardType::min, l.text(QStringLiteral("min")), {}}},
                              &ProxiesStyleProps::cardType, false);
    // The only section kept by pointer, since apply() has to show and hide it.
    iconStyleSection_ = addSection<ProxiesIconStyle>(column, QStringLiteral("iconStyle"), l.iconStyle(),
                                                     {{ProxiesIconStyle::none, l.none(), {}},
                                                      {ProxiesIconStyle::standard, l.standard(), {}},
                                                      {ProxiesIconStyle::icon, l.onlyIcon(), {}}},
                                                     &ProxiesStyleProps::iconStyle, false);
    column->addStretch(1);
    // QScrollArea goes back to the top when its widget is replaced, so the position is read before
    // and set again after; setValue() limits it to the range valid then.
    const int scrolled = verticalScrollBar()->value();
    setWidget(content); // drops the previous sections
    verticalScrollBar()->setValue(scrolled);
    // The new cards already carry their selection, but the visibility of the icon section is
    // decided only in apply().
    apply(ctx_.state().read(proxiesStyleSettingProvider));
}

void ProxiesSetting::apply(const ProxiesStyleProps& style) {
    for (const Option& o : options_)
        o.card->setSelected(o.selected(style));
    // The icon style matters for the list form only.
    iconStyleShown_ = style.type == ProxiesType::list;
    if (iconStyleSection_) iconStyleSection_->setVisible(iconStyleShown_);
}

// Compares with the key that build() passed to addSection(); an unknown key gives an empty list.
QList<CommonCard*> ProxiesSetting::cards(const QString& section) const {
    QList<CommonCard*> out;
    for (const Option& o : options_)
        if (o.section == section) out.append(o.card);
    return out;
}

// Uses the stored flag and not isVisible(), which would also be false while the sheet itself is
// not on screen.
bool ProxiesSetting::hasIconStyle() const {
    return iconStyleSection_ && iconStyleShown_;
}

QWidget* buildProxiesSettingSheet(ViewContext& ctx) {
    auto* sheet = new AdaptiveSheetScaffold(ctx, ctx.l10n().settings(), new ProxiesSetting(ctx));
    sheet->setObjectName(QStringLiteral("proxiesSettingSheet"));
    return sheet;
}

} // namespace qv
