// Cards, chips and buttons: both card looks in their states, headers, the check badge, the navigation row,
// the option cards, chips and every button look with the compact scopes.

#include "checks/screen_checks.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/icons.h"
#include "widgets/more_action_button.h"
#include "widgets/screen_gallery.h"
#include "widgets/select_icon.h"
#include "widgets/setting_cards.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace card_gallery {

using namespace qv;

// Stacks sample widgets in rows on a single page, so that their looks and states can be seen side
// by side. The registration at the end hands build over as the page's builder; build calls card
// for the grid, and card calls this function for the text inside each one. Most widgets are
// created without a parent and get one when they are put into a layout or a wrapper, so a new
// sample has to be added somewhere to be shown and owned. Press handlers are empty: the samples
// can be pressed, but nothing follows.
QLabel* body(ViewContext& ctx, const QString& text) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(ctx.theme().font(TextStyle::bodyMedium));
    l->setContentsMargins(16, 8, 16, 16);
    l->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    return l;
}

// Selected and warning are independent and may both be set, as on the card with the long title.
// With pressable false no handler is installed at all, which is different from installing an empty
// one.
CommonCard* card(ViewContext& ctx, CommonCardType type, const QString& title, bool selected, bool warning,
                 bool pressable = true) {
    auto* c = new CommonCard(ctx, type);
    c->setInfo(Info{title, icons::glyph(icons::settings)});
    c->setChild(
        body(ctx, type == CommonCardType::filled ? QStringLiteral("filled") : QStringLiteral("plain")));
    c->setSelected(selected);
    c->setWarning(warning);
    if (pressable) c->setOnPressed([] {});
    // Keeps the cards at a usable height even though their text is a single word.
    c->setMinimumHeight(90);
    return c;
}

// Adds the rows from top to bottom in the order they appear on the page. The page is returned
// without a parent, so the caller has to take it over.
QWidget* build(ScreenFrame& f) {
    ViewContext& ctx = f.ctx;
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);

    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    // Measures the window, because the new page has not been laid out and its own width says
    // nothing yet. A width of 599 gives two columns, 600 gives four.
    const bool narrow = f.window->width() < 600;
    const int cols = narrow ? 2 : 4;
    // The order matters: four filled cards come first, then four plain ones, so with four columns
    // each type fills a row. The badge below also picks its card by position.
    QList<CommonCard*> cards = {
        card(ctx, CommonCardType::filled, QStringLiteral("Traffic usage"), false, false),
        card(ctx, CommonCardType::filled, QStringLiteral("Selected"), true, false),
        card(ctx, CommonCardType::filled, QStringLiteral("Warning"), false, true),
        card(ctx, CommonCardType::filled, QStringLiteral("No action"), false, false, false),
        card(ctx, CommonCardType::plain, QStringLiteral("Outbound mode"), false, false),
        card(ctx, CommonCardType::plain, QStringLiteral("Selected"), true, false),
        card(ctx, CommonCardType::plain, QStringLiteral("Warning"), false, true),
        card(ctx, CommonCardType::plain, QStringLiteral("A header label too long to fit in the card"), true,
             true),
    };
    auto* badge = new QWidget;
    auto* bl = new QHBoxLayout(badge);
    bl->setContentsMargins(8, 8, 8, 8);
    // The stretch pushes the icon to the right and AlignTop holds it up, which places it in the
    // top right corner, 8 pixels in from the edges.
    bl->addStretch(1);
    bl->addWidget(new SelectIcon(ctx), 0, Qt::AlignTop);
    // Index 5 is the plain card titled Selected. Inserting a card before it would move the badge
    // to another one.
    cards[5]->setSelectOverlay(badge);
    // Fills the grid row by row: card 5 lands in row 1, column 1 with four columns, and in row 2,
    // column 1 with two.
    for (int i = 0; i < cards.size(); ++i)
        grid->addWidget(cards[i], i / cols, i % cols);
    v->addLayout(grid);

    v->addWidget(new MoreActionButton(ctx, QStringLiteral("Rule providers"), [] {}));

    auto* settings = new QHBoxLayout;
    settings->setSpacing(8);
    // The flag is true for List and Delay and false for Tab and Name, so both card types appear
    // with either value.
    settings->addWidget(
        new SettingInfoCard(ctx, Info{QStringLiteral("List"), icons::glyph(icons::moreVert)}, true, [] {}));
    settings->addWidget(
        new SettingInfoCard(ctx, Info{QStringLiteral("Tab"), icons::glyph(icons::settings)}, false, [] {}));
    settings->addWidget(new SettingTextCard(ctx, QStringLiteral("Name"), false, [] {}));
    settings->addWidget(new SettingTextCard(ctx, QStringLiteral("Delay"), true, [] {}));
    settings->addStretch(1);
    v->addLayout(settings);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    auto* action = new CommonChip(ctx, QStringLiteral("HK"), ChipType::action);
    action->setAvatar(icons::glyph(icons::search));
    chips->addWidget(action);
    chips->addWidget(new CommonChip(ctx, QStringLiteral("keyword"), ChipType::delete_));
    // Mixes Japanese characters with a flag, which is two code points and four UTF-16 units for
    // one visible sign, so the chip's text handling meets more than plain Latin letters.
    chips->addWidget(new CommonChip(ctx, QStringLiteral("日本 🇯🇵"), ChipType::delete_));
    chips->addStretch(1);
    v->addLayout(chips);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(new CommonButton(ctx, CommonButton::Kind::filled, QStringLiteral("Submit")));
    auto* withIcon = new CommonButton(ctx, CommonButton::Kind::tonal, QStringLiteral("Add"));
    withIcon->setIconGlyph(icons::glyph(icons::add));
    buttons->addWidget(withIcon);
    buttons->addWidget(new CommonButton(ctx, CommonButton::Kind::outlined, QStringLiteral("Edit")));
    buttons->addWidget(new CommonButton(ctx, CommonButton::Kind::text, QStringLiteral("Cancel")));
    auto* disabled = new CommonButton(ctx, CommonButton::Kind::filled, QStringLiteral("Off"));
    // Disabled through the ordinary widget property, so this shows the filled look in its disabled
    // state.
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    buttons->addStretch(1);
    v->addLayout(buttons);

    auto* compact = new QWidget;
    auto* cl = new QHBoxLayout(compact);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(2);
    // From here the local variable hides the namespace of the same name for plain uses, but
    // icons::glyph still compiles, because a name before :: is looked up only among namespaces,
    // types and templates.
    auto* icons = new QWidget;
    auto* il = new QHBoxLayout(icons);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(2);
    il->addWidget(new CommonIconButton(ctx, CommonIconButton::Kind::tonal, icons::glyph(icons::delete_)));
    il->addWidget(new CommonIconButton(ctx, CommonIconButton::Kind::tonal, icons::glyph(icons::replay)));
    // Wraps the container rather than the single buttons, so one scope covers both icon buttons in
    // it.
    cl->addWidget(new CommonMinIconButtonTheme(icons));
    auto* fb = new QWidget;
    auto* fl = new QHBoxLayout(fb);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->setSpacing(8);
    fl->addWidget(new CommonButton(ctx, CommonButton::Kind::filled, QStringLiteral("Select all")));
    fl->addWidget(new CommonButton(ctx, CommonButton::Kind::tonal, QStringLiteral("Add")));
    // The same arrangement for text buttons: a filled and a tonal one share the scope, for
    // comparison with the unwrapped ones in the row above.
    cl->addWidget(new CommonMinFilledButtonTheme(fb));
    cl->addSpacing(16);
    // These four stand outside both wrappers, so the regular icon buttons can be compared with the
    // compact ones in the same row.
    for (auto k : {CommonIconButton::Kind::standard, CommonIconButton::Kind::filled,
                   CommonIconButton::Kind::tonal, CommonIconButton::Kind::outlined})
        cl->addWidget(new CommonIconButton(ctx, k, icons::glyph(icons::moreVert)));
    cl->addStretch(1);
    v->addWidget(compact);
    // Takes up the spare height, so the rows stay together at the top of a tall window.
    v->addStretch(1);
    qv::declareSampleData(page); // the cards' captions and rows are the gallery's samples
    return page;
}

// Registered with a key and a builder but no route, since this page is assembled here and is not
// one of the application's screens.
qv::ScreenRegistration reg(QStringLiteral("cards"), build);

} // namespace card_gallery
