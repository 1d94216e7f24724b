// Small effects: the loading star, emoji text, cut text, the expand chevron, the greyscale mask and the
// corner float layout.

#include "checks/screen_checks.h"
#include "widgets/circle_loading.h"
#include "widgets/disabled_mask.h"
#include "widgets/emoji_text.h"
#include "widgets/expand_icon.h"
#include "widgets/float_layout.h"
#include "widgets/screen_gallery.h"
#include "widgets/theme.h"
#include "widgets/tooltip_text.h"
#include "widgets/view_context.h"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace effects_gallery {

using namespace qv;

// A plain painted tile standing in for content.
class Tile : public QWidget {
public:
    // The context is kept by reference, so it must outlive the tile. No parent is passed on; the
    // layout or wrapper that receives the tile has to adopt it.
    Tile(ViewContext& ctx, SchemeRole role, QSize hint) : ctx_(ctx), role_(role), hint_(hint) {}
    // A preferred size and not a fixed one: a layout may still stretch the tile, as the float
    // layout's content below relies on.
    QSize sizeHint() const override { return hint_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ctx_.theme().color(role_));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // The pen was switched off so that the rounded rectangle gets no outline. Text is drawn
        // with the pen, so it has to be set again before drawText or the glyph would not appear.
        p.setPen(ctx_.theme().color(SchemeRole::onPrimary));
        p.setFont(Theme::iconFont(24));
        p.drawText(rect(), Qt::AlignCenter, QString(QChar(0xe145)));
    }

private:
    ViewContext& ctx_;
    SchemeRole role_;
    QSize hint_;
};

// One page with a grid of two columns and five rows, one kind of effect to a row or half row.
// Everything is built in the constructor; afterwards the page only repaints its background.
class EffectsGallery : public QWidget {
public:
    explicit EffectsGallery(ViewContext& ctx) : ctx_(ctx) {
        // Its texts are samples, two of them elided on purpose to show how.
        declareSampleData(this);
        declareElidingOnPurpose(this);
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setSpacing(16);
        auto* stars = new QHBoxLayout;
        // The indicator is pinned to each size in turn, so that its drawing can be compared from
        // 24 to 72 px.
        for (int s : {24, 32, 48, 72}) {
            auto* l = new CommonCircleLoading(ctx, this);
            l->setFixedSize(s, s);
            stars->addWidget(l);
        }
        stars->addStretch();
        grid->addLayout(stars, 0, 0, 1, 2);

        auto* emoji = new EmojiText(
            ctx, QStringLiteral("🇯🇵 Tokyo 01 · 🚀 fast · 👨‍👩‍👧 family · ok 👍🏽"),
            TextStyle::titleMedium, this);
        grid->addWidget(emoji, 1, 0, 1, 2);
        auto* cut =
            new EmojiText(ctx,
                          QStringLiteral("A long proxy group name 🇺🇸 that does not fit on two lines of "
                                         "the box and ends with an ellipsis at the end of the second line"),
                          TextStyle::bodyMedium, this);
        // The two-line limit and the 300 px width work together: the sample text is far longer
        // than two such lines hold, so the right-hand elision is forced. Widen the box or shorten
        // the text and the case may no longer show.
        cut->setMaxLines(2);
        cut->setElideMode(Qt::ElideRight);
        cut->setMaximumWidth(300);
        grid->addWidget(cut, 2, 0);
        auto* tip = new TooltipText(ctx, QStringLiteral("A text that is cut and gets a tooltip"),
                                    TextStyle::bodyMedium, 1, this);
        // Narrow enough that the sample does not fit on its single line, which is the state this
        // widget is here to show.
        tip->setMaximumWidth(160);
        grid->addWidget(tip, 2, 1);

        auto* chevrons = new QHBoxLayout;
        // The two icons differ only in the flag, so both of its states stand side by side.
        chevrons->addWidget(new CommonExpandIcon(ctx, false, this));
        chevrons->addWidget(new CommonExpandIcon(ctx, true, this));
        chevrons->addStretch();
        grid->addLayout(chevrons, 3, 0);

        auto* masks = new QHBoxLayout;
        // The same tile twice, bare and then inside the mask, so that the mask's effect can be
        // judged against the original.
        masks->addWidget(new Tile(ctx, SchemeRole::primary, {96, 56}));
        masks->addWidget(new DisabledMask(ctx, new Tile(ctx, SchemeRole::primary, {96, 56}), true, this));
        masks->addStretch();
        grid->addLayout(masks, 3, 1);

        auto* content = new Tile(ctx, SchemeRole::secondaryContainer, {200, 120});
        // The size hint alone would leave the content at 200 by 120; the expanding policy lets it
        // use whatever room the float layout has.
        content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* fab = new FloatWrapper(ctx, new Tile(ctx, SchemeRole::primary, {56, 56}));
        grid->addWidget(new FloatLayout(ctx, fab, content, this), 4, 0, 1, 2);
        // Row 4 is the only one with a stretch factor, so spare window height goes to the float
        // layout and the rows above stay compact.
        grid->setRowStretch(4, 1);
        // Colours are read from the theme while painting, so a repaint is enough after a change.
        // qOverload picks the update that takes no arguments.
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
    }

private:
    ViewContext& ctx_;
};

// Constructing this namespace-scope object registers the screen; the page itself is built only
// when the function is called with a frame.
ScreenRegistration reg(QStringLiteral("effects"), [](ScreenFrame& f) { return new EffectsGallery(f.ctx); });

} // namespace effects_gallery
