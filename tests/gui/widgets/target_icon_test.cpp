#include "app_element_host.h"
#include "corelink/file_cache.h"
#include "database/daos.h"
#include "database/database.h"
#include "support/test_support.h"
#include "support/view_harness.h"
#include "widgets/motion.h"
#include "widgets/target_icon.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QSignalSpy>
#include <QTest>

using namespace qv;

namespace {

QByteArray pngBytes(QSize size, QImage::Format format = QImage::Format_ARGB32) {
    QImage img(size, format);
    img.fill(Qt::red);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

const QByteArray kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="red"/></svg>)";

// A loopback server of icons, counting the requests per path; a private database and image cache.
struct TargetIconFrame {
    StateContainer state;
    // The application's element host: the icon history in the database.
    qvtest::ViewHarness view{{.state = &state, .kind = qvtest::ElementsKind::app}};
    qv::Theme& theme = view.theme;
    qv::ViewContext& ctx = view.ctx;
    qvtest::TempHome home;
    QHttpServer server;
    QMap<QString, int> hits;
    QString base;
    std::unique_ptr<FileCache> cache;
    std::unique_ptr<db::Database> previousDb;

    TargetIconFrame() {
        auto serve = [this](const char* path, QByteArray type, QByteArray body) {
            server.route(QString::fromLatin1(path), [this, path, type, body] {
                ++hits[QString::fromLatin1(path)];
                return QHttpServerResponse(type, body);
            });
        };
        serve("/icon.png", "image/png", pngBytes({8, 8}));
        serve("/icon.svg", "image/svg+xml", kSvg);
        serve("/broken.svg", "image/svg+xml", "<svg this is not");
        serve("/huge.png", "image/png", pngBytes({5000, 5000}, QImage::Format_Mono));
        serve("/big.png", "image/png", QByteArray(2 * 1024 * 1024, 'x'));
        server.route("/missing.png", [this] {
            ++hits[QStringLiteral("/missing.png")];
            return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
        });
        const quint16 port = server.listen(QHostAddress::LocalHost);
        base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        previousDb =
            db::replaceDatabase(std::make_unique<db::Database>(home.file(QStringLiteral("db.sqlite"))));
        restart();
    }
    ~TargetIconFrame() {
        FileCache::setDefaultInstance(nullptr);
        db::replaceDatabase(std::move(previousDb));
    }
    // A new cache over the same directory, as after a restart of the client.
    void restart(qint64 validityMs = 7LL * 24 * 3600 * 1000) {
        FileCache::Options o;
        o.validityMs = validityMs;
        cache = std::make_unique<FileCache>(home.file(QStringLiteral("cache")), o);
        FileCache::setDefaultInstance(cache.get());
    }
    QStringList records() {
        QStringList urls;
        for (const auto& r : qvtest::run(db::database().iconRecordsDao().query(QString())))
            urls << r.url;
        return urls;
    }
    // Collects what one stream of url delivers until it closes.
    QList<CachedFile> stream(const QString& url, int* firsts) {
        QList<CachedFile> files;
        bool closed = false;
        FileStream* s = cache->getFileStreamV2(url, [firsts] { ++*firsts; });
        QObject::connect(s, &FileStream::file, [&](const CachedFile& f) { files << f; });
        QObject::connect(s, &FileStream::closed, [&] { closed = true; });
        s->start();
        EXPECT_TRUE(qvtest::waitUntil([&] { return closed; }));
        delete s;
        return files;
    }
};

} // namespace

TEST(TargetIcon, TheSameUrlAfterARestartComesFromTheCacheAndIsRecordedOnce) {
    TargetIconFrame f;
    const QString url = f.base + QStringLiteral("/icon.png");
    {
        CommonTargetIcon icon(f.ctx, url, 24);
        icon.resize(32, 32);
        EXPECT_FALSE(icon.image()->hasImage()); // the placeholder while it loads
        ASSERT_TRUE(qvtest::waitUntil([&] { return icon.image()->hasImage(); }));
        EXPECT_FALSE(icon.image()->isVector());
    }
    ASSERT_TRUE(qvtest::waitUntil([&] { return f.records().size() == 1; }));
    f.restart();
    CommonTargetIcon again(f.ctx, url, 24);
    EXPECT_TRUE(again.image()->hasImage()); // the cached copy, at once
    EXPECT_FALSE(qvtest::waitUntil([&] { return f.hits.value(QStringLiteral("/icon.png")) != 1; }, 100));
    EXPECT_EQ(f.records(), QStringList{url});
}

TEST(TargetIcon, StreamGivesTheCachedCopyThenAFreshOneWhenExpired) {
    TargetIconFrame f;
    const QString url = f.base + QStringLiteral("/icon.png");
    int firsts = 0;
    EXPECT_EQ(f.stream(url, &firsts).size(), 1); // nothing cached: the download, a first one
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(f.stream(url, &firsts).size(), 1); // valid: the copy only
    EXPECT_EQ(f.hits.value(QStringLiteral("/icon.png")), 1);

    f.restart(0); // from now on a download expires at once
    const QString svg = f.base + QStringLiteral("/icon.svg");
    EXPECT_EQ(f.stream(svg, &firsts).size(), 1);
    EXPECT_EQ(firsts, 2);
    // The copy's validity ends with the millisecond it was stored in.
    const qint64 stored = qv::Clock::instance().nowMillis();
    ASSERT_TRUE(qvtest::waitUntil([&] { return qv::Clock::instance().nowMillis() > stored; }));
    const QList<CachedFile> files = f.stream(svg, &firsts); // the expired copy, then the fresh one
    ASSERT_EQ(files.size(), 2);
    EXPECT_LT(files[0].validTillMs, files[1].validTillMs);
    EXPECT_EQ(firsts, 2);
    EXPECT_EQ(f.hits.value(QStringLiteral("/icon.svg")), 2);

    // Failures end the stream without a file: a bad status, a body over the cap, a scheme other than http(s).
    for (const QString& bad :
         {f.base + QStringLiteral("/missing.png"), f.base + QStringLiteral("/big.png"),
          QStringLiteral("file:///etc/hostname"), QStringLiteral("ftp://127.0.0.1/x.png")})
        EXPECT_TRUE(f.stream(bad, &firsts).isEmpty()) << bad.toStdString();
    EXPECT_EQ(firsts, 2);
}

TEST(TargetIcon, VectorDamagedHugeAndInlineSources) {
    TargetIconFrame f;
    CommonTargetIcon svg(f.ctx, f.base + QStringLiteral("/icon.svg"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return svg.image()->hasImage(); }));
    EXPECT_TRUE(svg.image()->isVector());

    // Damaged or oversized images arrive but show the placeholder.
    for (const char* path : {"/broken.svg", "/huge.png"}) {
        CommonTargetIcon bad(f.ctx, f.base + QLatin1String(path));
        ASSERT_TRUE(qvtest::waitUntil([&] { return bad.cacheWidget()->currentFile().has_value(); })) << path;
        EXPECT_FALSE(bad.image()->hasImage()) << path;
    }

    const QString data =
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes({4, 4}).toBase64());
    CommonTargetIcon inlined(f.ctx, data);
    EXPECT_EQ(inlined.cacheWidget(), nullptr);
    EXPECT_TRUE(inlined.image()->hasImage());
    // The data ends at its line's end: text on the next lines is not read as part of it.
    for (const char* after : {"\nicon of the group", "\r\n# comment", "\n@@@"}) {
        CommonTargetIcon followed(f.ctx, data + QLatin1String(after));
        EXPECT_EQ(followed.cacheWidget(), nullptr) << after;
        EXPECT_TRUE(followed.image()->hasImage()) << after;
    }
    EXPECT_EQ(getBase64(QStringLiteral("base64,QUJD\nREVG")), QByteArray("ABC"));
    EXPECT_EQ(getBase64(QStringLiteral("base64,\nQUJD")), std::nullopt) << "nothing on the line";
    CommonTargetIcon garbage(f.ctx, QStringLiteral("data:image/png;base64,AAAA"));
    EXPECT_FALSE(garbage.image()->hasImage());
    // A part after "base64," that does not decode makes it a URL, which the cache refuses.
    CommonTargetIcon notBase64(f.ctx, QStringLiteral("data:image/png;base64,@@@"));
    EXPECT_NE(notBase64.cacheWidget(), nullptr);
    CommonTargetIcon empty(f.ctx, QString());
    EXPECT_FALSE(empty.image()->hasImage());
    EXPECT_EQ(empty.cacheWidget(), nullptr);

    // A new URL shows the placeholder until its file comes.
    CommonTargetIcon icon(f.ctx, f.base + QStringLiteral("/icon.png"));
    ASSERT_TRUE(qvtest::waitUntil([&] { return icon.image()->hasImage(); }));
    icon.setSource(f.base + QStringLiteral("/icon.svg?v=2"));
    EXPECT_FALSE(icon.image()->hasImage());
    EXPECT_FALSE(icon.cacheWidget()->currentFile().has_value());
    ASSERT_TRUE(qvtest::waitUntil([&] { return icon.image()->hasImage(); }));
    EXPECT_FALSE(icon.image()->isVector()); // "...svg?v=2" does not end with ".svg"
    EXPECT_EQ(f.hits.value(QStringLiteral("/icon.png")), 1);
}
