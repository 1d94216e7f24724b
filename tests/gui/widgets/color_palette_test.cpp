#include "models/config_parts.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/color_palette.h"
#include "widgets/motion.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QSignalSpy>
#include <QTest>

using namespace qv;

namespace {

struct PaletteFrame {
    StateContainer state;
    qvtest::ViewHarness view{{.state = &state}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
};

// A picker of 264 x 264 (a 250 box and a 7 px margin for the thumbs): centre (132, 132), ring
// from 105 to 125 off the centre, square half side (105 - 8) / sqrt 2 = 68.6.
struct PaletteFixture : PaletteFrame {
    Palette palette{ctx, QColor::fromHsvF(0.5f, 0.25f, 0.75f, 0.5f)};
    QSignalSpy changes{&palette, &Palette::colorChanged};
    PaletteFixture() {
        palette.resize(264, 264);
        palette.show();
    }
    void press(QPoint p) { QTest::mousePress(&palette, Qt::LeftButton, {}, p); }
    void move(QPoint p) {
        QMouseEvent e(QEvent::MouseMove, p, palette.mapToGlobal(p), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&palette, &e);
    }
    void release(QPoint p) { QTest::mouseRelease(&palette, Qt::LeftButton, {}, p); }
};

QColor pixel(QWidget& w, QPoint at) {
    return w.grab().toImage().pixelColor(at);
}

} // namespace

TEST(Palette, PressesOutsideTheRingAndTheSquareChangeNothing) {
    PaletteFixture f;
    EXPECT_NEAR(f.palette.hue(), 180, 0.5);
    EXPECT_NEAR(f.palette.squareHalfSide(), 97 / std::sqrt(2.0), 1e-9);
    // Between the square and the ring (under the square, inside the ring's inner edge), in a corner beyond
    // the ring, and just inside the ring's inner edge.
    for (QPoint p : {QPoint(132, 132 + 90), QPoint(2, 2), QPoint(132 + 104, 132)}) {
        f.press(p);
        f.move(p + QPoint(5, 5));
        f.release(p);
    }
    EXPECT_EQ(f.changes.count(), 0);
    EXPECT_NEAR(f.palette.saturation(), 0.25, 1e-3);
    EXPECT_NEAR(f.palette.value(), 0.75, 1e-3);
}

TEST(Palette, ASquareDragLeavingTheSquareClampsAndKeepsTheAlpha) {
    PaletteFixture f;
    f.press({132, 132});
    EXPECT_NEAR(f.palette.saturation(), 0.5, 1e-9);
    EXPECT_NEAR(f.palette.value(), 0.5, 1e-9);
    // Over the ring and out of the box: still the square's gesture, pinned to its top-right corner.
    f.move({255, 10});
    EXPECT_DOUBLE_EQ(f.palette.saturation(), 1);
    EXPECT_DOUBLE_EQ(f.palette.value(), 1);
    EXPECT_NEAR(f.palette.hue(), 180, 0.5);
    f.move({0, 263});
    EXPECT_DOUBLE_EQ(f.palette.saturation(), 0);
    EXPECT_DOUBLE_EQ(f.palette.value(), 0);
    f.release({0, 263});
    ASSERT_EQ(f.changes.count(), 3);
    const QColor last = f.changes.last().at(0).value<QColor>();
    EXPECT_EQ(last, f.palette.color());
    EXPECT_EQ(last.alpha(), 128);
    // After the release, moving without a press does nothing.
    f.move({132, 132});
    EXPECT_EQ(f.changes.count(), 3);
}

TEST(Palette, ARingDragFollowsTheAngleEvenThroughTheMiddle) {
    PaletteFixture f;
    struct Case {
        QPoint at;
        double hue;
    };
    f.press({132 + 115, 132}); // on the ring, right of the centre
    EXPECT_NEAR(f.palette.hue(), 0, 1e-9);
    // Angles run clockwise on screen; the square under the pointer does not take over.
    for (const Case& c :
         {Case{{132, 132 + 115}, 90}, Case{{127, 132}, 180}, Case{{132, 131}, 270}, Case{{133, 131}, 315}}) {
        f.move(c.at);
        EXPECT_NEAR(f.palette.hue(), c.hue, 1e-9) << c.at.x() << "," << c.at.y();
    }
    EXPECT_NEAR(f.palette.saturation(), 0.25, 1e-3);
    EXPECT_NEAR(f.palette.color().hsvHueF() * 360, 315, 0.5);
    f.release({133, 131});
}

TEST(Palette, AColourWrittenFromOutsideMovesNoThumbButGivesItsAlpha) {
    PaletteFixture f;
    f.palette.setColor(QColor(10, 200, 30, 40));
    EXPECT_NEAR(f.palette.hue(), 180, 0.5);
    f.press({132, 132});
    EXPECT_EQ(f.palette.color().alpha(), 40);
    EXPECT_NEAR(f.palette.color().hsvHueF() * 360, 180, 0.5);
    // The square shows the picked hue in its top-right corner and the thumbs are drawn where the values say.
    const QColor corner = pixel(f.palette, QPoint(132 + 60, 132 - 60));
    EXPECT_GT(corner.green(), 150);
    EXPECT_GT(corner.blue(), 150);
    EXPECT_LT(corner.red(), 90);
}

TEST(ColorSchemeBox, PreviewsTheGeneratedSchemeAndOnlyTheSelectedTileShowsTheBadge) {
    PaletteFrame f;
    const SchemeRoles seedScheme =
        buildScheme(QRgb(ThemeProps::kDefaultPrimaryColor), false, ColorSchemeVariant::content);
    ColorSchemeBox none(f.ctx, std::nullopt), red(f.ctx, qRgb(0xD0, 0x20, 0x20));
    EXPECT_EQ(none.previewTheme().color(SchemeRole::primary), seedScheme.primary);
    EXPECT_NE(red.previewTheme().color(SchemeRole::primary), seedScheme.primary);

    int pressed = 0;
    red.setOnPressed([&] { ++pressed; });
    for (ColorSchemeBox* b : {&none, &red}) {
        b->resize(120, 120);
        b->show();
    }
    QTest::mouseClick(&red, Qt::LeftButton, {}, QPoint(60, 60));
    QTest::mouseClick(&none, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(pressed, 1);

    // Left of the centre: the badge's fill while selected, the primary half of the preview otherwise.
    const QPoint badge(60 - 10, 60);
    red.setSelected(true);
    EXPECT_EQ(pixel(red, badge), red.previewTheme().color(SchemeRole::inversePrimary));
    EXPECT_EQ(pixel(none, badge), none.previewTheme().color(SchemeRole::primary));
    EXPECT_EQ(pixel(red, QPoint(60 + 20, 60 - 20)), red.previewTheme().color(SchemeRole::secondary));
    EXPECT_EQ(pixel(red, QPoint(60 + 20, 60 + 20)), red.previewTheme().color(SchemeRole::tertiary));

    // Only the colourless tile carries the eye dropper in its bottom-right corner.
    const auto marked = [](QWidget& w) {
        const QImage img = w.grab().toImage();
        const QColor background = img.pixelColor(96, 112);
        int differ = 0;
        for (int y = 96; y < 116; ++y)
            for (int x = 96; x < 116; ++x)
                if (img.pixelColor(x, y) != background) ++differ;
        return differ;
    };
    EXPECT_GT(marked(none), 10);
    EXPECT_EQ(marked(red), 0);
}

TEST(PrimaryColorBox, ItsChildPaintsFromTheGeneratedSchemeInTheOuterBrightness) {
    PaletteFrame f;
    PrimaryColorBox box(f.ctx, std::nullopt);
    const SchemeRoles light =
        buildScheme(QRgb(ThemeProps::kDefaultPrimaryColor), false, ColorSchemeVariant::content);
    EXPECT_EQ(box.context().theme().scheme(), light);
    QSignalSpy changed(&box.context().theme(), &Theme::changed);
    f.theme.apply(SchemeRoles::baseline(true), 1.2);
    EXPECT_TRUE(box.context().theme().isDark());
    EXPECT_DOUBLE_EQ(box.context().theme().textScale(), 1.2);
    EXPECT_GE(changed.count(), 1);
}
