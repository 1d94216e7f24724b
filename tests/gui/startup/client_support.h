#pragma once

// What the whole-client tests share: their home (directories, geo files, database, stored profile and
// settings), ports, the operating system's proxy as the client leaves it, a fetch through the core's
// mixed port, and a choice made on the proxies page.

#include "application.h"
#include "base/throttle.h"
#include "base/work_in_flight.h"
#include "client.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "corelink/instance_channel.h"
#include "database/database.h"
#include "main_window.h"
#include "manager/system_proxy_control.h"
#include "models/config.h"
#include "packages/proxy.h"
#include "providers/setup/setup_actions.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/app_state_shell.h"
#include "run/state.h"
#include "storage/credential_store.h"
#include "storage/launch.h"
#include "storage/path.h"
#include "storage/preferences.h"
#include "support/free_port.h"
#include "support/test_support.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_view.h"
#include "zentorra/session/zentorra_subscription.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

namespace clienttest {

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

using qvtest::freePort;

// The home of one whole-client run: the directories, the geo files the core asks for and the database, all
// given back when it goes (after the client, which lives in a narrower scope).
struct ClientHome {
    ClientHome() {
        qv::appPath().setDirs({dir.path(), dir.file("downloads")});
        for (const QString& name : qv::CoreController::geoFileNames())
            writeFile(QDir(assets.path()).filePath(name), "geo");
        qv::CoreController::setGeoAssetDir(assets.path());
        qv::db::replaceDatabase(std::make_unique<qv::db::Database>(dir.file("database.sqlite")));
    }
    ~ClientHome() {
        // The timers the client stopped go with the next turn of the event loop.
        qvtest::waitUntil([] { return false; }, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qv::db::replaceDatabase(nullptr);
        qv::appPath().setDirs({});
    }
    ClientHome(const ClientHome&) = delete;
    ClientHome& operator=(const ClientHome&) = delete;

    // A stored profile of this text that is never updated automatically.
    qv::Profile storeProfile(const QByteArray& yaml) {
        qv::Profile profile = qv::Profile::normal(QStringLiteral("local"));
        profile.autoUpdate = false;
        writeFile(qv::appPath().getProfilePath(profile.id), yaml);
        qvtest::run(qv::db::database().restore({profile}, {}, {}, {}, {}));
        return profile;
    }
    // The settings the client reads at its start; false when they could not be written.
    [[nodiscard]] bool saveConfig(const qv::Config& config) {
        qv::Preferences prefs([this] { return dir.file("shared_preferences.json"); });
        if (!prefs.saveConfig(config)) return false;
        prefs.setVersion();
        return true;
    }

    QString path() const { return dir.path(); }
    QString file(const QString& relative) const { return dir.file(relative); }

    qvtest::TempHome dir, assets, configHome;
};

// The operating system's proxy as the client leaves it.
// A desktop without GNOME's proxy settings while it lives: the client keeps the system proxy in its own
// layer, which sets nothing, and its checks and the diagnosis find no desktop settings. The setting holds
// for this process and the tools it starts.
class NoDesktopProxySettings {
public:
    NoDesktopProxySettings()
        : was_(qEnvironmentVariableIsSet("XDG_DATA_DIRS")), value_(qgetenv("XDG_DATA_DIRS")) {
        qputenv("XDG_DATA_DIRS", noSchemas_.path().toUtf8());
    }
    ~NoDesktopProxySettings() { was_ ? qputenv("XDG_DATA_DIRS", value_) : qunsetenv("XDG_DATA_DIRS"); }
    NoDesktopProxySettings(const NoDesktopProxySettings&) = delete;
    NoDesktopProxySettings& operator=(const NoDesktopProxySettings&) = delete;

private:
    qvtest::TempHome noSchemas_;
    bool was_;
    QByteArray value_;
};

// The system proxy as a client given it sets it: recorded, and kept by a memory layer on a desktop without
// proxy settings, where the client's check finds nothing set and keeps the connection (against this
// machine's own settings it would fail, and stop a connection that lasts).
struct RecordingSystemProxy final : qv::SystemProxyControl {
    RecordingSystemProxy() : before_(qv::SystemProxyLayer::installed()) {
        qv::SystemProxyLayer::install(layer_);
    }
    ~RecordingSystemProxy() override {
        if (before_) qv::SystemProxyLayer::install(before_);
    }
    RecordingSystemProxy(const RecordingSystemProxy&) = delete;
    RecordingSystemProxy& operator=(const RecordingSystemProxy&) = delete;

    QCoro::Task<std::optional<bool>> startProxy(int port, QStringList bypass) override {
        started = port;
        ++starts;
        auto starting = layer_->start(port, std::move(bypass));
        co_await std::move(starting);
        co_return true;
    }
    QCoro::Task<std::optional<bool>> stopProxy() override {
        started.reset();
        auto stopping = layer_->stop();
        co_await std::move(stopping);
        co_return true;
    }
    std::optional<int> started;
    int starts = 0; // every time it was set, also when cleared since

private:
    NoDesktopProxySettings noDesktop_;
    std::shared_ptr<qv::MemoryProxyLayer> layer_ = std::make_shared<qv::MemoryProxyLayer>();
    std::shared_ptr<qv::SystemProxyLayer> before_;
};

// The settings a whole-client road starts with: the system proxy as its way in (so that no helper service is
// installed to outlive the test), on mixedPort.
inline qv::Config systemProxyRoadConfig(int mixedPort) {
    qv::Config config;
    config.networkProps.systemProxy = true;
    config.patchClashConfig.tun.enable = false;
    config.patchClashConfig.mixedPort = mixedPort;
    return config;
}

// One whole client over a home, without the helper service: its secrets in memory, start at login in the
// home's own folder, later starts handed over through the home's channel. With no systemProxy it sets the
// desktop's proxy through the client's own layer.
struct WholeClient {
    // store: where the client keeps its secrets (none: in memory).
    WholeClient(ClientHome& home, qv::SystemProxyControl* systemProxy, bool serviceGate = true,
                qv::CredentialStore* store = nullptr)
        : launch(home.configHome.path(), QStringLiteral("/usr/bin/quorvel")), channel(home.file("channel")),
          client({QStringLiteral("ab").repeated(32), nullptr, nullptr, store ? store : &credentials, &launch,
                  systemProxy, &channel, false, serviceGate}) {}
    // Runs the start-up; false when the client's state did not come up within 20 s (a start that waits
    // on something that never comes fails the test rather than hanging it).
    [[nodiscard]] bool start() {
        auto outcome = std::make_shared<StartOutcome>();
        started_ = outcome;
        startInto(client, outcome);
        if (!qvtest::waitUntil([&] { return outcome->ended; }, 20000)) return false;
        if (outcome->error) std::rethrow_exception(outcome->error);
        return qvtest::waitUntil([this] { return state().read(qv::initProvider); }, 20000);
    }
    // A wait still under way when the client goes (its start, the apply of a profile it just took, an import,
    // a database write, a request to the core) would resume into it on the next turn of the event loop: the
    // client goes once its work has ended and stayed ended for a few turns.
    ~WholeClient() { settle(); }
    WholeClient(const WholeClient&) = delete;
    WholeClient& operator=(const WholeClient&) = delete;
    void settle(int timeoutMs = 30000) {
        int quietTurns = 0;
        const bool settled = qvtest::waitUntil(
            [&] {
                quietTurns = idle() ? quietTurns + 1 : 0;
                return quietTurns >= 3;
            },
            timeoutMs);
        if (!settled) std::fprintf(stderr, "the whole client goes with its work under way\n");
    }
    qv::StateContainer& state() { return client.global()->container(); }
    qv::SetupActions& setupActions() { return client.global()->setupActions(); }
    qv::MainWindow& window() { return client.root()->window(); }

    struct StartOutcome {
        bool ended = false;
        std::exception_ptr error;
    };
    static QCoro::Task<void> startInto(qv::Client& client, std::shared_ptr<StartOutcome> outcome) {
        try {
            auto starting = client.start({});
            co_await std::move(starting);
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->ended = true;
    }

    qv::MemoryCredentialStore credentials;
    qv::XdgAutoLaunch launch;
    qv::InstanceChannel channel;
    qv::Client client;

private:
    bool idle() {
        if (started_ && !started_->ended) return false;
        if (qv::workInFlight() > 0 || qv::CoreService::instance().pendingRequestCount() > 0) return false;
        qv::GlobalState* global = client.global();
        if (!global) return true;
        qv::StateContainer* s = nullptr;
        try {
            s = &global->container();
        } catch (const std::logic_error&) {
            return true; // a start that failed before its state
        }
        const qv::SetupActions* actions = nullptr;
        try {
            actions = &global->setupActions();
        } catch (const std::logic_error&) {
            // a start that has not built them yet
        }
        return !(actions && actions->apply.applying()) &&
               !s->read(qv::loadingProvider(qv::LoadingTag::proxies)) &&
               !s->read(qv::zentorraImportingProvider);
    }
    std::shared_ptr<StartOutcome> started_;
};

// One GET of a loopback page through the core's mixed port: the body, or the error.
// A connection's start is over once its own apply, asked for after the quiet time once the tick runs, has
// run: what a test changes before then may meet that apply under way on a busy machine.
inline bool startSettled(const qv::SetupActions& actions) {
    return actions.supervision.tickRunning() && !qv::debouncer().isPending(qv::FunctionTag::applyProfile) &&
           !actions.apply.applying();
}

inline QString fetchThrough(int mixedPort, const QUrl& url) {
    QNetworkAccessManager manager;
    manager.setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(mixedPort)));
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    qvtest::waitUntil([&] { return reply->isFinished(); }, 10000);
    const QString out = reply->error() == QNetworkReply::NoError
                            ? QString::fromUtf8(reply->readAll())
                            : QStringLiteral("error: ") + reply->errorString();
    reply->deleteLater();
    return out;
}

// Shows the proxies page, clicks the card of `proxy` in `group` and waits until the core reports it chosen:
// empty when it did, else what failed.
inline std::string chooseOnTheProxiesPage(qv::StateContainer& state, qv::MainWindow& window,
                                          const QString& group, const QString& proxy) {
    state.notifier(qv::currentPageLabelProvider).setValue(qv::PageLabel::proxies);
    qv::ProxiesTabView* proxies = nullptr;
    const bool shown = qvtest::waitUntil(
        [&] {
            proxies = window.findChild<qv::ProxiesTabView*>(QStringLiteral("proxiesTabView"));
            return proxies && proxies->isVisible() && proxies->grid() &&
                   proxies->grid()->cardRect(group, proxy);
        },
        10000);
    if (!shown) return "the proxies page does not show the group's card";
    const QRectF card = *proxies->grid()->cardRect(group, proxy);
    QTest::mouseClick(proxies->grid()->viewport(), Qt::LeftButton, {}, card.center().toPoint());
    const bool reached = qvtest::waitUntil(
        [&] {
            const QList<qv::Group> groups =
                qvtest::run(qv::CoreController::instance().getProxiesRaw()).toGroups();
            for (const qv::Group& g : groups)
                if (g.name == group) return g.now == std::optional<QString>(proxy);
            return false;
        },
        5000);
    return reached ? std::string() : "the choice did not reach the core";
}

} // namespace clienttest
