/*
 * Gives tests two complete implementations of qv::CorePort to derive from. The stub keeps no
 * state, so calls do not affect one another: what init, shutdown or startListener did before
 * changes no later answer. The relay keeps one reference and passes arguments and results through
 * unchanged, so its behaviour is that of the port behind it. In both, a derived fake replaces
 * single operations and inherits the others.
 */
#pragma once

// Core ports for tests: CorePortStub answers every operation at once with an empty success, so that a fake
// overrides only what its test looks at; CorePortRelay hands every operation to another port, so that a
// counting fake can stand in front of the real core controller.

#include "core/core_port.h"

namespace qvtest {

// The QCoro tasks here start when called and, except for setupConfig with a step, have nothing to
// wait for, so they are finished by the time the caller awaits them.
class CorePortStub : public qv::CorePort {
public:
    QCoro::Task<bool> init(int) override { co_return true; }
    // True even before init and after shutdown or destroy; a test of the uninitialised state has
    // to override this.
    QCoro::Task<bool> isInit() override { co_return true; }
    QCoro::Task<QString> preload() override { co_return QString(); }
    QCoro::Task<bool> shutdown(bool) override { co_return true; }
    QCoro::Task<bool> destroy() override { co_return true; }
    bool isCompleted() const override { return true; }
    void cancelPending() override {}
    // An empty object in a filled optional, so the caller sees a config that exists but has no
    // keys, not std::nullopt.
    QCoro::Task<std::optional<qv::Json>> getConfig(qv::ProfileId) override { co_return qv::Json::object(); }
    // The one operation here with an effect: it runs the caller's step to its end before reporting
    // success, so work placed in that step still happens under the stub. An exception from the
    // step reaches whoever awaits the setup.
    QCoro::Task<std::optional<QString>> setupConfig(qv::SetupParams, Step step) override {
        // The step may be unset, and calling an empty one would fail. As a by-value parameter it
        // lives in this coroutine's frame, so its captures stay valid while its task is suspended.
        if (step) {
            auto stepping = step();
            co_await std::move(stepping);
        }
        // A filled optional holding an empty string, which differs from std::nullopt.
        co_return QString();
    }
    QCoro::Task<QString> updateConfig(qv::UpdateParams) override { co_return QString(); }
    QCoro::Task<std::optional<QString>> validateConfig(QString) override { co_return QString(); }
    QCoro::Task<bool> startListener() override { co_return true; }
    QCoro::Task<bool> stopListener() override { co_return true; }
    void startLog() override {}
    QCoro::Task<QList<qv::Group>> getProxiesGroups(QString, qv::DelayMap, qv::OrderedMap<QString, QString>,
                                                   qv::ProxiesSortType) override {
        co_return {};
    }
    QCoro::Task<QString> changeProxy(qv::ChangeProxyParams) override { co_return QString(); }
    QCoro::Task<QList<qv::ExternalProvider>> getExternalProviders() override { co_return {}; }
    // Unlike the other optional answers here, this one is std::nullopt, which agrees with the
    // empty list from getExternalProviders.
    QCoro::Task<std::optional<qv::ExternalProvider>> getExternalProvider(QString) override {
        co_return std::nullopt;
    }
    QCoro::Task<QString> updateExternalProvider(QString) override { co_return QString(); }
    QCoro::Task<std::optional<QString>> updateGeoData(qv::UpdateGeoDataParams) override {
        co_return QString();
    }
    QCoro::Task<qv::Traffic> getTraffic(bool) override { co_return qv::Traffic{}; }
    QCoro::Task<qv::Traffic> getTotalTraffic(bool) override { co_return qv::Traffic{}; }
    void resetTraffic() override {}
    QCoro::Task<void> closeConnections() override { co_return; }
    QCoro::Task<void> resetConnections() override { co_return; }
    QCoro::Task<qint64> getMemory() override { co_return 0; }
    QCoro::Task<void> requestGc() override { co_return; }
};

// The methods are plain forwarders, not coroutines: each returns the inner port's own task, adding
// no suspension, and exceptions pass through untouched. Calls the inner port makes on itself do
// not come through here, so a derived counter sees only calls made on the relay.
class CorePortRelay : public qv::CorePort {
public:
    // Takes no ownership: the inner port must outlive the relay.
    explicit CorePortRelay(qv::CorePort& inner) : inner_(inner) {}
    QCoro::Task<bool> init(int version) override { return inner_.init(version); }
    QCoro::Task<bool> isInit() override { return inner_.isInit(); }
    QCoro::Task<QString> preload() override { return inner_.preload(); }
    QCoro::Task<bool> shutdown(bool wait) override { return inner_.shutdown(wait); }
    QCoro::Task<bool> destroy() override { return inner_.destroy(); }
    bool isCompleted() const override { return inner_.isCompleted(); }
    void cancelPending() override { inner_.cancelPending(); }
    QCoro::Task<std::optional<qv::Json>> getConfig(qv::ProfileId id) override { return inner_.getConfig(id); }
    // The step is handed on without being run; whether and when it runs is up to the inner port.
    QCoro::Task<std::optional<QString>> setupConfig(qv::SetupParams params, Step step) override {
        return inner_.setupConfig(std::move(params), std::move(step));
    }
    QCoro::Task<QString> updateConfig(qv::UpdateParams params) override {
        return inner_.updateConfig(std::move(params));
    }
    QCoro::Task<std::optional<QString>> validateConfig(QString path) override {
        return inner_.validateConfig(std::move(path));
    }
    QCoro::Task<bool> startListener() override { return inner_.startListener(); }
    QCoro::Task<bool> stopListener() override { return inner_.stopListener(); }
    void startLog() override { inner_.startLog(); }
    QCoro::Task<QList<qv::Group>> getProxiesGroups(QString url, qv::DelayMap delays,
                                                   qv::OrderedMap<QString, QString> selected,
                                                   qv::ProxiesSortType sort) override {
        return inner_.getProxiesGroups(std::move(url), std::move(delays), std::move(selected), sort);
    }
    QCoro::Task<QString> changeProxy(qv::ChangeProxyParams params) override {
        return inner_.changeProxy(std::move(params));
    }
    QCoro::Task<QList<qv::ExternalProvider>> getExternalProviders() override {
        return inner_.getExternalProviders();
    }
    QCoro::Task<std::optional<qv::ExternalProvider>> getExternalProvider(QString name) override {
        return inner_.getExternalProvider(std::move(name));
    }
    QCoro::Task<QString> updateExternalProvider(QString name) override {
        return inner_.updateExternalProvider(std::move(name));
    }
    QCoro::Task<std::optional<QString>> updateGeoData(qv::UpdateGeoDataParams params) override {
        return inner_.updateGeoData(std::move(params));
    }
    QCoro::Task<qv::Traffic> getTraffic(bool onlyProxy) override { return inner_.getTraffic(onlyProxy); }
    QCoro::Task<qv::Traffic> getTotalTraffic(bool onlyProxy) override {
        return inner_.getTotalTraffic(onlyProxy);
    }
    void resetTraffic() override { inner_.resetTraffic(); }
    QCoro::Task<void> closeConnections() override { return inner_.closeConnections(); }
    QCoro::Task<void> resetConnections() override { return inner_.resetConnections(); }
    QCoro::Task<qint64> getMemory() override { return inner_.getMemory(); }
    QCoro::Task<void> requestGc() override { return inner_.requestGc(); }

protected:
    // Protected so that an override can do its counting and then still reach the port behind.
    // Being a reference, it cannot be pointed at another port later.
    qv::CorePort& inner_;
};

} // namespace qvtest
