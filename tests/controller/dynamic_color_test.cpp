/*
 * Builds colour schemes from fixed seeds and checks the roles, the caching and the two adjustments
 * made afterwards. A scheme is asked for by seed, brightness and variant, and a counter of real
 * computations tells a cached answer from a new one. Roles that a scheme leaves unset are looked
 * up through get(), while the pure black step takes a finished scheme and returns a changed one.
 */
#include "common/dynamic_color.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qv;

TEST(DynamicColor, SchemesComeFromTheLibraryAndAreCachedPerSeedBrightnessAndVariant) {
    const SchemeRoles light = buildScheme(0xFF7C5CF6, false, ColorSchemeVariant::content);
    const SchemeRoles dark = buildScheme(0xFF7C5CF6, true, ColorSchemeVariant::content);
    // The library's own values for the default seed (content variant, standard contrast).
    EXPECT_EQ(light.primary.rgba(), 0xFF603CD8u);
    EXPECT_EQ(light.onPrimary.rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(dark.primary.rgba(), 0xFFCBBEFFu);
    EXPECT_FALSE(light.dark);
    EXPECT_TRUE(dark.dark);
    for (int i = 0; i < kSchemeRoleCount; ++i) {
        // Read with raw(), because get() would fill an unset role from its base role and hide the
        // gap.
        EXPECT_TRUE(light.raw(SchemeRole(i)).isValid()) << SchemeRoles::roleName(SchemeRole(i)).toStdString();
        EXPECT_EQ(light.raw(SchemeRole(i)).alpha(), 255);
    }
    EXPECT_LT(dark.surface.lightness(), light.surface.lightness());

    // Only differences of the counter count, since the two builds above may already have raised
    // it.
    const int before = dynamicColorComputations();
    EXPECT_EQ(buildScheme(0xFF7C5CF6, false, ColorSchemeVariant::content), light);
    EXPECT_EQ(dynamicColorComputations(), before);
    // The alpha of the seed does not matter; another variant is another scheme.
    EXPECT_EQ(buildScheme(0x007C5CF6, false, ColorSchemeVariant::content), light);
    const SchemeRoles mono = buildScheme(0xFF7C5CF6, false, ColorSchemeVariant::monochrome);
    // The counter was last read before the build without alpha, so a single step here also shows
    // that that build came from the cache.
    EXPECT_EQ(dynamicColorComputations(), before + 1);
    EXPECT_EQ(mono.primary.hslSaturation(), 0);
}

TEST(DynamicColor, EveryVariantBuildsOnAnotherThreadToo) {
    for (auto v : enumValues<ColorSchemeVariant>()) {
        const SchemeRoles s = buildScheme(0xFF03A9F4, true, v);
        EXPECT_TRUE(s.surfaceContainerHigh.isValid());
    }
    SchemeRoles fromWorker;
    std::thread worker([&] { fromWorker = buildScheme(0xFF665390, false, ColorSchemeVariant::tonalSpot); });
    // join() must come before the comparison, as the worker writes fromWorker without a lock.
    worker.join();
    EXPECT_EQ(fromWorker, buildScheme(0xFF665390, false, ColorSchemeVariant::tonalSpot));
}

TEST(DynamicColor, UnsetRolesFallBackToTheirBaseRole) {
    SchemeRoles s = SchemeRoles::baseline(false);
    EXPECT_FALSE(s.surfaceContainerHigh.isValid());
    EXPECT_EQ(s.get(SchemeRole::surfaceContainerHigh), s.surface);
    EXPECT_EQ(s.get(SchemeRole::primaryContainer), s.primary);
    EXPECT_EQ(s.get(SchemeRole::onSurfaceVariant), s.onSurface);
    EXPECT_EQ(s.get(SchemeRole::tertiaryContainer), s.secondary); // via tertiary
    EXPECT_EQ(s.get(SchemeRole::shadow), QColor(0, 0, 0));
    // With primary itself cleared, get() answers with the baseline's primary instead of an invalid
    // colour.
    s.primary = QColor();
    EXPECT_EQ(s.get(SchemeRole::primary), SchemeRoles::baseline(false).primary);
}

TEST(DynamicColor, PureBlackDarkensOnlyWhenAsked) {
    const SchemeRoles dark = buildScheme(0xFF7C5CF6, true, ColorSchemeVariant::content);
    EXPECT_EQ(toPureBlack(dark, false), dark);
    const SchemeRoles black = toPureBlack(dark, true);
    EXPECT_EQ(black.surface, QColor(0, 0, 0));
    EXPECT_NEAR(black.surfaceContainer.lightnessF(),
                std::max(0.0f, dark.surfaceContainer.lightnessF() - 0.05f), 0.01);
    EXPECT_EQ(black.primary, dark.primary);

    // At the 0.05 step expected of the container above, 0.03 would end at -0.02, so the lightness
    // has to stop at 0.
    EXPECT_EQ(darken(QColor::fromHslF(0.5f, 0.5f, 0.03f)).lightnessF(), 0.0f);
}
