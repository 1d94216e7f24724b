/*
 * Builds the theme page as one section of controls over a single settings provider. A control's
 * write copies the current settings, changes one field and stores the result; bindings then carry
 * the stored state back into the mode cards, the slider and its label. The cards and the slider
 * therefore follow the provider, whoever changed it. The order of setup counts for the slider: its
 * range and its binding come before the handler that writes its value.
 */
#include "views/tools/theme_view.h"

#include "providers/state/config_state.h"
#include "views/tools/theme_colors.h"
#include "widgets/card_icon.h"
#include "widgets/dialog.h"
#include "widgets/icons.h"
#include "widgets/info_header.h"
#include "widgets/list_item.h"
#include "widgets/scaffold.h"
#include "widgets/setting_cards.h"
#include "widgets/settings_rows.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

// Material icon code points of the page.
namespace themeGlyph {
constexpr char16_t brightness = 0xe3a9, autoMode = 0xe1ab, lightMode = 0xe518, darkMode = 0xe51c,
                   contrast = 0xeb37, textFields = 0xe262;
}

// Changes a copy of the old settings, so the fields that the callback leaves alone keep their
// values. The inner lambda holds the callback by reference, which is valid only until this
// function returns, so the update has to run within the call.
void themeWrite(ViewContext& ctx, std::function<void(ThemeProps&)> change) {
    ctx.state().notifier(themeSettingProvider).update([&change](const ThemeProps& old) {
        ThemeProps next = old;
        change(next);
        return next;
    });
}

// The theme mode section: its header over the three mode cards.
QWidget* themeModeSection(ViewContext& ctx, QList<SettingInfoCard*>& cards) {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("themeModeSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(16);
    auto* header = new InfoHeader(ctx, Info{ctx.l10n().themeMode(), icons::glyph(themeGlyph::brightness)}, {},
                                  QMargins(0, 0, 0, 0));
    column->addWidget(header);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    column->addLayout(row);
    // The order of this table is the order of the cards, and the callbacks below address them by
    // index: 0 is system, 1 light, 2 dark. A reordered entry needs the same change in both
    // callbacks.
    const struct {
        AppThemeMode mode;
        char16_t glyph;
        const char* name;
    } modes[] = {{AppThemeMode::system, themeGlyph::autoMode, "themeModeAuto"},
                 {AppThemeMode::light, themeGlyph::lightMode, "themeModeLight"},
                 {AppThemeMode::dark, themeGlyph::darkMode, "themeModeDark"}};
    for (const auto& m : modes) {
        // Copied out of the table because the tap handler outlives this function, while the table
        // is a local array.
        const AppThemeMode mode = m.mode;
        auto* card = new SettingInfoCard(ctx, Info{}, false, [&ctx, mode] {
            themeWrite(ctx, [mode](ThemeProps& t) { t.themeMode = mode; });
        });
        card->setObjectName(QString::fromLatin1(m.name));
        row->addWidget(card, 1);
        cards << card;
    }
    // The parameter refers to the caller's list. The callbacks keep a copy of their own, so they
    // depend neither on that reference nor on later changes to the list.
    const QList<SettingInfoCard*> all = cards;
    onRetranslate(ctx, section, [&ctx, header, all] {
        const AppLocalizations& l = ctx.l10n();
        header->setInfo(Info{l.themeMode(), icons::glyph(themeGlyph::brightness)});
        all[0]->setInfo(Info{l.auto_(), icons::glyph(themeGlyph::autoMode)});
        all[1]->setInfo(Info{l.light(), icons::glyph(themeGlyph::lightMode)});
        all[2]->setInfo(Info{l.dark(), icons::glyph(themeGlyph::darkMode)});
    });
    bindState(ctx, themeSettingProvider, section, [all](const ThemeProps& t) {
        all[0]->setSelected(t.themeMode == AppThemeMode::system);
        all[1]->setSelected(t.themeMode == AppThemeMode::light);
        all[2]->setSelected(t.themeMode == AppThemeMode::dark);
    });
    return section;
}

void themeSliderLook(ViewContext& ctx, QSlider* slider) {
    const Theme& t = ctx.theme();
    // Starts from the slider's present palette, so the roles not set here keep their colours.
    QPalette pal = slider->palette();
    pal.setColor(QPalette::Highlight, t.color(SchemeRole::primary));
    pal.setColor(QPalette::Button, t.color(SchemeRole::primary));
    pal.setColor(QPalette::Base, t.color(SchemeRole::surfaceContainerHighest));
    pal.setColor(QPalette::Window, t.color(SchemeRole::surface));
    slider->setPalette(pal);
}

} // namespace

QString themeScalePercent(double scale) {
    // Rounding absorbs binary fractions: 1.15 * 100 comes out just below 115, and plain truncation
    // would show 114%.
    return QString::number(std::lround(scale * 100)) + u'%';
}

ThemeView::ThemeView(ViewContext& ctx, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("themeView"));
    using L = AppLocalizations;
    auto* page = new SettingsPage<ThemeSetting>(ctx, themeSettingProvider);

    QWidget* modes = themeModeSection(ctx, modes_);
    colors_ = new ThemeColorSection(ctx);

    pureBlack_ = page->switchRow(&L::pureBlackMode, settingsField(&ThemeProps::pureBlack));
    pureBlack_->setObjectName(QStringLiteral("pureBlackItem"));
    pureBlack_->setLeading(new CardIcon(ctx, icons::glyph(themeGlyph::contrast), 24));
    textScale_ = page->switchRow(&L::textScale, settingsField(&ThemeProps::textScale, &TextScale::enable));
    textScale_->setObjectName(QStringLiteral("textScaleItem"));
    textScale_->setLeading(new CardIcon(ctx, icons::glyph(themeGlyph::textFields), 24));

    // The slider writes the scale at every move and keeps the switch; it is greyed out while scaling is off.
    auto* scaleRow = new QWidget;
    scaleRow->setObjectName(QStringLiteral("textScaleSliderRow"));
    auto* scaleBox = new QHBoxLayout(scaleRow);
    scaleBox->setContentsMargins(16, 0, 16, 8);
    scaleBox->setSpacing(12);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("textScaleSlider"));
    // Setting the range lifts the slider from its initial 0 to 800 and emits valueChanged. The
    // writing handler is connected further down, so building the page does not overwrite the
    // stored scale with 0.8.
    slider_->setRange(kScaleMin, kScaleMax);
    percent_ = new QLabel;
    percent_->setObjectName(QStringLiteral("textScalePercent"));
    percent_->setMinimumWidth(48);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    scaleBox->addWidget(slider_, 1);
    scaleBox->addWidget(percent_);
    const auto look = [&ctx, this] {
        themeSliderLook(ctx, slider_);
        percent_->setFont(ctx.theme().font(TextStyle::labelLarge));
        QPalette pal = percent_->palette();
        pal.setColor(QPalette::WindowText, ctx.theme().color(SchemeRole::onSurfaceVariant));
        percent_->setPalette(pal);
    };
    // The signals below report only later changes, so the first styling is done by hand.
    look();
    connect(&ctx.theme(), &Theme::changed, scaleRow, look);
    connect(&ctx.theme(), &Theme::metricsChanged, scaleRow, look);
    bindState(ctx, themeSettingProvider, scaleRow, [this](const ThemeProps& t) {
        // A scale of 1.15 becomes 1150. A move to 1150 writes 1.15, which comes back here as the
        // same number, so the slider is left alone during a drag.
        const int value = int(std::lround(t.textScale.scale * 1000));
        if (slider_->value() != value) {
            // Without the blocker, setting the value would run the handler below and write the
            // state again from within its own notification. It also matters outside the range: a
            // stored 1.5 asks for 1500, the slider stops at 1400, and the stored 1.5 stays, with
            // 150% in the label.
            const QSignalBlocker quiet(slider_);
            slider_->setValue(value);
        }
        slider_->setEnabled(t.textScale.enable);
        percent_->setText(themeScalePercent(t.textScale.scale));
    });
    ViewContext* c = &ctx;
    connect(slider_, &QSlider::valueChanged, this, [c](int value) {
        // The divisor is a double, so 1250 gives 1.25; integer division would leave only 0 or 1.
        themeWrite(*c, [value](ThemeProps& t) { t.textScale.scale = value / 1000.0; });
    });

    page->addSection(std::nullopt, {modes, colors_, pureBlack_, textScale_, scaleRow});

    // In delete mode the back action only leaves it.
    QPointer<ThemeColorSection> colors(colors_);
    // False keeps the page open, true lets it close. If the colour section is already gone, there
    // is no delete mode to leave and the page may close.
    new CommonPopScope(this, [colors]() -> QCoro::Task<bool> {
        if (colors && colors->deleteMode()) {
            colors->leaveDeleteMode();
            co_return false;
        }
        co_return true;
    });

    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().theme(), {}, page, this);
    onRetranslate(ctx, scaffold, [c, scaffold] { scaffold->setTitle(c->l10n().theme()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

} // namespace qv
