/*
 * Tests the store that keeps the settings in one JSON file: round trips, a change of home, damaged
 * content and failed writes. Results are checked from two sides, through a second store made on
 * the same path and by parsing the file directly, so a value that exists only in memory does not
 * pass. The tests also draw the line between a damaged entry, which reads as absent, and a damaged
 * file, which makes the whole store unavailable.
 */
#include "storage/preferences.h"

#include "models/config.h"
#include "models/record_json.h"
#include "storage/file.h"
#include "storage_test_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    QString path() const { return home.file("shared_preferences.json"); }
    // The store takes a function and not a fixed path. The text is captured by value, so the store
    // does not depend on the fixture object.
    qv::Preferences make() const {
        return qv::Preferences([p = path()] { return p; });
    }
    qv::Json stored() const { return qv::json::parse(readAll(path())); }
    qvtest::TempHome home;
};

TEST_F(PreferencesTest, SettingsKeysRoundTripThroughTheFile) {
    auto prefs = make();
    EXPECT_TRUE(prefs.isInit());
    EXPECT_EQ(prefs.getVersion(), 0);
    // No stored settings is reported as nothing and not as defaults, so a caller can recognise a
    // first start.
    EXPECT_EQ(prefs.getConfigMap(), std::nullopt);
    EXPECT_FALSE(QFile::exists(path())); // reading writes nothing

    qv::Config config;
    config.overrideDns = true;
    config.currentProfileId = 4198400;
    ASSERT_TRUE(prefs.saveConfig(config));
    prefs.setVersion();
    ASSERT_TRUE(prefs.store()->setString("zentorra_install_id", "abc"));

    // The file holds "config" as JSON text, "version" as an integer, and the service's own keys beside them.
    const qv::Json file = stored();
    ASSERT_TRUE(file.at("config").is_string());
    EXPECT_EQ(file.at("version"), 6);
    EXPECT_EQ(file.at("zentorra_install_id"), "abc");

    // A second store has no memory of the first, so what it returns was read from the file.
    auto again = make();
    EXPECT_EQ(again.getVersion(), 6);
    const auto map = again.getConfigMap();
    ASSERT_TRUE(map);
    EXPECT_EQ(qv::Config::fromJson(*map), config);

    // Clearing drops the service's keys too and leaves an empty object, not a missing file.
    EXPECT_TRUE(again.clearPreferences());
    EXPECT_EQ(stored(), qv::Json::object());
    EXPECT_EQ(make().getVersion(), 0);
}

// The process-wide store follows the home: a second home of the same process gets its own settings.
TEST_F(PreferencesTest, TheStoreFollowsItsPathToAnotherHome) {
    qvtest::TempHome other;
    QString at = path();
    // Captures the variable by reference, so assigning a new path below is enough to move the
    // store. The variable must therefore outlive the store.
    qv::Preferences prefs([&at] { return at; });
    qv::Config first;
    first.currentProfileId = 1;
    ASSERT_TRUE(prefs.saveConfig(first));
    at = other.file("shared_preferences.json");
    EXPECT_EQ(prefs.getConfigMap(), std::nullopt) << "the new home has no settings yet";
    qv::Config second;
    second.currentProfileId = 2;
    ASSERT_TRUE(prefs.saveConfig(second));
    EXPECT_EQ(qv::Config::fromJson(*prefs.getConfigMap()), second);
    const auto kept = make().getConfigMap();
    ASSERT_TRUE(kept);
    EXPECT_EQ(qv::Config::fromJson(*kept), first) << "the first home's file is left as it was";
}

TEST_F(PreferencesTest, UnreadableEntriesReadAsAbsent) {
    // The file itself is valid JSON, but each entry is wrong in its own way: broken text, an array
    // in place of an object, and a version stored as text.
    qv::safeWriteAsString(path(), R"({"config":"{not json","clash_config":"[1,2]","version":"6"})");
    auto prefs = make();
    ASSERT_TRUE(prefs.isInit());
    EXPECT_EQ(prefs.getConfigMap(), std::nullopt);
    EXPECT_EQ(prefs.getClashConfigMap(), std::nullopt);
    EXPECT_EQ(prefs.getVersion(), 0);
    // Removes just that one entry. The unreadable "config" has to survive, even though it reads as
    // absent.
    prefs.clearClashConfig();
    EXPECT_FALSE(stored().contains("clash_config"));
    EXPECT_TRUE(stored().contains("config"));
}

TEST_F(PreferencesTest, AnUnreadableFileMakesTheStoreUnavailableAndIsNeverOverwritten) {
    // An object that is never closed, two valid JSON values that are not objects, and bytes that
    // are not text.
    const QByteArray damaged[] = {R"({"config": "{\"a\":1}", "version": 6)", "[1, 2, 3]", "\"text\"",
                                  "\xff\xfe garbage"};
    for (const QByteArray& content : damaged) {
        qv::safeWriteAsBytes(path(), content);
        auto prefs = make();
        EXPECT_FALSE(prefs.isInit()) << content.toStdString();
        EXPECT_FALSE(prefs.loadError().isEmpty());
        EXPECT_EQ(prefs.store(), nullptr);
        EXPECT_EQ(prefs.getConfigMap(), std::nullopt);
        EXPECT_EQ(prefs.getVersion(), 0);
        EXPECT_FALSE(prefs.saveConfig(qv::Config{}));
        // Returns nothing to check, so only the byte comparison below shows that it wrote nothing.
        prefs.setVersion();
        EXPECT_FALSE(prefs.clearPreferences());
        EXPECT_EQ(readAll(path()), content);
    }

    // The start-up check's reset keeps the unreadable file beside the new store.
    auto prefs = make();
    // The file still holds the last content of the loop, which is why the copy is compared with
    // the last array element.
    const QString kept = prefs.setAsideUnreadableFile();
    EXPECT_TRUE(kept.startsWith(path() + ".unreadable-"));
    EXPECT_EQ(readAll(kept), damaged[std::size(damaged) - 1]);
    EXPECT_FALSE(QFile::exists(path()));
    auto fresh = make();
    EXPECT_TRUE(fresh.isInit());
    EXPECT_TRUE(fresh.saveConfig(qv::Config{}));
    EXPECT_TRUE(QFile::exists(kept));
    // A usable store has nothing to set aside.
    EXPECT_EQ(fresh.setAsideUnreadableFile(), QString());
}

TEST_F(PreferencesTest, AnEmptyFileIsAnEmptyStore) {
    // Unlike the damaged contents above, a file of zero bytes counts as usable, so it does not
    // call for a reset.
    qv::safeWriteAsBytes(path(), "");
    auto prefs = make();
    EXPECT_TRUE(prefs.isInit());
    EXPECT_EQ(prefs.getVersion(), 0);
}

TEST_F(PreferencesTest, AFailedWriteKeepsFileAndValues) {
    auto prefs = make();
    ASSERT_TRUE(prefs.store()->setInt("version", 5));
    // The store's file cannot be replaced while a directory stands in its place.
    QFile::remove(path());
    // The file has to be removed first, since a directory cannot be made under a name that is
    // taken.
    QDir().mkpath(path());
    EXPECT_FALSE(prefs.store()->setInt("version", 6));
    // The file with 5 is gone by now, so this value comes from memory: a failed write has to take
    // back the 6 it tried to store.
    EXPECT_EQ(prefs.getVersion(), 5);
}

} // namespace
