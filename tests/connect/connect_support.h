#pragma once

// The connection road against the real stand-in core: a home with a real database and settings, a core
// service over the real bridge and pipe, the connection's actions built over it with the setup services wired
// to it, a record of what the client showed and logged, and a loopback HTTP server to reach through the
// core's mixed port.

#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "database/storage_notifiers.h"
#include "models/error.h"
#include "models/print.h"
#include "models/record_json.h"
#include "packages/kelm_api.h"
#include "providers/action_fakes.h"
#include "providers/setup/setup_actions.h"
#include "providers/setup/setup_ports.h"
#include "providers/state/app_state_connection.h"
#include "providers/state/app_state_proxies.h"
#include "providers/state/app_state_shell.h"
#include "providers/state/config_state.h"
#include "storage/file.h"
#include "support/core_port_stub.h"
#include "support/free_port.h"

#include "core_pipe/core_pipe.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

namespace connecttest {

// A loopback HTTP server answering every request with 200 and a fixed body.
class HttpTarget {
public:
    explicit HttpTarget(QByteArray body = "hello") : body_(std::move(body)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    buffer->append(s->readAll());
                    if (!buffer->contains("\r\n\r\n")) return;
                    ++served_;
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body_.size()) +
                             "\r\nConnection: close\r\n\r\n" + body_);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }
    int served() const { return served_; }

private:
    QTcpServer server_;
    QByteArray body_;
    int served_ = 0;
};

using qvtest::freePort;

// What the client showed: notifier texts and dialogs (answered with `answer`).
struct RecordingHost final : qv::ShowHost {
    QStringList notices;
    QList<qv::DialogRequest> dialogs;
    std::optional<QVariant> answer;
    void showNotifier(const QString& text, const std::optional<qv::MessageAction>&) override {
        notices << text;
    }
    QCoro::Task<std::optional<QVariant>> showDialog(qv::DialogRequest request) override {
        dialogs << request;
        co_return answer;
    }
};

// The machine around the client: no foreign tunnel, no other proxy program, the helper service answering
// as `authorize` says, and transport checks answering as told.
struct FakeSystem final : qv::SetupSystem {
    std::optional<QString> tunnelOwner;
    QStringList otherProxies;
    qv::AuthorizeCode authorize = qv::AuthorizeCode::none;
    bool helperStayedBusy = false;
    int authorizeCalls = 0;
    bool tunWorks = true, systemProxyWorks = true;
    QCoro::Task<std::optional<QString>> detectThirdPartyTunnel() override { co_return tunnelOwner; }
    QCoro::Task<QStringList> listOtherProxyProcesses() override { co_return otherProxies; }
    QCoro::Task<bool> verifyDesktopTunTransport() override { co_return tunWorks; }
    QCoro::Task<qv::DesktopProxyCheck> checkDesktopSystemProxy(int) override {
        co_return systemProxyWorks ? qv::DesktopProxyCheck::inEffect : qv::DesktopProxyCheck::notInEffect;
    }
    QCoro::Task<qv::AuthorizeCode> authorizeCore() override {
        ++authorizeCalls;
        co_return authorize;
    }
    bool helperBusy() const override { return helperStayedBusy; }
};

// The real core link, counting what the connection asks of it.
struct CountingCore final : qvtest::CorePortRelay {
    explicit CountingCore(qv::CoreController& core) : CorePortRelay(core) {}
    int preloads = 0, setups = 0, updates = 0, shutdowns = 0, cancels = 0;
    std::optional<qv::SetupParams> lastParams;
    // Whether the configuration file asks for TUN, read at each setup; and what each setup and update asked.
    std::function<bool()> configAsksForTun;
    QList<bool> setupTun, updateTun;
    QCoro::Task<std::optional<QString>> setupConfig(qv::SetupParams params, Step whileLoading) override {
        ++setups;
        lastParams = params;
        if (configAsksForTun) setupTun << configAsksForTun();
        return inner_.setupConfig(std::move(params), std::move(whileLoading));
    }
    // The secret each update carried ("" without one).
    QStringList updateSecrets;
    QCoro::Task<QString> updateConfig(qv::UpdateParams params) override {
        ++updates;
        updateTun << params.tun.enable;
        const qv::Json sent = qv::Json::parse(params.toData().get<std::string>());
        updateSecrets << QString::fromStdString(sent.value("secret", std::string()));
        return inner_.updateConfig(std::move(params));
    }
    QCoro::Task<QString> preload() override {
        ++preloads;
        return inner_.preload();
    }
    // Set: the next shutdowns fail with it, and the core stays as it is.
    std::optional<qv::AppError> shutdownError;
    QCoro::Task<bool> shutdown(bool wait) override {
        ++shutdowns;
        if (shutdownError) return failWith(*shutdownError);
        return inner_.shutdown(wait);
    }
    static QCoro::Task<bool> failWith(qv::AppError error) {
        throw error;
        co_return false;
    }
    void cancelPending() override {
        ++cancels;
        inner_.cancelPending();
    }
};

// The groups as the core reports them, and selections sent to it.
struct CoreProxies final : qv::SetupProxies {
    CoreProxies(qv::CoreController& core, qv::StateContainer& state) : core(core), state(state) {}
    qv::CoreController& core;
    qv::StateContainer& state;
    QStringList currentGroupNames;
    QCoro::Task<void> updateGroups() override {
        auto reading = core.getProxiesRaw();
        const qv::ProxiesData data = co_await std::move(reading);
        state.notifier(qv::groupsProvider).setValue(data.toGroups());
    }
    QCoro::Task<void> changeProxy(QString group, QString proxy) override {
        qv::ChangeProxyParams params;
        params.groupName = group;
        params.proxyName = proxy;
        auto changing = core.changeProxy(params);
        co_await std::move(changing);
        auto updating = updateGroups();
        co_await std::move(updating);
    }
    void updateCurrentGroupName(QString name) override { currentGroupNames << name; }
};

class ConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::run(qv::KelmLib::init());
        qv::appPath().setDirs({h.home.path(), h.home.file("downloads")});
        QDir().mkpath(assets.path());
        for (const QString& name : qv::CoreController::geoFileNames()) {
            QFile f(assets.file(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("geo");
        }
        qv::CoreController::setGeoAssetDir(assets.path());
        qv::commonPrint().attach([this](const qv::Log& entry) { logs << entry.payload; });

        qv::CoreServiceOptions options;
        options.pipeName = QString::fromLatin1(qv::pipe::kPipePrefix) +
                           QString::number(QRandomGenerator::system()->bounded(1u << 30), 36);
        options.corePath = qvtest::binDir() + QStringLiteral("/QuorvelCore");
        options.events = &events;
        service = qv::CoreService::create(options);
        ASSERT_TRUE(qvtest::waitUntil([&] { return service->isServing(); }));
        controller = std::make_unique<qv::CoreController>(service);
        core = std::make_unique<CountingCore>(*controller);
        core->configAsksForTun = [this] { return configHasTun(); };
        proxies = std::make_unique<CoreProxies>(*controller, state());
        h.services->core = core.get();
        h.global->setShowHost(&host);

        setup = std::make_shared<qv::SetupServices>();
        setup->system = &system;
        setup->proxies = proxies.get();
        setup->probeThroughProxy = [](int) -> QCoro::Task<bool> { co_return true; };
        setup->rememberUserSystemProxy = [this](bool on) { rememberedProxy = on; };
        setup->userWantsSystemProxy = [this]() -> QCoro::Task<bool> { co_return rememberedProxy; };
        setup->osVersion = [] { return 10; };
        state().notifier(qv::setupServicesProvider).setValue(setup);
        actions = std::make_unique<qv::SetupActions>(state(), *h.services, *setup);
        connection = std::make_unique<qv::ClientConnectionPort>(*actions);
        h.services->connection = connection.get();
        h.services->modes = connection.get();

        mixedPort = freePort();
        state().notifier(qv::patchClashConfigProvider).update([this](qv::PatchClashConfig p) {
            p.mixedPort = mixedPort;
            p.tun.enable = false;
            return p;
        });
        state().notifier(qv::networkSettingProvider).update([](qv::NetworkProps n) {
            n.systemProxy = true;
            return n;
        });
    }

    void TearDown() override {
        // The session's timers end before the link goes, so that no tick reaches a core that is gone.
        if (controller && controller->isCompleted()) qvtest::run(action().handleStop());
        // Writes of the stored profile (a selection remembered) finish before the database goes.
        qvtest::waitUntil([] { return false; }, 300);
        if (service) qvtest::run(service->destroy());
        qv::commonPrint().detach();
        qv::appPath().setDirs({});
    }

    qv::StateContainer& state() { return *h.container; }
    qv::SetupAction& action() { return actions->setup; }
    qv::ConfigApplyAction& apply() { return actions->apply; }
    qv::SupervisionAction& supervision() { return actions->supervision; }
    qv::TransportAction& transport() { return actions->transport; }
    qv::CoreAction& coreAction() { return actions->core; }

    // A stored, current profile whose file routes everything by `rule`.
    void addProfile(const QString& rule = QStringLiteral("MATCH,DIRECT")) {
        addProfileText(QStringLiteral("proxies: []\nproxy-groups:\n  - {name: Proxy, type: select, "
                                      "proxies: [DIRECT]}\nrules:\n  - ") +
                       rule + QStringLiteral("\n"));
    }
    void addProfileText(const QString& yaml) {
        qv::Profile p = qv::Profile::normal(QStringLiteral("test"));
        p.autoUpdate = false;
        qv::safeWriteAsString(h.services->paths.getProfilePath(p.id), yaml);
        qvtest::run(state().notifier(qv::profilesProvider).put(p));
        state().notifier(qv::currentProfileIdProvider).setValue(p.id.value());
        profileId = p.id;
    }

    // The start-up's road: the core link up and initialised, the client marked initialised.
    void bringCoreUp() {
        qvtest::run(coreAction().connectCore());
        ASSERT_EQ(state().read(qv::coreStatusProvider), qv::CoreStatus::connected);
        qvtest::run(coreAction().initCore());
        state().notifier(qv::initProvider).setValue(true);
    }

    // One plain-HTTP request through the core's mixed port; the body, or none when it failed.
    std::optional<QByteArray> fetchThroughCore() {
        QNetworkAccessManager nam;
        nam.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), mixedPort));
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(target.url()))));
        if (!qvtest::waitUntil([&] { return reply->isFinished(); }, 5000)) return std::nullopt;
        if (reply->error() != QNetworkReply::NoError) return std::nullopt;
        return reply->readAll();
    }

    bool logged(const QString& part) const {
        return std::any_of(logs.begin(), logs.end(), [&](const QString& l) { return l.contains(part); });
    }
    // Whether the generated configuration has the core open its TUN device.
    bool configHasTun() const { return configText().contains(QStringLiteral("\ntun:\n  enable: true\n")); }
    QString configText() const {
        QFile f(h.services->paths.configFilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    qvtest::ActionHome h;
    qvtest::TempHome assets;
    qv::CoreEventManager events;
    std::shared_ptr<qv::CoreService> service;
    std::unique_ptr<qv::CoreController> controller;
    std::unique_ptr<CountingCore> core;
    std::unique_ptr<CoreProxies> proxies;
    std::shared_ptr<qv::SetupServices> setup;
    std::unique_ptr<qv::SetupActions> actions;
    std::unique_ptr<qv::ClientConnectionPort> connection;
    FakeSystem system;
    RecordingHost host;
    HttpTarget target{"hello through the core"};
    bool rememberedProxy = false;
    quint16 mixedPort = 0;
    std::optional<qv::ProfileId> profileId;
    QStringList logs;
};

} // namespace connecttest
