/*
 * Tests how stored settings of older versions are brought to the current one, version 6. Planning
 * comes first and only decides: it returns either current settings or an upgraded map, and marks
 * the oldest format. The full run then passes that map through the old-data converter if needed
 * and hands it to a completion step, which saves the settings. The tests feed whole stored files
 * through both stages and check what is finally on disk, including after a failure.
 */
#include "storage/migration.h"

#include "models/record_json.h"
#include "storage/file.h"
#include "storage_test_files.h"
#include "support/test_support.h"

#include <QFile>
#include <stdexcept>

namespace {

// The current default is taken from the code, the former one is fixed here. Comparing against both
// tells a replaced default from one that was left alone.
const std::string kCurrentTestUrl = qv::json::toStd(qv::AppSettingProps::defaultTestUrl());
const std::string kFormerTestUrl = "https://www.google.com/generate_204";

// A store made from one of the stored-settings fixtures (a whole "shared_preferences.json").
class MigrationTest : public ::testing::Test {
protected:
    // An empty name writes nothing, so the store reads whatever file is there already, or none.
    // The returned reference is valid until the next call, which replaces the store.
    qv::Preferences& storeOf(const QString& fixture) {
        if (!fixture.isEmpty())
            qv::safeWriteAsBytes(path(), readAll(qvtest::testDataDir() + "/storage/migration/" + fixture));
        prefs = std::make_unique<qv::Preferences>([p = path()] { return p; });
        return *prefs;
    }
    qv::Migration::Plan planOf(const QString& fixture) {
        auto& store = storeOf(fixture);
        return qv::Migration(store).plan(store.getConfigMap());
    }
    QString path() const { return home.file("shared_preferences.json"); }
    // Declared before the store, so the store is destroyed first, while its directory still
    // exists.
    qvtest::TempHome home;
    std::unique_ptr<qv::Preferences> prefs;
};

TEST_F(MigrationTest, AFirstStartHasNothingToChange) {
    // With no file there are neither current settings nor a map to upgrade, so a first start is
    // recognised by both being empty.
    const auto plan = planOf({});
    EXPECT_FALSE(plan.current);
    EXPECT_FALSE(plan.configMap);
    EXPECT_FALSE(plan.oldFormat);
}

TEST_F(MigrationTest, CurrentSettingsAreReadAsTheyAre) {
    const auto plan = planOf("v6.json");
    ASSERT_TRUE(plan.current);
    EXPECT_EQ(plan.current->currentProfileId, 4198400);
    EXPECT_TRUE(plan.current->overrideDns);
    // No step of an older version touches them.
    EXPECT_EQ(plan.current->patchClashConfig.mixedPort, 7890);
    EXPECT_EQ(plan.current->appSettingProps.testUrl, QString::fromStdString(kFormerTestUrl));

    // Version 6 without settings: the defaults.
    qv::safeWriteAsString(path(), R"({"version":6})");
    // The empty name leaves the file written above in place; a new store reads it.
    const auto none = planOf({});
    ASSERT_TRUE(none.current);
    EXPECT_EQ(*none.current, qv::Config{});
}

TEST_F(MigrationTest, EachOlderVersionTakesOnlyItsSteps) {
    struct Case {
        const char* fixture;
        bool tunEnable;
        int mixedPort;
        std::string testUrl;
    };
    // The port shows where a step stops: version 3 comes out at 27890, while version 5 keeps 7890
    // because the port step is already behind it.
    const Case cases[] = {
        {"v3.json", true, 27890, kCurrentTestUrl},
        {"v4.json", false, 7891, kCurrentTestUrl}, // another port stays; the plain-HTTP default is replaced
        {"v5.json", false, 7890, kCurrentTestUrl}, // only the test URL step
        {"v7.json", false, 7890, kFormerTestUrl},  // a newer client's settings are left alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto plan = planOf(c.fixture);
        // Only version 6 is taken as current. A version 7 store also arrives as a map, although no
        // step changes it.
        EXPECT_FALSE(plan.current);
        EXPECT_FALSE(plan.oldFormat);
        ASSERT_TRUE(plan.configMap);
        const auto& patch = plan.configMap->at("patchClashConfig");
        EXPECT_EQ(patch.at("tun").at("enable"), c.tunEnable);
        EXPECT_EQ(patch.at("mixed-port"), c.mixedPort);
        EXPECT_EQ(plan.configMap->at("appSettingProps").at("testUrl"), c.testUrl);
        // Other keys are kept.
        if (std::string(c.fixture) == "v3.json") {
            EXPECT_EQ(patch.at("tun").at("stack"), "mixed");
            EXPECT_EQ(plan.configMap->at("appSettingProps").at("locale"), "ja");
        }
    }
}

TEST_F(MigrationTest, TheStepsMakeMissingObjects) {
    // Both entries have the wrong type. The text under "patchClashConfig" gives way to an object,
    // since the TUN step has a value to set there, but no port appears because there was none to
    // change. The number under "appSettingProps" stays, so the test URL step must cope with
    // something that is not an object.
    qv::Json map = {{"patchClashConfig", "not an object"}, {"appSettingProps", 3}};
    qv::Migration::upgradeSettingsMap(map, 2);
    EXPECT_EQ(map.at("patchClashConfig"), (qv::Json{{"tun", {{"enable", true}}}}));
    EXPECT_EQ(map.at("appSettingProps"), 3);
}

TEST_F(MigrationTest, TheOldestFormatTakesItsCoreOptionsFromClashConfig) {
    const auto plan = planOf("v0.json");
    // This flag decides whether the old-data converter runs later; the merged flag records that
    // "clash_config" was used.
    EXPECT_TRUE(plan.oldFormat);
    EXPECT_TRUE(plan.mergedClashConfig);
    ASSERT_TRUE(plan.configMap);
    // "clash_config" replaces what the TUN and port steps made.
    EXPECT_EQ(plan.configMap->at("patchClashConfig"),
              (qv::Json{{"mixed-port", 7893}, {"allow-lan", true}, {"log-level", "info"}}));
    // Only the core options are replaced; other parts of the stored map pass through.
    EXPECT_EQ(plan.configMap->at("proxiesStyle").at("type"), "list");
    // Deciding changes nothing stored.
    EXPECT_TRUE(prefs->getClashConfigMap());
}

TEST_F(MigrationTest, CurrentSettingsOfTheOldestFormatAreMigratedAndOthersAreDamaged) {
    // The stored version number says 6, but the content has the oldest layout. The plan goes by
    // the content and still applies the early steps, as the enabled TUN shows.
    const auto oldest = planOf("v6-oldest.json");
    EXPECT_FALSE(oldest.current);
    EXPECT_TRUE(oldest.oldFormat);
    EXPECT_EQ(oldest.configMap->at("patchClashConfig").at("tun").at("enable"), true);

    // Caught by hand, because the exact message is checked too and EXPECT_THROW would only look at
    // the type.
    try {
        planOf("v6-damaged.json");
        FAIL() << "expected the damaged-data error";
    } catch (const qv::DamagedDataError& e) {
        EXPECT_STREQ(e.what(), "Local data is damaged. A reset is required to fix this issue.");
    }
}

// The start-up's completion step, recording what it was handed: parses the map and saves the settings.
struct Completion {
    // Not owned: the store must outlive this object, and this object must outlive the task,
    // because the coroutine reaches it through the captured pointer.
    qv::Preferences* prefs;
    std::optional<qv::MigrationData> received;
    bool fail = false;

    qv::Migration::Completion step() {
        return [this](qv::MigrationData data) -> QCoro::Task<qv::Config> {
            // Recorded before the possible failure, so a test can see that the step was reached
            // even when it throws.
            received = data;
            if (fail) throw std::runtime_error("database is locked");
            // The pointer is null when nothing was stored, which is the first start.
            const qv::Config config = qv::Config::realFromJson(data.configMap ? &*data.configMap : nullptr);
            // Only the settings are saved here. The version is left to the migration, so finding 6
            // in the file afterwards proves that it wrote the number itself.
            prefs->saveConfig(config);
            co_return config;
        };
    }
};

TEST_F(MigrationTest, EveryOlderVersionEndsAtTheCurrentVersion) {
    const char* fixtures[] = {"", "v0.json", "v3.json", "v4.json", "v5.json", "v6-oldest.json", "v7.json"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        // A fixture with an empty name writes no file, so one left from an earlier round would be
        // taken for a first start's store.
        QFile::remove(path());
        auto& store = storeOf(fixture);
        Completion completion{&store};
        qv::Migration migration(store);
        int conversions = 0;
        migration.setOldDataConverter([&](qv::MigrationData data) -> QCoro::Task<qv::MigrationData> {
            ++conversions;
            // What the old-data conversion makes of the oldest format: current settings and stored lists.
            qv::Json map = qv::Config{}.toJson();
            // The port is carried over from the map handed in. The 7893 expected below can
            // therefore only arrive if "clash_config" was merged before the conversion.
            map["patchClashConfig"]["mixed-port"] = data.configMap->at("patchClashConfig").at("mixed-port");
            data.configMap = map;
            // One profile is added so that the size check below can tell whether the converter's
            // result, and not its input, reached the completion step.
            data.profiles.append(qv::Profile{});
            co_return data;
        });
        const qv::Config config =
            qvtest::run(migration.migrationIfNeeded(store.getConfigMap(), completion.step()));

        ASSERT_TRUE(completion.received);
        const bool oldest = std::string(fixture) == "v0.json" || std::string(fixture) == "v6-oldest.json";
        EXPECT_EQ(conversions, oldest ? 1 : 0);
        EXPECT_EQ(completion.received->profiles.size(), oldest ? 1 : 0);
        EXPECT_EQ(completion.received->configMap.has_value(), std::string(fixture) != "");
        const qv::Json file = qv::json::parse(readAll(path()));
        // This holds for the version 7 store as well, which ends with the lower number 6.
        EXPECT_EQ(file.at("version"), 6);
        EXPECT_FALSE(file.contains("clash_config"));
        // The settings are stored as JSON text inside the JSON file, hence the two parses.
        EXPECT_EQ(qv::Config::fromJson(qv::json::parse(file.at("config").get<std::string>())), config);
        if (std::string(fixture) == "v0.json") {
            EXPECT_EQ(config.patchClashConfig.mixedPort, 7893);  // from "clash_config"
            EXPECT_EQ(file.at("zentorra_install_id"), "0f4c2d"); // the service's keys stay
        }
        if (std::string(fixture) == "v3.json") {
            EXPECT_EQ(config.patchClashConfig.mixedPort, 27890);
            EXPECT_EQ(config.appSettingProps.testUrl, qv::AppSettingProps::defaultTestUrl());
        }
    }
}

TEST_F(MigrationTest, CurrentSettingsNeitherCompleteNorWrite) {
    auto& store = storeOf("v6.json");
    // The raw bytes are kept, because comparing parsed content would miss a file rewritten with
    // the same values.
    const QByteArray before = readAll(path());
    Completion completion{&store};
    const qv::Config config =
        qvtest::run(qv::Migration(store).migrationIfNeeded(store.getConfigMap(), completion.step()));
    EXPECT_FALSE(completion.received);
    EXPECT_EQ(config.currentProfileId, 4198400);
    EXPECT_EQ(readAll(path()), before);
}

TEST_F(MigrationTest, AFailedCompletionKeepsTheStoredVersionAndOldCoreOptions) {
    auto& store = storeOf("v0.json");
    const QByteArray before = readAll(path());
    // The last value makes the completion step throw before it saves anything.
    Completion completion{&store, {}, true};
    auto errorOf = [](QCoro::Task<qv::Config> task) -> QCoro::Task<QString> {
        try {
            co_await std::move(task);
        } catch (const std::runtime_error& e) {
            co_return QString::fromUtf8(e.what());
        }
        co_return QString();
    };
    // The error must reach the caller before the version is raised and "clash_config" is removed.
    // With the file unchanged, the next start can repeat the whole migration from the same data.
    EXPECT_EQ(
        qvtest::run(errorOf(qv::Migration(store).migrationIfNeeded(store.getConfigMap(), completion.step()))),
        "database is locked");
    EXPECT_EQ(readAll(path()), before); // "clash_config" is still there for the next start
}

} // namespace
