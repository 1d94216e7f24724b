/*
 * Edits the theme's primary colour, its list of colours and its scheme variant. The section holds
 * no settings of its own: taps and dialogs change the provider's value through one write function,
 * and the provider's binding leads back to a rebuild of the tiles. What it does hold is the
 * picture last shown and the marked colour, which doubles as the delete mode's switch. Tiles are
 * placed by hand in a grid whose height depends on the width, and a timer with an event filter
 * tells a long press from a tap. New colours come from a palette dialog that returns the picked
 * value.
 */
#include "views/tools/theme_colors.h"

#include "enum/enum_ops.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "views/config/config_dialogs.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/color_palette.h"
#include "widgets/icons.h"
#include "widgets/info_header.h"
#include "widgets/list_item.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

constexpr qreal kThemeColorGap = 16;
// The widest a tile's share of the row may be before another column is added.
constexpr qreal kThemeColorStep = 96;
constexpr int kThemeColorPadH = 16;
constexpr int kThemeColorLongPressMs = 500;
constexpr char16_t kThemeColorGlyph = 0xe40a; // palette
constexpr char16_t kThemeResetGlyph = 0xf053; // restart_alt

const QList<ColorSchemeVariant>& themeVariants() {
    static const QList<ColorSchemeVariant> all = {
        ColorSchemeVariant::tonalSpot, ColorSchemeVariant::fidelity, ColorSchemeVariant::monochrome,
        ColorSchemeVariant::neutral,   ColorSchemeVariant::vibrant,  ColorSchemeVariant::expressive,
        ColorSchemeVariant::content,   ColorSchemeVariant::rainbow,  ColorSchemeVariant::fruitSalad};
    return all;
}

QString themeVariantText(const AppLocalizations& l, ColorSchemeVariant v) {
    return l.forSchemeVariant(QString::fromLatin1(enumName(v)));
}

// No colour stays no colour; otherwise the low 32 bits are taken as the ARGB value.
std::optional<QRgb> themeRgb(std::optional<qint64> color) {
    if (!color) return std::nullopt;
    return QRgb(quint32(*color));
}

} // namespace

// One column for each begun step, and at least three: 400 gives ceil(4.17) = 5, 200 gives
// ceil(2.08) = 3, and 100 still gives 3.
int themeColorColumns(qreal width) {
    return std::max(3, int(std::ceil(width / kThemeColorStep)));
}

// The width less the gaps, shared among the columns: 400 has 5 columns and 4 gaps, so (400 - 64) /
// 5 = 67.2. With no width the gaps alone would make the side negative, hence the lower bound of 0.
qreal themeColorTileSide(qreal width) {
    const int columns = themeColorColumns(width);
    return std::max<qreal>(0, (width - kThemeColorGap * (columns - 1)) / columns);
}

// Compares with the three values that reset() writes; the two must be kept in step, or the reset
// button would stay visible after a reset. The list is compared in order, so the same colours
// arranged differently do not count as the default.
bool isDefaultThemeColors(const ThemeProps& t) {
    return t.primaryColor == ThemeProps::kDefaultPrimaryColor &&
           t.primaryColors == ThemeProps::presetColors() && t.schemeVariant == ColorSchemeVariant::content;
}

// ---- PaletteDialog -------------------------------------------------------------------------------------

PaletteDialog::PaletteDialog(ViewContext& ctx) : CommonDialog(ctx, ctx.l10n().palette(), nullptr) {
    setObjectName(QStringLiteral("paletteDialog"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);
    // Made before the hex button, as hexText() reads the colour from it.
    palette_ = new Palette(ctx, QColor::fromRgba(kStartColor), body);
    palette_->setObjectName(QStringLiteral("palettePicker"));
    palette_->setFixedSize(250, 250);
    column->addWidget(palette_, 0, Qt::AlignHCenter);
    // The hex button shows the picked colour in that colour's own scheme; it does nothing when pressed.
    auto* scheme = new PrimaryColorBox(ctx, QRgb(kStartColor), body);
    // Built with the box's context instead of the dialog's, which is what lets it follow the
    // picked colour.
    hex_ = new CommonButton(scheme->context(), CommonButton::Kind::filled, hexText());
    hex_->setObjectName(QStringLiteral("paletteHex"));
    scheme->setChild(hex_);
    scheme->setFixedHeight(hex_->sizeHint().height());
    column->addWidget(scheme);
    // Each move on the palette updates both the button's scheme and its text, so they show the
    // same colour.
    connect(palette_, &Palette::colorChanged, this, [this, scheme](QColor c) {
        scheme->setColor(c.rgba());
        hex_->setText(hexText());
    });
    setChild(body);

    auto* cancel = new CommonButton(ctx, CommonButton::Kind::text, ctx.l10n().cancel());
    cancel->setObjectName(QStringLiteral("paletteCancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] { close(); });
    auto* ok = new CommonButton(ctx, CommonButton::Kind::text, ctx.l10n().confirm());
    ok->setObjectName(QStringLiteral("paletteConfirm"));
    connect(ok, &QAbstractButton::clicked, this, [this] { confirm(); });
    setActions({cancel, ok});
}

// Gives "#FF8000" for an orange; the RGB form leaves out the alpha.
QString PaletteDialog::hexText() const {
    return QLatin1Char('#') + palette_->color().name(QColor::HexRgb).mid(1).toUpper();
}

void PaletteDialog::confirm() {
    // Goes through an unsigned 32-bit value, so that an opaque colour becomes a positive number:
    // black is 4278190080 (0xff000000), not a negative one. This is the form the settings' list
    // stores and compares.
    close(QVariant(qint64(quint32(palette_->color().rgba()))));
}

// Empty when the dialog closes without a value, as the cancel button makes it do.
QCoro::Task<std::optional<qint64>> PaletteDialog::open(ViewContext& ctx) {
    auto shown = CommonDialog::show<qint64>(ctx, new PaletteDialog(ctx));
    const std::optional<qint64> picked = co_await std::move(shown);
    co_return picked;
}

// ---- ThemeColorSection ---------------------------------------------------------------------------------

ThemeColorSection::ThemeColorSection(ViewContext& ctx, QWidget* parent)
    : QWidget(parent), ctx_(ctx), hold_(new QTimer(this)) {
    setObjectName(QStringLiteral("themeColorSection"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Tells a layout to ask heightForWidth(): a narrower section has fewer columns, so it may need
    // more rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    scheme_ = new CommonButton(ctx, CommonButton::Kind::filled);
    scheme_->setObjectName(QStringLiteral("schemeVariantButton"));
    scheme_->setCompact(true);
    connect(scheme_, &QAbstractButton::clicked, this,
            [this] { runForView(changeSchemeVariant(), this, [] {}); });
    reset_ = new CommonIconButton(ctx, CommonIconButton::Kind::tonal, icons::glyph(kThemeResetGlyph));
    reset_->setObjectName(QStringLiteral("themeResetButton"));
    reset_->setCompact(true);
    connect(reset_, &QAbstractButton::clicked, this, [this] { runForView(reset(), this, [] {}); });
    cancel_ = new CommonButton(ctx, CommonButton::Kind::filled);
    cancel_->setObjectName(QStringLiteral("themeColorCancel"));
    cancel_->setCompact(true);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { leaveDeleteMode(); });
    header_ = new InfoHeader(ctx, Info{ctx.l10n().themeColor(), icons::glyph(kThemeColorGlyph)},
                             {scheme_, reset_, cancel_}, QMargins(0, 8, 0, 8), this);
    header_->setObjectName(QStringLiteral("themeColorHeader"));

    auto* add = new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(icons::add), this);
    add->setObjectName(QStringLiteral("themeColorAdd"));
    add->setIconPixelSize(40);
    connect(add, &QAbstractButton::clicked, this, [this] { runForView(this->add(), this, [] {}); });
    add_ = add;
    delete_ = new CommonIconButton(ctx, CommonIconButton::Kind::filled, icons::glyph(icons::delete_), this);
    delete_->setObjectName(QStringLiteral("themeColorDelete"));
    delete_->setCompact(true);
    // Placed and shown by placeTiles(), and only over a marked tile.
    delete_->hide();
    connect(delete_, &QAbstractButton::clicked, this, [this] { runForView(deleteMarked(), this, [] {}); });

    hold_->setSingleShot(true);
    hold_->setInterval(kThemeColorLongPressMs);
    // Runs when a tile has been held for the full interval; the release stops the timer before
    // that in a short click.
    connect(hold_, &QTimer::timeout, this, [this] {
        auto* tile = qobject_cast<ColorSchemeBox*>(pressed_.data());
        // The tile may have been removed by a rebuild while it was held.
        if (!tile) return;
        // Set for the tile without a colour as well, so a long press there selects nothing either,
        // although it does not start the delete mode.
        longPressed_ = true;
        const int at = int(tiles_.indexOf(tile));
        // Tile 0 stands for no colour, so tile n shows colour n - 1.
        longPressTile(at > 0 ? std::optional<qint64>(shownColors_.value(at - 1)) : std::nullopt);
    });

    // Comes after the header and the buttons are made, as the callback uses them all.
    onRetranslate(ctx, this, [this] {
        header_->setInfo(Info{ctx_.l10n().themeColor(), icons::glyph(kThemeColorGlyph)});
        cancel_->setText(ctx_.l10n().cancel());
        showActions();
    });
    bindState(ctx, themeSettingProvider, this, [this](const ThemeProps&) { rebuild(); });
}

// Applies the change to a copy of the current settings and hands that back, so fields the change
// does not touch keep their present values.
void ThemeColorSection::write(std::function<void(ThemeProps&)> change) {
    ctx_.state().notifier(themeSettingProvider).update([&change](const ThemeProps& old) {
        ThemeProps next = old;
        change(next);
        return next;
    });
}

void ThemeColorSection::rebuild() {
    const ThemeProps& t = ctx_.state().read(themeSettingProvider);
    // The tiles are touched only when the list of colours differs or none exist yet. Choosing
    // another colour or variant needs just the selection and the actions below.
    if (t.primaryColors != shownColors_ || tiles_.isEmpty()) {
        shownColors_ = t.primaryColors;
        // One tile more or fewer than the list: reuse what is there, as a scheme takes a moment to make.
        while (tiles_.size() < shownColors_.size() + 1) {
            auto* tile = new ColorSchemeBox(ctx_, std::nullopt, this);
            tile->installEventFilter(this);
            tile->show();
            ColorSchemeBox* self = tile;
            tile->setOnPressed([this, self] {
                // The position is looked up at the time of the tap, since a reused tile may show
                // another colour by then than when it was made.
                const int at = int(tiles_.indexOf(self));
                tapTile(at > 0 ? std::optional<qint64>(shownColors_.value(at - 1)) : std::nullopt);
            });
            tiles_.append(tile);
        }
        // Surplus tiles go from the end; the colours are set anew below, so it does not matter
        // which colour a deleted tile showed. Three colours leave four tiles.
        while (tiles_.size() > shownColors_.size() + 1)
            delete tiles_.takeLast();
        tiles_[0]->setObjectName(QStringLiteral("themeColorNone"));
        tiles_[0]->setColor(std::nullopt);
        for (int i = 0; i < shownColors_.size(); ++i) {
            tiles_[i + 1]->setObjectName(QStringLiteral("themeColorTile"));
            tiles_[i + 1]->setColor(themeRgb(shownColors_[i]));
        }
        // If the marked colour has left the list, by whatever way, the delete mode ends with it.
        if (marked_ && !shownColors_.contains(*marked_)) marked_.reset();
    }
    for (int i = 0; i < tiles_.size(); ++i) {
        const std::optional<qint64> value =
            i == 0 ? std::nullopt : std::optional<qint64>(shownColors_[i - 1]);
        // Both sides may be empty: with no primary colour set, the first tile is the selected one.
        tiles_[i]->setSelected(value == t.primaryColor);
    }
    showActions();
}

// Brings the buttons and the grid in line with the settings and the delete mode. Whatever changes
// the mark has to call this afterwards.
void ThemeColorSection::showActions() {
    const ThemeProps& t = ctx_.state().read(themeSettingProvider);
    const bool deleting = deleteMode();
    scheme_->setText(themeVariantText(ctx_.l10n(), t.schemeVariant));
    scheme_->setVisible(!deleting);
    reset_->setVisible(!deleting && !isDefaultThemeColors(t));
    cancel_->setVisible(deleting);
    add_->setVisible(!deleting);
    // Hidden or shown buttons change the header's size, and the add button's cell can change the
    // number of rows, so both layouts are told.
    header_->updateGeometry();
    updateGeometry();
    // Placed at once as well, because no resize event follows when the section's size stays the
    // same.
    placeTiles();
}

void ThemeColorSection::leaveDeleteMode() {
    if (!marked_) return;
    marked_.reset();
    showActions();
}

void ThemeColorSection::tapTile(std::optional<qint64> color) {
    // A tap also ends the delete mode, whichever tile is hit.
    marked_.reset();
    write([color](ThemeProps& t) { t.primaryColor = color; });
    // Repeated here for a tap on the colour already in use, where the settings do not change but
    // the buttons must still come back.
    showActions();
}

void ThemeColorSection::longPressTile(std::optional<qint64> color) {
    // The tile without a colour has nothing to delete.
    if (!color) return;
    marked_ = color;
    showActions();
}

QCoro::Task<void> ThemeColorSection::changeSchemeVariant() {
    QPointer<ThemeColorSection> self(this);
    ViewContext& ctx = ctx_;
    // The variants travel through the dialog as numbers in a QVariant and are turned back on both
    // uses below.
    const ColorSchemeVariant current = ctx.state().read(themeSettingProvider).schemeVariant;
    QList<QVariant> options;
    for (ColorSchemeVariant v : themeVariants())
        options << QVariant(int(v));
    auto asking = showOptionsDialog(
        ctx, ctx.l10n().colorSchemes(), options, QVariant(int(current)),
        [&ctx](const QVariant& v) { return themeVariantText(ctx.l10n(), ColorSchemeVariant(v.toInt())); });
    const std::optional<QVariant> chosen = co_await std::move(asking);
    // Nothing chosen, or the section closed meanwhile; write() uses members, so the guard is
    // tested before it.
    if (!self || !chosen) co_return;
    const auto variant = ColorSchemeVariant(chosen->toInt());
    write([variant](ThemeProps& t) { t.schemeVariant = variant; });
}

QCoro::Task<void> ThemeColorSection::add() {
    QPointer<ThemeColorSection> self(this);
    ViewContext& ctx = ctx_;
    auto picking = PaletteDialog::open(ctx);
    const std::optional<qint64> color = co_await std::move(picking);
    if (!color || !self) co_return;
    // Checked against the list as it is now, after the dialog. Colours have to be unique, since
    // the mark, its tile and the removal are all found by value.
    if (ctx.state().read(themeSettingProvider).primaryColors.contains(*color)) {
        if (GlobalServices* s = ctx.services())
            s->showNotifier(ctx.l10n().existsTip(ctx.l10n().colorSchemes()));
        co_return;
    }
    // The new colour goes to the end of the list; the primary colour stays what it was.
    write([color](ThemeProps& t) { t.primaryColors.append(*color); });
}

QCoro::Task<void> ThemeColorSection::deleteMarked() {
    if (!marked_) co_return;
    QPointer<ThemeColorSection> self(this);
    ViewContext& ctx = ctx_;
    // Copied before the question, as the mark may be cleared while it is open; the colour asked
    // about is the one removed.
    const qint64 marked = *marked_;
    auto asking = askToConfirm(ctx, ctx.l10n().deleteTip(ctx.l10n().colorSchemes()));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self) co_return;
    write([marked](ThemeProps& t) {
        // Removal comes first, so the fallback looks at the colours that are left. Deleting the
        // selected default colour itself therefore ends with no primary colour, while deleting
        // another selected one falls back to the default if it is still listed.
        t.primaryColors.removeOne(marked);
        if (t.primaryColor == marked)
            t.primaryColor = t.primaryColors.contains(ThemeProps::kDefaultPrimaryColor)
                                 ? std::optional<qint64>(ThemeProps::kDefaultPrimaryColor)
                                 : std::nullopt;
    });
    // Does nothing if the rebuild set off by the write has already cleared the mark.
    leaveDeleteMode();
}

QCoro::Task<void> ThemeColorSection::reset() {
    QPointer<ThemeColorSection> self(this);
    ViewContext& ctx = ctx_;
    auto asking = askToConfirm(ctx, ctx.l10n().resetTip());
    const bool confirmed = co_await std::move(asking);
    // Only a confirmed question with the section still there reaches the write, which sets all
    // three values in one change.
    if (!confirmed || !self) co_return;
    write([](ThemeProps& t) {
        t.primaryColor = ThemeProps::kDefaultPrimaryColor;
        t.schemeVariant = ColorSchemeVariant::content;
        t.primaryColors = ThemeProps::presetColors();
    });
}

// Must agree with the first terms of heightForWidth(), or the tiles would not fit the height the
// layout gives.
int ThemeColorSection::gridTop() const {
    const int w = std::max(0, width() - 2 * kThemeColorPadH);
    return header_->heightForWidth(w) + int(kThemeColorGap);
}

int ThemeColorSection::heightForWidth(int width) const {
    const qreal w = std::max(0, width - 2 * kThemeColorPadH);
    // The add button takes a cell like a tile, except in the delete mode, when it is hidden.
    const int count = int(tiles_.size()) + (deleteMode() ? 0 : 1);
    const int columns = themeColorColumns(w);
    // Rounds up. With a width of 432 the grid has 400 and 5 columns; five colours make six tiles,
    // and the add button makes 7 items, so (7 + 4) / 5 = 2 rows. The grid is then ceil(2 * 67.2 +
    // 16) = 151 high, to which the header, the gap and 8 are added.
    const int rows = (count + columns - 1) / columns;
    const qreal side = themeColorTileSide(w);
    return header_->heightForWidth(int(w)) + int(kThemeColorGap) +
           int(std::ceil(rows * side + std::max(0, rows - 1) * kThemeColorGap)) + 8;
}

QSize ThemeColorSection::sizeHint() const {
    return {400, heightForWidth(400)};
}

void ThemeColorSection::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeTiles();
}

void ThemeColorSection::placeTiles() {
    const qreal w = std::max(0, width() - 2 * kThemeColorPadH);
    header_->setGeometry(kThemeColorPadH, 0, int(w), header_->heightForWidth(int(w)));
    columns_ = themeColorColumns(w);
    const qreal side = themeColorTileSide(w);
    QList<QWidget*> items;
    for (ColorSchemeBox* t : tiles_)
        items << t;
    // Put last, so the add button follows the final colour.
    if (!deleteMode()) items << add_;
    const int top = gridTop();
    for (int i = 0; i < items.size(); ++i) {
        const int row = i / columns_, column = i % columns_;
        // Each position is worked out from the exact side and rounded on its own, so rounding does
        // not add up along a row: with a side of 67.2 the columns start at 16, 99, 182, 266 and
        // 349.
        items[i]->setGeometry(QRectF(kThemeColorPadH + column * (side + kThemeColorGap),
                                     top + row * (side + kThemeColorGap), side, side)
                                  .toRect());
    }
    // Hidden first and shown again only for a mark that is in the list, so the button does not
    // stay behind on a former tile.
    delete_->setVisible(false);
    if (marked_) {
        const int at = int(shownColors_.indexOf(*marked_));
        if (at >= 0) {
            // Read after the loop above, when the tile has its new place; the button goes 4 pixels
            // inside its upper right corner.
            const QRect tile = tiles_[at + 1]->geometry();
            const QSize s = delete_->sizeHint();
            delete_->setGeometry(tile.right() - s.width() - 4, tile.top() + 4, s.width(), s.height());
            delete_->show();
            // Tiles made after the button lie above it among the siblings, so it has to be raised
            // each time.
            delete_->raise();
        }
    }
}

bool ThemeColorSection::eventFilter(QObject* watched, QEvent* e) {
    auto* tile = qobject_cast<ColorSchemeBox*>(watched);
    if (!tile) return QWidget::eventFilter(watched, e);
    // The press is noted but not kept: the tile still gets it and shows itself pressed. Only the
    // left button starts the timer.
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        pressed_ = tile;
        longPressed_ = false;
        hold_->start();
    } else if (e->type() == QEvent::MouseButtonRelease) {
        // A release before the interval ends stops the timer and goes on to the tile, which then
        // reports an ordinary tap.
        hold_->stop();
        if (longPressed_) {
            // The long press was the gesture: no tap follows it.
            longPressed_ = false;
            // The tile does not see this release, so its pressed look is undone here.
            tile->setDown(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace qv
