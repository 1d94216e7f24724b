// The theme page over the real settings state: the mode cards, the colour grid with its delete mode, the
// palette dialog, the scheme variant and reset, pure black and the text scale, applied by the theme manager.

#include "gui/config/config_frame.h"
#include "l10n/locale.h"
#include "manager/theme_manager.h"
#include "views/tools/theme_colors.h"
#include "views/tools/theme_view.h"
#include "widgets/buttons.h"
#include "widgets/color_palette.h"
#include "widgets/dialog.h"
#include "widgets/list_delegates.h"
#include "widgets/setting_cards.h"

#include <QLabel>
#include <QSlider>

using namespace qv;

namespace {

// Seeds the theme settings and then builds the page. The view is created in the constructor's
// body, not in a member initialiser, because its first build must already see the seeded colours
// and mode. Without a seed the settings are written back as they were.
struct ThemeViewFrame : ConfigFrame {
    ThemeView* view = nullptr;
    explicit ThemeViewFrame(std::function<void(ThemeProps&)> seed = {}) {
        state().notifier(themeSettingProvider).update([&](ThemeProps t) {
            if (seed) seed(t);
            return t;
        });
        view = show(new ThemeView(ctx));
    }
    const ThemeProps& props() { return state().read(themeSettingProvider); }
    ThemeColorSection* colors() { return view->colors(); }
    // The tile showing color (none: the colourless one).
    ColorSchemeBox* tile(std::optional<qint64> color) {
        // The colourless tile comes first, so a colour's tile sits one place after its index in
        // the stored list: index 2 is tile 3. A colour the list lacks gives null, as does an index
        // past the last tile.
        const QList<ColorSchemeBox*> tiles = colors()->tiles();
        if (!color) return tiles.first();
        const qsizetype at = props().primaryColors.indexOf(*color);
        return at < 0 ? nullptr : tiles.value(at + 1);
    }
    // Null when no tile is selected.
    ColorSchemeBox* selectedTile() {
        for (ColorSchemeBox* t : colors()->tiles())
            if (t->isSelected()) return t;
        return nullptr;
    }
};

constexpr qint64 kThemeTestRed = 0xFFE53935;

} // namespace

TEST(ThemeColors, TheGridHasAtLeastThreeColumnsAndATileSideThatFillsTheWidth) {
    // The widths sit on either side of each step. They fit one column per started 96 pixels with a
    // minimum of three: 288 is exactly three, 289 starts a fourth, and 1000 / 96 is about 10.4,
    // which gives 11.
    const struct {
        qreal width;
        int columns;
    } cases[] = {{0, 3}, {120, 3}, {192, 3}, {288, 3}, {289, 4}, {384, 4}, {385, 5}, {1000, 11}};
    for (const auto& c : cases)
        EXPECT_EQ(themeColorColumns(c.width), c.columns) << c.width;
    // The tiles share what the gaps of 16 leave over. Three columns have two gaps, so 192 gives
    // 160 / 3, about 53.3; a width of 400 has five columns and four gaps, so 336 / 5 = 67.2.
    EXPECT_DOUBLE_EQ(themeColorTileSide(192), (192 - 32) / 3.0);
    EXPECT_DOUBLE_EQ(themeColorTileSide(400), (400 - 64) / 5.0);

    ConfigFrame f;
    ThemeColorSection section(f.ctx);
    section.resize(192 + 32, 600); // the section's width less its padding is the grid's
    section.show();
    // The geometry read below exists only once the pending layout events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(section.columns(), 3);
    const QRect first = section.tiles()[0]->geometry();
    EXPECT_EQ(first.width(), first.height());
    // Widget geometry is in whole pixels, so a side of 53.3 can only be met to within one.
    EXPECT_NEAR(first.width(), (192 - 32) / 3.0, 1);
    EXPECT_EQ(section.tiles()[3]->geometry().left(), first.left()) << "the fourth tile wraps";
    // In three columns the eighth tile lies in the third row, so the height reported for this
    // width has to cover three rows.
    EXPECT_GE(section.heightForWidth(224), section.tiles()[7]->geometry().bottom()) << "eight tiles and add";
}

TEST(ThemeView, TheModeCardsPureBlackAndTextScaleEachWriteOnlyTheirField) {
    ThemeViewFrame f([](ThemeProps& t) { t.primaryColors = {}; }); // each tile's scheme costs; none needed
    const QList<SettingInfoCard*> modes = f.view->modeCards();
    ASSERT_EQ(modes.size(), 3);
    EXPECT_TRUE(modes[2]->isSelected()) << "dark by default";
    // One copy follows the settings through the whole test. Each step changes a single field in it
    // and compares everything, so a control that also writes another field is caught.
    ThemeProps expected = f.props();
    ConfigFrame::click(modes[1]);
    expected.themeMode = AppThemeMode::light;
    EXPECT_EQ(f.props(), expected);
    EXPECT_TRUE(modes[1]->isSelected());
    EXPECT_FALSE(modes[2]->isSelected());

    f.view->pureBlackRow()->tap();
    expected.pureBlack = true;
    EXPECT_EQ(f.props(), expected);

    QSlider* slider = f.view->scaleSlider();
    EXPECT_FALSE(slider->isEnabled()) << "greyed out while scaling is off";
    EXPECT_EQ(f.view->scaleLabel()->text(), "100%");
    f.view->textScaleRow()->tap();
    expected.textScale.enable = true;
    EXPECT_EQ(f.props(), expected) << "the switch keeps the scale";
    EXPECT_TRUE(slider->isEnabled());
    // The slider counts in thousandths: 1234 is stored as 1.234 and shown as 123%.
    for (const auto& [value, text] : {std::pair{800, "80%"}, {1400, "140%"}, {1234, "123%"}}) {
        slider->setValue(value);
        expected.textScale.scale = value / 1000.0;
        EXPECT_EQ(f.props(), expected) << "the slider keeps the switch";
        EXPECT_EQ(f.view->scaleLabel()->text(), QString::fromLatin1(text));
    }
    EXPECT_EQ(themeScalePercent(1.0), "100%");
    // The percentage is rounded, not cut off: 100.6 becomes 101.
    EXPECT_EQ(themeScalePercent(1.006), "101%");
}

TEST(ThemeView, TheResetButtonShowsOnlyOffTheDefaultAndResetsOnlyTheColours) {
    // Starts from the complete default theme, since the reset button's visibility depends on the
    // difference from it.
    ThemeViewFrame f([](ThemeProps& t) { t = ThemeProps::defaultTheme(); });
    ThemeColorSection* colors = f.colors();
    // Asks for visibility relative to the section, which does not depend on whether the window
    // around it is on screen.
    EXPECT_FALSE(colors->resetButton()->isVisibleTo(colors));
    AppLocalizations::load(Locale(QStringLiteral("en"))); // the texts under keys built at run time
    // The page was built before the locale was loaded and has to be told to fetch its texts again.
    f.ctx.notifyLocaleChanged();
    EXPECT_EQ(colors->schemeButton()->text(), "Content");
    EXPECT_EQ(f.selectedTile(), f.tile(ThemeProps::kDefaultPrimaryColor));

    colors->tapTile(0xFF795548);
    EXPECT_EQ(f.props().primaryColor, std::optional<qint64>(0xFF795548));
    EXPECT_TRUE(colors->resetButton()->isVisibleTo(colors));
    // The colour goes back to its default here while the variant leaves its own, so the button
    // that stays visible can be put down to the variant alone. Mode, pure black and text scale are
    // moved too, to show later that the reset spares them.
    f.state().notifier(themeSettingProvider).update([](ThemeProps t) {
        t.primaryColor = ThemeProps::kDefaultPrimaryColor;
        t.schemeVariant = ColorSchemeVariant::rainbow;
        t.themeMode = AppThemeMode::light;
        t.pureBlack = true;
        t.textScale = {true, 1.2};
        return t;
    });
    EXPECT_EQ(colors->schemeButton()->text(), "Rainbow");
    EXPECT_TRUE(colors->resetButton()->isVisibleTo(colors)) << "a scheme variant off the default";

    // Only one refusal is queued. The first reset uses it up, and the second is accepted, which
    // makes two dialogs in all.
    f.host.answers = {false};
    qvtest::run(colors->reset());
    EXPECT_EQ(f.props().schemeVariant, ColorSchemeVariant::rainbow) << "declined";
    qvtest::run(colors->reset());
    // The expected result is the default theme with the three settings outside the colours carried
    // over.
    ThemeProps expected = ThemeProps::defaultTheme();
    expected.themeMode = AppThemeMode::light;
    expected.pureBlack = true;
    expected.textScale = {true, 1.2};
    EXPECT_EQ(f.props(), expected);
    EXPECT_EQ(f.host.dialogs.size(), 2);
    EXPECT_FALSE(colors->resetButton()->isVisibleTo(colors));
}

TEST(ThemeView, DeletingTheSelectedColourFallsBackToTheDefaultOnlyWhileTheListHoldsIt) {
    ThemeViewFrame f([](ThemeProps& t) {
        // The selected red is last and the default colour is in the list, so deleting red has a
        // colour to fall back to.
        t.primaryColors = {0xFF795548, ThemeProps::kDefaultPrimaryColor, kThemeTestRed};
        t.primaryColor = kThemeTestRed;
    });
    ThemeColorSection* colors = f.colors();
    colors->longPressTile(std::nullopt);
    EXPECT_FALSE(colors->deleteMode()) << "the colourless tile cannot be deleted";
    colors->longPressTile(kThemeTestRed);
    ASSERT_TRUE(colors->deleteMode());
    // Delete mode swaps the controls: the scheme button and the add tile make way for cancel and
    // delete.
    EXPECT_FALSE(colors->schemeButton()->isVisibleTo(colors));
    EXPECT_FALSE(colors->addTile()->isVisibleTo(colors));
    EXPECT_TRUE(colors->cancelButton()->isVisibleTo(colors));
    EXPECT_TRUE(colors->deleteButton()->isVisibleTo(colors));

    // One refusal is queued for the first attempt; the later deletions in this test are accepted.
    f.host.answers = {false};
    qvtest::run(colors->deleteMarked());
    EXPECT_TRUE(colors->deleteMode()) << "declined: delete mode stays";
    qvtest::run(colors->deleteMarked());
    EXPECT_EQ(f.props().primaryColors, (QList<qint64>{0xFF795548, ThemeProps::kDefaultPrimaryColor}));
    EXPECT_EQ(f.props().primaryColor, std::optional<qint64>(ThemeProps::kDefaultPrimaryColor));
    EXPECT_FALSE(colors->deleteMode());

    // Without the default colour in the list the selection empties and the colourless tile is selected.
    colors->tapTile(0xFF795548);
    // Brown is selected at this point, so deleting the default colour leaves the selection alone.
    // It only takes away the fallback, which the next deletion then finds missing.
    colors->longPressTile(ThemeProps::kDefaultPrimaryColor);
    qvtest::run(colors->deleteMarked());
    colors->longPressTile(0xFF795548);
    qvtest::run(colors->deleteMarked());
    EXPECT_TRUE(f.props().primaryColors.isEmpty());
    EXPECT_EQ(f.props().primaryColor, std::nullopt);
    EXPECT_EQ(f.selectedTile(), f.tile(std::nullopt));
    // The colourless tile does not come from the list and remains when the list is empty.
    EXPECT_EQ(colors->tiles().size(), 1);
}

TEST(ThemeView, ALongPressEntersDeleteModeWhichATapAndTheBackActionLeave) {
    ThemeViewFrame f([](ThemeProps& t) { t.primaryColors = {0xFF795548, 0xFF03A9F4}; });
    ThemeColorSection* colors = f.colors();
    ColorSchemeBox* brown = f.tile(0xFF795548);
    // Taken by value, because props() hands out a reference to the current settings.
    const std::optional<qint64> before = f.props().primaryColor;
    // Press and release are sent apart, with the wait between them, so that the button is held
    // until the long press fires.
    QTest::mousePress(brown, Qt::LeftButton, {}, brown->rect().center());
    ASSERT_TRUE(qvtest::waitUntil([&] { return colors->deleteMode(); }, 2000));
    // The release after a long press must not be taken for a tap, which would select brown.
    QTest::mouseRelease(brown, Qt::LeftButton, {}, brown->rect().center());
    EXPECT_EQ(f.props().primaryColor, before) << "the long press is no tap";
    EXPECT_EQ(colors->marked(), std::optional<qint64>(0xFF795548));

    // Pushed over another page, as the hub opens it: the back request only leaves delete mode.
    Navigator* nav = Navigator::of(f.view);
    // A second page of its own is pushed; the first stays below it and is still in delete mode.
    auto* pushed = new ThemeView(f.ctx);
    auto pushing = nav->push(pushed);
    ASSERT_TRUE(qvtest::waitUntil([&] { return pushed->isVisible(); }));
    pushed->colors()->longPressTile(0xFF795548);
    // True means the request was used up, here by leaving delete mode instead of leaving the page.
    EXPECT_TRUE(nav->back());
    EXPECT_TRUE(qvtest::waitUntil([&] { return !pushed->colors()->deleteMode(); }));
    // Lets a wrongly queued pop take effect before the depth is read: 2 is the first page and the
    // pushed one.
    QCoreApplication::processEvents();
    EXPECT_EQ(nav->depth(), 2);
    // With delete mode gone, the same request now removes the page.
    EXPECT_TRUE(nav->back());
    EXPECT_TRUE(qvtest::waitUntil([&] { return nav->depth() == 1; }));

    colors->longPressTile(0xFF795548);
    // In delete mode a tap on another tile does two things at once: it ends the mode and selects
    // that colour.
    ConfigFrame::click(f.tile(0xFF03A9F4));
    EXPECT_FALSE(colors->deleteMode());
    EXPECT_EQ(f.props().primaryColor, std::optional<qint64>(0xFF03A9F4));
    ConfigFrame::click(f.tile(std::nullopt));
    EXPECT_EQ(f.props().primaryColor, std::nullopt) << "the colourless tile writes no colour";
}

TEST(ThemeView, ThePaletteStartsOpaqueAndAddsOnlyColoursTheListLacks) {
    ThemeViewFrame f([](ThemeProps& t) { t.primaryColors = {ThemeProps::kDefaultPrimaryColor}; });
    ThemeColorSection* colors = f.colors();
    // Opens the palette, lets answer drive it and finishes the operation once the dialog has gone.
    // add() is started first and run last, because its result depends on what the dialog is told.
    const auto addThrough = [&](std::function<void(PaletteDialog*)> answer) {
        auto adding = colors->add();
        PaletteDialog* dialog = f.layer<PaletteDialog>();
        EXPECT_TRUE(dialog);
        if (dialog) answer(dialog);
        f.closed();
        qvtest::run(std::move(adding));
    };
    QList<qint64> expected = f.props().primaryColors;

    addThrough([&](PaletteDialog* d) {
        EXPECT_EQ(d->palette()->color().alpha(), 255);
        EXPECT_EQ(d->hexText(), "#000000");
        d->confirm();
    });
    // Colours are stored with the alpha in the top byte, so opaque black is 0xFF000000 and not 0.
    expected << 0xFF000000;
    EXPECT_EQ(f.props().primaryColors, expected) << "confirming at once adds opaque black";

    addThrough([&](PaletteDialog* d) {
        // A pick in the square keeps the opaque alpha.
        Palette* p = d->palette();
        const qreal h = p->squareHalfSide();
        // Four fifths of the way right and up from the centre, which is well inside the square and
        // clear of its edges.
        QTest::mouseClick(p, Qt::LeftButton, {}, (p->center() + QPointF(h * 0.8, -h * 0.8)).toPoint());
        EXPECT_EQ(p->color().alpha(), 255);
        // QColor::name() gives a lower-case #rrggbb, so the sign is taken off before the rest is
        // raised.
        EXPECT_EQ(d->hexText(), QLatin1Char('#') + p->color().name().mid(1).toUpper());
        d->confirm();
    });
    ASSERT_EQ(f.props().primaryColors.size(), expected.size() + 1);
    EXPECT_EQ(quint32(f.props().primaryColors.last()) >> 24, 0xFFu);
    // The picked colour depends on the pixel hit, so the list is taken over as stored and not
    // compared with a fixed value.
    expected = f.props().primaryColors;

    addThrough([](PaletteDialog* d) { d->confirm(); }); // black again
    EXPECT_EQ(f.props().primaryColors, expected) << "a colour the list holds is not appended";
    EXPECT_TRUE(f.host.notices.contains(f.ctx.l10n().existsTip(f.ctx.l10n().colorSchemes())));
    // Closing without confirming counts as no answer and adds nothing.
    addThrough([](PaletteDialog* d) { d->close(); });
    EXPECT_EQ(f.props().primaryColors, expected);
    EXPECT_EQ(f.props().primaryColor, std::optional<qint64>(ThemeProps::kDefaultPrimaryColor))
        << "adding never selects";
}

TEST(ThemeView, TheThemeManagerAppliesTheTextScaleAndModeToTheOpenWindow) {
    ThemeViewFrame f([](ThemeProps& t) {
        t.themeMode = AppThemeMode::light;
        t.primaryColors = {};
    });
    f.render.setActive(false); // no cross-fade: the manager applies each change at once
    // Created after the settings are seeded, so it has light mode to apply from the start. Being
    // declared after the frame, it is also destroyed before the window it refers to.
    ThemeManager manager(f.ctx, &f.window);
    EXPECT_FALSE(f.theme.isDark());
    f.view->textScaleRow()->tap();
    f.view->scaleSlider()->setValue(1300);
    // The expected scale is computed with the default factor instead of written as 1.3, since the
    // setting and the factor in effect need not be equal.
    EXPECT_DOUBLE_EQ(f.theme.textScale(), effectiveTextScale({true, 1.3}, defaultTextScaleFactor()));
    ConfigFrame::click(f.view->modeCards()[2]);
    EXPECT_EQ(f.props().themeMode, AppThemeMode::dark);
    // The setting alone would not prove it; this reads the theme that the manager changed.
    EXPECT_TRUE(f.theme.isDark());
}
