#pragma once

// Fakes of what the action objects reach outside the state container: the core, the connection's ports and
// the desktop shell. Each records what it was asked. Subscriptions come over the real request layer from a
// loopback server.

#include "database/database.h"
#include "providers/state/action_services.h"
#include "providers/state/config_state.h"
#include "providers/state/connection_port.h"
#include "providers/state/global_services.h"
#include "storage/credential_store.h"
#include "storage/path.h"
#include "storage/preferences.h"
#include "support/core_port_stub.h"
#include "support/loopback_http.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <vector>

namespace qvtest {

class FakeCore final : public CorePortStub {
public:
    std::optional<qv::Json> config;
    // The check of a configuration file: the verdict (empty: accepted; none: no answer) unless `validate`
    // answers; each file checked, by path and by the bytes it held then.
    std::optional<QString> verdict = QString();
    std::function<QCoro::Task<std::optional<QString>>(QString path)> validate;
    QStringList validatedPaths;
    QList<QByteArray> validatedBytes;
    QString configError;
    int configCalls = 0;
    qv::Traffic traffic, total;
    bool hang = false;
    int destroyed = 0;
    // The geo updates asked for, and the answer to give (none: no reply).
    QList<qv::UpdateGeoDataParams> geoUpdates;
    std::optional<QString> geoAnswer = QString();

    QCoro::Task<std::optional<qv::Json>> getConfig(qv::ProfileId) override {
        ++configCalls;
        if (!configError.isEmpty()) throw std::runtime_error(configError.toStdString());
        // A copy: QCoro moves out of a member named in co_return, and the next call would find it empty.
        std::optional<qv::Json> answer = config;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> validateConfig(QString path) override {
        validatedPaths << path;
        QFile f(path);
        validatedBytes << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>"));
        if (validate) {
            auto asking = validate(path);
            co_return co_await std::move(asking);
        }
        std::optional<QString> answer = verdict;
        co_return answer;
    }
    QCoro::Task<qv::Traffic> getTraffic(bool) override { co_return traffic; }
    QCoro::Task<qv::Traffic> getTotalTraffic(bool) override { co_return total; }
    QCoro::Task<std::optional<QString>> updateGeoData(qv::UpdateGeoDataParams params) override {
        geoUpdates << params;
        co_return geoAnswer;
    }
    QCoro::Task<bool> destroy() override {
        ++destroyed;
        if (hang) co_await qv::sleepFor(10'000);
        co_return true;
    }
};

class FakeConnection final : public qv::ConnectionPort, public qv::ModesPort {
public:
    QList<bool> statuses;
    int debouncedApplies = 0;
    int applies = 0;
    QList<bool> systemProxy, enhanced;
    std::optional<qint64> started;

    QList<bool> requests; // the user's wishes
    void requestStatus(bool start) override { requests << start; }
    QCoro::Task<void> updateStatus(bool start, bool) override {
        statuses << start;
        co_return;
    }
    void applyProfileDebounce() override { ++debouncedApplies; }
    QCoro::Task<void> applyProfile(bool, bool) override {
        ++applies;
        co_return;
    }
    bool setSystemProxyByUser(bool enable) override {
        systemProxy << enable;
        return true;
    }
    bool setEnhancedByUser(bool enable) override {
        enhanced << enable;
        return true;
    }
    std::optional<qint64> startTime() const override { return started; }
    void changeMode(qv::Mode) override {}
    void tryCheckIp() override {}
};

class FakeShell final : public qv::ShellControl {
public:
    QStringList calls;
    std::optional<bool> visible = true;
    bool hangClose = false;
    int exits = 0;
    std::optional<qv::PickedFile> picked;
    std::optional<QString> pickedPath;
    std::optional<QString> qrText;
    std::optional<QString> saveAnswer;
    // While set, the work for after the next frame waits in frames until a test runs it.
    bool holdFrames = false;
    std::vector<std::function<void()>> frames;

    bool hasWindow() const override { return true; }
    void afterNextFrame(std::function<void()> fn) override {
        if (holdFrames)
            frames.push_back(std::move(fn));
        else
            fn();
    }
    std::optional<bool> isWindowVisible() const override { return visible; }
    void showWindow() override {
        calls << "show";
        visible = true;
    }
    void hideWindow() override {
        calls << "hide";
        visible = false;
    }
    QCoro::Task<void> closeWindow() override {
        calls << "close";
        if (hangClose) co_await qv::sleepFor(10'000);
    }
    bool hasTray() const override { return true; }
    QCoro::Task<void> updateTray(std::optional<qv::Traffic>, qv::TrayState) override {
        calls << "tray";
        co_return;
    }
    QCoro::Task<void> destroyTray() override {
        calls << "destroyTray";
        co_return;
    }
    bool hasProxyBinding() const override { return true; }
    QCoro::Task<void> stopSystemProxy() override {
        calls << "stopProxy";
        co_return;
    }
    void back() override { calls << "back"; }
    void exitProcess() override {
        calls << "exit";
        ++exits;
    }
    void backToFirstRoute() override { calls << "firstRoute"; }
    QCoro::Task<std::optional<qv::PickedFile>> pickFile() override { co_return picked; }
    QCoro::Task<std::optional<QString>> pickFilePath() override { co_return pickedPath; }
    QCoro::Task<std::optional<QString>> pickQrCodeText() override { co_return qrText; }
    QCoro::Task<std::optional<QString>> saveFileWithPath(QString path, QString) override {
        if (saveAnswer) QFile::copy(path, *saveAnswer);
        QFile::remove(path);
        co_return saveAnswer;
    }
    void openUpdateSheet(const QString& url, const QString& version, const std::optional<QString>&) override {
        calls << "updateSheet " + url + " " + version;
    }
    void openDownloadPage() override { calls << "downloadPage"; }
};

// A home with a real database (the process-wide one while it lives), the fakes and a state container whose
// settings parts stay alive.
struct ActionHome {
    ActionHome()
        : preferences([this] { return home.file("shared_preferences.json"); }),
          configStore(preferences, credentials) {
        qv::db::replaceDatabase(std::make_unique<qv::db::Database>(home.file("database.sqlite")));
        // The process-wide paths too, so that what follows them (the process-wide preferences) stays in the
        // home rather than the machine's.
        qv::appPath().setDirs({home.path(), home.file("downloads")});
        services = std::make_shared<qv::ActionServices>();
        services->paths.setDirs({home.path(), home.file("downloads")});
        services->configStore = &configStore;
        services->preferences = &preferences;
        services->credentials = &credentials;
        services->core = &core;
        services->connection = &connection;
        services->modes = &connection;
        services->shell = &shell;
        QList<qv::StateSeed> seeds = qv::buildConfigOverrides(qv::Config{});
        seeds.append(qv::actionServicesProvider.seed(services));
        container = std::make_unique<qv::StateContainer>(seeds);
        global = std::make_unique<qv::GlobalServices>(*container);
        services->global = global.get();
        keepAlive = container->listen(qv::configProvider, [](const qv::Config&) {});
    }
    ~ActionHome() {
        keepAlive.reset();
        global.reset();
        container.reset();
        qv::db::replaceDatabase(nullptr);
        qv::appPath().setDirs({});
    }

    // A subscription URL of the loopback server: it answers `body` with `headers`, or 503 while `fetchError`
    // is set and for the URLs in `failing`; `fetched` lists each URL asked for once, in the order first
    // asked.
    QString subscriptionUrl(const QString& path) const { return subscriptions.url() + path; }

    template <typename T> T await(QCoro::Task<T>&& task) { return qvtest::run(std::move(task)); }

    TempHome home;
    qv::Preferences preferences;
    qv::MemoryCredentialStore credentials;
    qv::PreferencesConfigStore configStore;
    FakeCore core;
    FakeConnection connection;
    FakeShell shell;
    QStringList fetched;
    bool fetchError = false;
    QStringList failing;
    QByteArray body = "proxies: []\n";
    QList<std::pair<QByteArray, QByteArray>> headers;
    qvtest::LoopbackHttp subscriptions{[this](const qvtest::HttpRequestSeen& r) {
        const QString url = subscriptions.url() + QString::fromUtf8(r.path);
        if (!fetched.contains(url)) fetched << url;
        if (fetchError || failing.contains(url)) return qvtest::HttpAnswer{503, {}, "down"};
        return qvtest::HttpAnswer{200, headers, body};
    }};
    std::shared_ptr<qv::ActionServices> services;
    std::unique_ptr<qv::StateContainer> container;
    std::unique_ptr<qv::GlobalServices> global;
    qv::Subscription keepAlive;
};

} // namespace qvtest
