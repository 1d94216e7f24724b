/*
 * Tests updating and side-loading of external proxy providers with a real core, a loopback HTTP
 * server and files in temporary directories. Each test first calls start(), which brings up the
 * core with a configuration of four providers and puts the list it reports into the state. The
 * action under test then works on that state, while the server decides what a download returns,
 * the recording host collects messages and dialogs, and a counter notes each reload the action
 * asks for. Results are read from the state again after each step, since a provider taken earlier
 * is a copy with the old values.
 */
#include "l10n/app_localizations.h"
#include "providers/proxies/providers_action.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/global_services.h"

#include "core/core_link_support.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

using namespace qv;

namespace {

// A loopback HTTP server with a body per path; requests of a held path wait until released, in order.
class ProviderServer : public QObject {
public:
    ProviderServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several connections, so the queue is emptied until it gives
            // null.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // The port is picked by the system when the server starts to listen, so addresses must be
    // built at run time through this function.
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    QHash<QString, QByteArray> bodies;
    QString held;
    QList<QPointer<QTcpSocket>> waiting;
    int requests = 0;
    // Answers the oldest waiting request that still has a socket; those whose client has gone are
    // null by now and are skipped. The answer is looked up under the held path as it is at this
    // moment, so that path must not change while requests wait.
    void releaseOne() {
        while (!waiting.isEmpty()) {
            QPointer<QTcpSocket> s = waiting.takeFirst();
            if (s) return answer(s, held);
        }
    }

private:
    void read(QTcpSocket* s) {
        // A request may come in pieces, so the bytes are gathered per socket until the blank line
        // that ends the headers. From "GET /sub HTTP/1.1" the second word, /sub, is then taken as
        // the path. Taking the buffer out of the table keeps the finished request from being read
        // twice.
        buffers_[s] += s->readAll();
        if (!buffers_[s].contains("\r\n\r\n")) return;
        const QList<QByteArray> line = buffers_.take(s).split('\r').first().split(' ');
        const QString path = QString::fromLatin1(line.value(1));
        ++requests;
        if (path == held) {
            waiting.append(s);
            return;
        }
        answer(s, path);
    }
    void answer(QTcpSocket* s, const QString& path) {
        // A path without a body gets a 404, which is how the tests bring about a failed download.
        const bool found = bodies.contains(path);
        const QByteArray body = bodies.value(path, "not found");
        s->write((found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                 QByteArray("Content-Length: ") + QByteArray::number(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body);
        // The socket closes only after the pending bytes are written, so the body is not cut off.
        s->disconnectFromHost();
    }
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

struct RecordingHost final : ShowHost {
    QStringList notices;
    QList<DialogRequest> dialogs;
    void showNotifier(const QString& text, const std::optional<MessageAction>&) override { notices << text; }
    // Records the request and answers yes at once, so an action that waits for a dialog goes on
    // without a user.
    QCoro::Task<std::optional<QVariant>> showDialog(DialogRequest request) override {
        dialogs.append(request);
        co_return QVariant(true);
    }
};

// Holds two proxies where the local file written by start() holds one, so the count of a provider
// shows which content the core has loaded.
const QByteArray kTwoProxies = "proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 1}\n"
                               "  - {name: b, type: ss, server: 127.0.0.1, port: 2}\n";

class ProvidersActionTest : public coretest::CoreLinkTest {
protected:
    // The order matters: the geo files and their directory are set before the core starts, and the
    // provider files and config.yaml are written before the setup that reads them. The four
    // providers are a good download, a download that gets a 404, an existing file and a missing
    // file. The action is created last, when the state already holds the list.
    void start() {
        QDir().mkpath(assets.path());
        for (const QString& name : CoreController::geoFileNames()) {
            QFile f(assets.file(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("geo");
        }
        CoreController::setGeoAssetDir(assets.path());
        serve();
        qvtest::run(controller->preload());
        ASSERT_TRUE(qvtest::waitUntil([&] { return controller->isCompleted(); }));
        ASSERT_TRUE(qvtest::run(controller->init(6)));
        server.bodies.insert("/sub", kTwoProxies);
        QDir().mkpath(home.file("providers"));
        writeFile(home.file("providers/local.yaml"),
                  "proxies:\n  - {name: c, type: ss, server: x, port: 3}\n");
        writeFile(home.file("config.yaml"),
                  QStringLiteral("proxy-providers:\n"
                                 "  sub: {type: http, url: '%1', path: providers/sub.yaml}\n"
                                 "  bad: {type: http, url: '%2', path: providers/bad.yaml}\n"
                                 "  local: {type: file, path: providers/local.yaml}\n"
                                 "  gone: {type: file, path: providers/gone.yaml}\n")
                      .arg(server.url("/sub"), server.url("/missing"))
                      .toUtf8());
        ASSERT_EQ(qvtest::run(controller->setupConfig(SetupParams{})), std::optional<QString>(QString()));
        state.notifier(providersProvider).setValue(qvtest::run(controller->getExternalProviders()));
        ASSERT_EQ(state.read(providersProvider).size(), 4);
        services.setShowHost(&host);
        action = std::make_unique<ProvidersAction>(
            state, *controller, &services, [this] { ++reloads; }, home.path());
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file gives a marker text, so it cannot be mistaken for an empty one in a
    // comparison.
    static QByteArray readFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Reads the present state at each call and gives a default provider when the name is unknown.
    ExternalProvider provider(const QString& name) {
        for (const ExternalProvider& p : state.read(providersProvider))
            if (p.name == name) return p;
        return {};
    }
    bool updating(const QString& name) {
        return state.read(isUpdatingProvider(QStringLiteral("provider_") + name));
    }

    // The action holds a reference to the controller of the base fixture, so it must go before the
    // base tears down. Left to the destructor it would outlive that step.
    void TearDown() override {
        action.reset();
        CoreLinkTest::TearDown();
    }

    qvtest::TempHome assets;
    ProviderServer server;
    StateContainer state;
    GlobalServices services{state};
    RecordingHost host;
    int reloads = 0;
    std::unique_ptr<ProvidersAction> action;
};

} // namespace

TEST_F(ProvidersActionTest, TheFlagStaysOnUntilTheLastUpdateOfTheProviderEnds) {
    start();
    server.held = "/sub";
    const ExternalProvider sub = provider("sub");
    EXPECT_EQ(sub.count, 0);
    // The flag lives while something watches it, as the provider's row does.
    auto watching = state.listen(isUpdatingProvider(sub.updatingKey()), [](bool) {});
    auto first = action->updateProvider(sub);
    auto second = action->updateProvider(sub);
    // Both requests must be waiting at the server before one is released; otherwise the first
    // update could end before the second had begun, and the overlap would not be tested.
    ASSERT_TRUE(qvtest::waitUntil([&] { return server.waiting.size() == 2; }));
    EXPECT_TRUE(updating("sub"));
    server.releaseOne();
    ASSERT_TRUE(qvtest::waitUntil([&] { return first.isReady(); }));
    EXPECT_TRUE(updating("sub")); // the second update still runs
    server.releaseOne();
    ASSERT_TRUE(qvtest::waitUntil([&] { return second.isReady(); }));
    EXPECT_FALSE(updating("sub"));
    EXPECT_EQ(provider("sub").count, 2);
    EXPECT_GT(provider("sub").updateAt.micros, 0);
    // One reload for each of the two updates, though they overlapped.
    EXPECT_EQ(reloads, 2);
    EXPECT_TRUE(host.dialogs.isEmpty());

    // Only a provider downloaded from a URL is updated on its own; a failure shows as a dialog.
    const int asked = server.requests;
    // A provider of type file ends without a request, so the counter of the server stays where it
    // was.
    qvtest::run(action->updateProvider(provider("local")));
    EXPECT_EQ(server.requests, asked);
    qvtest::run(action->updateProvider(provider("bad")));
    ASSERT_TRUE(qvtest::waitUntil([&] { return !host.dialogs.isEmpty(); }));
    EXPECT_EQ(host.dialogs.first().title, currentAppLocalizations().tip());
    EXPECT_FALSE(updating("bad"));
}

TEST_F(ProvidersActionTest, UpdateAllAsksForEveryProviderAndListsTheFailuresTogether) {
    start();
    qvtest::run(action->updateProviders());
    // The whole round reloads once at its end, not once for each of the four providers, and its
    // failures share a single dialog.
    EXPECT_EQ(reloads, 1);
    ASSERT_EQ(host.dialogs.size(), 1);
    // The failures of the download and of the missing file, each with the core's own message.
    QHash<QString, QString> failed;
    for (const UpdatingMessage& m : host.dialogs.first().updatingMessages)
        failed.insert(m.label, m.message);
    // Exactly two labels means that neither the good download nor the existing file was reported
    // as failed.
    ASSERT_EQ(failed.size(), 2);
    EXPECT_TRUE(failed.value("bad").contains("Not Found")) << failed.value("bad").toStdString();
    EXPECT_TRUE(failed.value("gone").contains("gone.yaml")) << failed.value("gone").toStdString();
    EXPECT_EQ(provider("sub").count, 2);
    for (const char* name : {"sub", "bad", "local", "gone"})
        EXPECT_FALSE(updating(QString::fromLatin1(name))) << name;
}

TEST_F(ProvidersActionTest, SideLoadingChecksTheContentAndThePathBeforeTheFileIsReplaced) {
    start();
    const QString file = home.file("providers/local.yaml");
    const QByteArray before = readFile(file);
    QDir().mkpath(assets.file("outside"));
    // The link lies inside home but points to a directory outside it. A check on the text of the
    // path alone would let it through, so the path has to be resolved first.
    ASSERT_TRUE(QFile::link(assets.file("outside"), home.file("link")));
    struct Case {
        const char* what;
        std::optional<QString> path;
        std::optional<QByteArray> bytes;
        bool shown; // a failure message
    };
    // In the first three cases there is nothing to load or nowhere to put it, and they end without
    // a message. The next two have a good path but bad content: bytes that cannot occur in UTF-8,
    // and readable YAML with a number where the list belongs. The last three have good content but
    // a path that leaves home: directly, by climbing from providers/ to above home, and through
    // the link.
    const Case refused[] = {
        {"cancelled", file, std::nullopt, false},
        {"empty file", file, QByteArray(), false},
        {"no path", std::nullopt, kTwoProxies, false},
        {"not UTF-8", file, QByteArray("proxies: [\xff\xfe]"), true},
        {"refused by the core", file, QByteArray("proxies: 5"), true},
        {"outside home", assets.file("outside/local.yaml"), kTwoProxies, true},
        {"up and out", home.file("providers/../../escape.yaml"), kTwoProxies, true},
        {"through a link", home.file("link/local.yaml"), kTwoProxies, true},
    };
    int reloadsBefore = reloads;
    for (const Case& c : refused) {
        // Works on a copy, so the changed path does not reach the provider in the state and the
        // next case starts from the same one.
        ExternalProvider p = provider("local");
        p.path = c.path;
        const qsizetype notices = host.notices.size();
        const std::optional<QByteArray> bytes = c.bytes;
        qvtest::run(action->sideLoadProvider(
            p, [bytes]() -> QCoro::Task<std::optional<QByteArray>> { co_return bytes; }));
        EXPECT_EQ(readFile(file), before) << c.what;
        EXPECT_EQ(host.notices.size(), notices + (c.shown ? 1 : 0)) << c.what;
        // The expected count goes up by one per case, so a missing reload and a double one both
        // fail here.
        EXPECT_EQ(reloads, ++reloadsBefore) << c.what; // the groups reload whatever the outcome
    }
    // The refused writes must also leave no file at their target; comparing local.yaml alone would
    // not show that.
    EXPECT_FALSE(QFile::exists(assets.file("outside/local.yaml")));
    EXPECT_EQ(qvtest::run(controller->getExternalProvider("local"))->count, 1); // the core kept its content

    qvtest::run(action->sideLoadProvider(
        provider("local"), []() -> QCoro::Task<std::optional<QByteArray>> { co_return kTwoProxies; }));
    EXPECT_EQ(readFile(file), kTwoProxies);
    EXPECT_EQ(provider("local").count, 2);
    // A relative path counts from home.
    EXPECT_EQ(ProvidersAction::confinedPath(home.path(), "providers/x.yaml"), home.file("providers/x.yaml"));
    // Home itself is refused, since the target has to be a file below it.
    EXPECT_EQ(ProvidersAction::confinedPath(home.path(), home.path()), QString());
}
