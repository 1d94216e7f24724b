/*
 * Exercises the device header end to end: cleaning the model and version, keeping an install id in
 * the preferences store, and choosing which URLs receive the header. The sources are process-wide
 * state, so each test that needs them goes through DeviceHome, which installs them and clears them
 * again. A header request asks the store for the id first and then the model and version. The
 * finished value is kept until the sources are set again.
 */
#include "storage/preferences_store.h"
#include "support/test_support.h"
#include "zentorra/client/zentorra_device_id.h"

#include <QFile>
#include <QRegularExpression>

using namespace qv;

namespace {

// The device sources over a store of the test's own.
struct DeviceHome {
    qvtest::TempHome home;
    // Declared after home because its initialiser needs the path there; it is also destroyed
    // before the directory goes.
    std::unique_ptr<PreferencesStore> store = PreferencesStore::open(home.file("shared_preferences.json"));
    QList<std::optional<QString>> candidates{QString("DESKTOP-AB12")};
    std::optional<QString> version = QString("v1.4.2+31");
    // Lets a test tell a memoised value from one built afresh.
    int modelReads = 0;

    DeviceHome() {
        // The lambdas read the members when called, so a test may change candidates or version
        // after construction, up to the first header request. They hold this, so the object must
        // not be copied or moved.
        setZentorraDeviceSources({[this] { return store.get(); },
                                  [this] {
                                      ++modelReads;
                                      return candidates;
                                  },
                                  [this] { return version; }});
    }
    // Runs before the members are destroyed, so no source is left pointing at a dead store.
    ~DeviceHome() { setZentorraDeviceSources({}); }
    std::optional<QString> storedId() const { return store->getString(kZentorraInstallIdKey); }
};

} // namespace

TEST(ZentorraDeviceId, ModelAndVersionAreCleaned) {
    // Semicolons separate the parts of the header, so a model must not carry one. In the last row
    // the two spaces shrink to one, the cut at 64 leaves 63 letters and that space, and the trim
    // leaves 63 letters.
    const std::pair<QString, QString> models[] = {
        {"DESKTOP-AB12", "DESKTOP-AB12"},
        {"  Dell  Inc.   (XPS 13)+  ", "Dell Inc. (XPS 13)+"},
        {"电脑名", ""},
        {"a;b=c\"d", "abcd"},
        {QString(63, 'x') + "  y", QString(63, 'x')}, // cut at 64, then trimmed
    };
    for (const auto& [raw, cleaned] : models)
        EXPECT_EQ(sanitizeZentorraDeviceModel(raw), cleaned) << raw.toStdString();

    // A leading v, a build suffix after + and a trailing dot are dropped, and at most eight
    // numbers are kept. Text without a number gives no version at all, not an empty one.
    const std::pair<std::optional<QString>, std::optional<QString>> versions[] = {
        {QString("v1.4.2+31"), QString("1.4.2")},
        {QString(" 2.0. "), QString("2.0")},
        {QString("beta"), std::nullopt},
        {QString("1.2.3.4.5.6.7.8.9"), QString("1.2.3.4.5.6.7.8")},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [raw, cleaned] : versions)
        EXPECT_EQ(sanitizeZentorraAppVersion(raw), cleaned) << raw.value_or("none").toStdString();

    // Cleaning comes before choosing: the first candidate cleans to nothing and the second is
    // absent, so the third is taken.
    EXPECT_EQ(pickZentorraDeviceModel({QString("电脑"), std::nullopt, QString("Windows 11 Pro")}),
              "Windows 11 Pro");
    EXPECT_EQ(pickZentorraDeviceModel({QString("!!"), std::nullopt}), "");
}

TEST(ZentorraDeviceId, TheHeaderGoesToOwnSubscriptionUrlsOnlyWithAStableInstallId) {
    DeviceHome d;
    EXPECT_TRUE(zentorraDeviceHeadersNow("https://evil.example/s/x").isEmpty());
    EXPECT_TRUE(zentorraDeviceHeadersNow("http://panel.zentorra.com/s/x").isEmpty());
    EXPECT_FALSE(d.storedId()); // no id is made for a foreign URL

    const ZentorraHeaders headers = qvtest::run(zentorraDeviceHeadersFor("https://panel.zentorra.com/s/x"));
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers.first().first, "X-OB-Device");
    const QString value = QString::fromUtf8(headers.first().second);
    // The pattern uses \A and \z because $ would also match before a final newline.
    const QRegularExpression shape("\\Av1;([0-9a-f]{32});windows;DESKTOP-AB12;1\\.4\\.2\\z");
    const QRegularExpressionMatch m = shape.match(value);
    ASSERT_TRUE(m.hasMatch()) << value.toStdString();
    EXPECT_EQ(d.storedId(), m.captured(1));

    // A trusted host counts; the value is memoised for the run.
    EXPECT_EQ(zentorraDeviceHeadersNow("https://mirror.example/s/x", {"MIRROR.example"}), headers);
    EXPECT_EQ(d.modelReads, 1);
}

TEST(ZentorraDeviceId, AnInvalidStoredIdIsReplacedAndEmptyPartsStayEmpty) {
    DeviceHome d;
    // Has the right length but upper-case digits, which makes it invalid.
    d.store->setString(kZentorraInstallIdKey, "0123456789ABCDEF0123456789ABCDEF");
    d.candidates = {QString("###"), QString("")};
    d.version = std::nullopt;
    const std::optional<QString> value = qvtest::run(zentorraDeviceHeaderValue());
    ASSERT_TRUE(value);
    ASSERT_TRUE(d.storedId());
    EXPECT_TRUE(isValidZentorraInstallId(d.storedId()));
    // An empty model keeps its separator, while an absent version drops its own: the value ends
    // right after "windows;".
    EXPECT_EQ(*value, "v1;" + *d.storedId() + ";windows;");
    EXPECT_FALSE(isValidZentorraInstallId(QString("0123456789abcdef0123456789abcdef\n")));
    EXPECT_EQ(formatZentorraDeviceHeader(QString("V3.1"), QString(32, 'a'), " PC "),
              "v1;" + QString(32, 'a') + ";windows;PC;3.1");
}

TEST(ZentorraDeviceId, WithoutAStoreThereIsNoHeaderAndTheNextCallTriesAgain) {
    DeviceHome d;
    PreferencesStore* real = d.store.get();
    PreferencesStore* current = nullptr;
    // Captured by reference, so assigning current below changes what the source returns. Had the
    // failed first request been memoised, the second would stay empty.
    setZentorraDeviceSources({[&] { return current; }, [] { return QList<std::optional<QString>>{}; },
                              [] { return std::nullopt; }});
    EXPECT_TRUE(zentorraDeviceHeadersNow("https://panel.zentorra.com/s").isEmpty());
    current = real;
    EXPECT_EQ(zentorraDeviceHeadersNow("https://panel.zentorra.com/s").size(), 1);
}

// The store may be older than its file: another process of this installation can have made the id since
// it was opened. The file is read again first, so the id it holds is used, not replaced; a file that can
// no longer be read leaves the id in memory in use and untouched on disk.
TEST(ZentorraDeviceId, TheStoredFileIsReadAgainBeforeTheIdIsTaken) {
    DeviceHome d;
    const QString path = d.store->path();
    const QString theirs(32, QLatin1Char('b'));
    // Writes past the store, as another process would. The ASSERT only leaves the lambda, and the
    // file is closed on return, before the next header request.
    const auto writeRaw = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    writeRaw("{\"zentorra_install_id\":\"" + theirs.toLatin1() + "\",\"other\":1}");
    std::optional<QString> value = qvtest::run(zentorraDeviceHeaderValue());
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->startsWith("v1;" + theirs + ";")) << value->toStdString();
    EXPECT_EQ(d.store->getInt("other"), 1);

    // Setting sources drops the memoised value, which would otherwise answer without touching the
    // file. Model and version functions may be empty, so only the id part is compared below.
    setZentorraDeviceSources({[&] { return d.store.get(); }, {}, {}});
    writeRaw("not json");
    value = qvtest::run(zentorraDeviceHeaderValue());
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->startsWith("v1;" + theirs + ";"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "not json");
}
