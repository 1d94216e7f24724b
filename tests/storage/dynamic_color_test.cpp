/*
 * Tests colour schemes built from a seed colour: their values, the cache in memory, the fallback
 * of unset roles, the pure black variant and the cache file. A cached scheme is told from a
 * computed one by how far dynamicColorComputations() moves around a call, so the counter has to be
 * read just before the call in question. The fixture in the second half points the cache at a
 * temporary file and imitates a new run by forgetting the schemes in memory, after which a scheme
 * can only come from the file or from a computation.
 */
#include "color/dynamic_color.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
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
    // Walks the role numbers from 0 to kSchemeRoleCount - 1. It uses raw() because get() would
    // hide an unset role behind its fallback.
    for (int i = 0; i < kSchemeRoleCount; ++i) {
        EXPECT_TRUE(light.raw(SchemeRole(i)).isValid()) << SchemeRoles::roleName(SchemeRole(i)).toStdString();
        EXPECT_EQ(light.raw(SchemeRole(i)).alpha(), 255);
    }
    EXPECT_LT(dark.surface.lightness(), light.surface.lightness());

    // Both schemes above are built by now, so the repeated request must leave the counter where it
    // is.
    const int before = dynamicColorComputations();
    EXPECT_EQ(buildScheme(0xFF7C5CF6, false, ColorSchemeVariant::content), light);
    EXPECT_EQ(dynamicColorComputations(), before);
    // The alpha of the seed does not matter; another variant is another scheme.
    EXPECT_EQ(buildScheme(0x007C5CF6, false, ColorSchemeVariant::content), light);
    // The exact step of one below holds only while nothing earlier in the process has built and
    // cached this seed, brightness and variant.
    const SchemeRoles mono = buildScheme(0xFF7C5CF6, false, ColorSchemeVariant::monochrome);
    EXPECT_EQ(dynamicColorComputations(), before + 1);
    // Zero saturation means a pure grey, although the seed itself is a strong violet.
    EXPECT_EQ(mono.primary.hslSaturation(), 0);
}

TEST(DynamicColor, EveryVariantBuildsOnAnotherThreadToo) {
    for (auto v : enumValues<ColorSchemeVariant>()) {
        const SchemeRoles s = buildScheme(0xFF03A9F4, true, v);
        EXPECT_TRUE(s.surfaceContainerHigh.isValid());
    }
    // Declared outside the worker, which fills it by reference. The join has to come before the
    // comparison, or both threads could touch it at once.
    SchemeRoles fromWorker;
    std::thread worker([&] { fromWorker = buildScheme(0xFF665390, false, ColorSchemeVariant::tonalSpot); });
    worker.join();
    EXPECT_EQ(fromWorker, buildScheme(0xFF665390, false, ColorSchemeVariant::tonalSpot));
}

TEST(DynamicColor, UnsetRolesFallBackToTheirBaseRole) {
    SchemeRoles s = SchemeRoles::baseline(false);
    // The plain field stays invalid while get() resolves it, so code that reads fields directly
    // has to expect unset colours.
    EXPECT_FALSE(s.surfaceContainerHigh.isValid());
    EXPECT_EQ(s.get(SchemeRole::surfaceContainerHigh), s.surface);
    EXPECT_EQ(s.get(SchemeRole::primaryContainer), s.primary);
    EXPECT_EQ(s.get(SchemeRole::onSurfaceVariant), s.onSurface);
    EXPECT_EQ(s.get(SchemeRole::tertiaryContainer), s.secondary); // via tertiary
    EXPECT_EQ(s.get(SchemeRole::shadow), QColor(0, 0, 0));
    // An invalid QColor marks a role as unset. Primary has no other role to lean on here, so its
    // value comes from the baseline scheme.
    s.primary = QColor();
    EXPECT_EQ(s.get(SchemeRole::primary), SchemeRoles::baseline(false).primary);
}

TEST(DynamicColor, PureBlackDarkensOnlyWhenAsked) {
    const SchemeRoles dark = buildScheme(0xFF7C5CF6, true, ColorSchemeVariant::content);
    // With the flag off the scheme comes back equal in each role, so callers can pass the setting
    // straight through.
    EXPECT_EQ(toPureBlack(dark, false), dark);
    const SchemeRoles black = toPureBlack(dark, true);
    EXPECT_EQ(black.surface, QColor(0, 0, 0));
    // The containers are not made black but lose 0.05 of lightness, with 0 as the floor: 0.12
    // would become 0.07. The tolerance of 0.01 absorbs rounding in the colour conversions.
    EXPECT_NEAR(black.surfaceContainer.lightnessF(),
                std::max(0.0f, dark.surfaceContainer.lightnessF() - 0.05f), 0.01);
    EXPECT_EQ(black.primary, dark.primary);

    // A start at 0.03 reaches the lower bound: the result is exactly 0 and not a negative
    // lightness.
    EXPECT_EQ(darken(QColor::fromHslF(0.5f, 0.5f, 0.03f)).lightnessF(), 0.0f);
}

// The schemes of earlier runs come from the cache file without the script engine; a file that cannot be
// trusted is ignored, its scheme computed again and the file written anew.
class DynamicColorFile : public ::testing::Test {
protected:
    // The path is set only once the directory is known to exist. A failed ASSERT in SetUp keeps
    // the test body from running.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        setSchemeCacheFile(path());
    }
    // The cache file setting and the schemes in memory outlive a test, so both are reset here,
    // while dir_ still exists. Later tests would otherwise start with the schemes of this one.
    void TearDown() override {
        setSchemeCacheFile({});
        forgetColorSchemes();
    }
    QString path() const { return dir_.filePath(QStringLiteral("schemes.json")); }
    // Parsing with exceptions turned off gives a discarded value for malformed text, which then
    // fails the caller's comparison. An ASSERT is not possible in a method that returns a value.
    nlohmann::json read() const {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
    }
    // Truncating matters when the new bytes are fewer than the old ones. The file is flushed and
    // closed when f goes out of scope, so a following read sees all of it.
    void write(const QByteArray& bytes) const {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A new run's scheme: how many computations it took.
    int computedInNewRun(QRgb seed, bool dark, ColorSchemeVariant variant, SchemeRoles* out = nullptr) const {
        // Only the memory is emptied; the file stays. A difference of 0 therefore means the scheme
        // was read from the file, and 1 means it was computed.
        forgetColorSchemes();
        const int before = dynamicColorComputations();
        const SchemeRoles s = buildScheme(seed, dark, variant);
        if (out) *out = s;
        return dynamicColorComputations() - before;
    }
    QTemporaryDir dir_;
};

TEST_F(DynamicColorFile, ANewRunReadsItsSchemesFromTheFile) {
    SchemeRoles first;
    EXPECT_EQ(computedInNewRun(0xFF795548, true, ColorSchemeVariant::vibrant, &first), 1);
    const nlohmann::json doc = read();
    // ASSERT, because the lines below index the first entry.
    ASSERT_EQ(doc["schemes"].size(), 1u);
    EXPECT_EQ(doc["schemes"][0]["seed"], 0xFF795548u);
    EXPECT_EQ(doc["schemes"][0]["dark"], true);
    EXPECT_EQ(doc["schemes"][0]["variant"], "SchemeVibrant");
    EXPECT_EQ(doc["schemes"][0]["roles"].size(), size_t(kSchemeRoleCount));

    SchemeRoles again;
    EXPECT_EQ(computedInNewRun(0xFF795548, true, ColorSchemeVariant::vibrant, &again), 0);
    EXPECT_EQ(again, first);
    // Another brightness or variant is not in the file; once computed, both are.
    EXPECT_EQ(computedInNewRun(0xFF795548, false, ColorSchemeVariant::vibrant), 1);
    // The light scheme was added by a run that began with an empty memory. That the dark one still
    // needs no computation shows that writing an entry keeps those already in the file.
    EXPECT_EQ(computedInNewRun(0xFF795548, true, ColorSchemeVariant::vibrant), 0);
    EXPECT_EQ(computedInNewRun(0xFF795548, false, ColorSchemeVariant::vibrant), 0);
    EXPECT_EQ(read()["schemes"].size(), 2u);
}

TEST_F(DynamicColorFile, AFileThatCannotBeTrustedIsComputedAgainAndWrittenAnew) {
    SchemeRoles expected;
    ASSERT_EQ(computedInNewRun(0xFFABD397, false, ColorSchemeVariant::tonalSpot, &expected), 1);
    const nlohmann::json good = read();
    // Each change is applied to a fresh copy of the good document, so a case differs from a valid
    // file in just that one place.
    const auto changed = [&good](const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json doc = good;
        change(doc);
        return QByteArray::fromStdString(doc.dump());
    };
    // The roles are stored as an array by position, so erasing entry 0 also shifts each later role
    // by one place. Such a file has to be rejected as a whole and not read with the colours moved.
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"not JSON", QByteArrayLiteral("{\"version\": \"")},
        {"a cut file", QByteArray::fromStdString(good.dump()).left(200)},
        {"another version", changed([](nlohmann::json& d) { d["version"] = "older/1/46"; })},
        {"a version not a text", changed([](nlohmann::json& d) { d["version"] = 1; })},
        {"not an object", QByteArrayLiteral("[1, 2]")},
        {"a role missing", changed([](nlohmann::json& d) { d["schemes"][0]["roles"].erase(0); })},
        {"a role not a colour", changed([](nlohmann::json& d) { d["schemes"][0]["roles"][3] = -1; })},
        {"another contrast", changed([](nlohmann::json& d) { d["schemes"][0]["contrast"] = 0.5; })},
        {"an unknown variant", changed([](nlohmann::json& d) { d["schemes"][0]["variant"] = "SchemeX"; })},
    };
    // Each round needs this order: damage the file, build once (1 computation), compare the
    // rewritten file with the good one, then build again (0 computations). The last step proves
    // that the rewritten file is accepted and not merely present.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.file);
        SchemeRoles s;
        EXPECT_EQ(computedInNewRun(0xFFABD397, false, ColorSchemeVariant::tonalSpot, &s), 1);
        EXPECT_EQ(s, expected);
        EXPECT_EQ(read(), good);
        EXPECT_EQ(computedInNewRun(0xFFABD397, false, ColorSchemeVariant::tonalSpot), 0);
    }
}
