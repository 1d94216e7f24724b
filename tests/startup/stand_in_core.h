#pragma once

// The built stand-in core behind a core service of the test's own (a fresh pipe, its own event dispatcher),
// with the geo data files that initialising the core copies into the home directory.

#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "models/profile.h"
#include "packages/kelm_api.h"
#include "storage/path.h"

#include "core_pipe/core_pipe.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <memory>

namespace startuptest {

// Two proxies and DIRECT in one selector, the rules sending everything through it.
inline const QByteArray kProfileYaml = "mixed-port: 0\n"
                                       "proxies:\n"
                                       "  - {name: hk, type: ss, server: 127.0.0.1, port: 1}\n"
                                       "  - {name: jp, type: socks5, server: 127.0.0.1, port: 2}\n"
                                       "proxy-groups:\n"
                                       "  - {name: Proxy, type: select, proxies: [hk, jp, DIRECT]}\n"
                                       "rules:\n"
                                       "  - MATCH,Proxy\n";

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    f.write(bytes);
}

inline QString corePath() {
    return qvtest::binDir() + QStringLiteral("/QuorvelCore");
}

// The geo data files that initialising the core copies into the home directory.
inline void provideGeoAssets(const QString& dir) {
    for (const QString& name : qv::CoreController::geoFileNames())
        writeFile(QDir(dir).filePath(name), "geo " + name.toUtf8());
    qv::CoreController::setGeoAssetDir(dir);
}

// The core as the client starts it, over a pipe of its own; the home directory is the process-wide one.
struct StandInCore {
    StandInCore() {
        qvtest::run(qv::KelmLib::init());
        provideGeoAssets(assets.path());
        qv::CoreServiceOptions options;
        options.pipeName = QString::fromLatin1(qv::pipe::kPipePrefix) +
                           QString::number(QRandomGenerator::system()->bounded(1u << 30), 36);
        options.corePath = corePath();
        options.events = &events;
        service = qv::CoreService::create(options);
        qvtest::waitUntil([&] { return service->isServing(); });
        controller = std::make_unique<qv::CoreController>(service);
    }
    ~StandInCore() {
        qvtest::run(service->destroy());
        controller.reset();
        service.reset();
    }

    // Starts the core, initialises it with the home directory and has it load `yaml` as its configuration.
    bool startWith(const QByteArray& yaml, const qv::OrderedMap<QString, QString>& selected = {}) {
        if (!qvtest::run(controller->preload()).isEmpty()) return false;
        if (!qvtest::waitUntil([&] { return controller->isCompleted(); })) return false;
        if (!qvtest::run(controller->init(6))) return false;
        writeFile(qv::appPath().homeDirPath() + QStringLiteral("/config.yaml"), yaml);
        const std::optional<QString> answer =
            qvtest::run(controller->setupConfig(qv::SetupParams{selected, QStringLiteral("http://t.test/")}));
        return answer && answer->isEmpty();
    }

    // What the core itself has selected in the group now.
    QString nowOf(const QString& group) {
        const qv::ProxiesData data = qvtest::run(controller->getProxiesRaw());
        for (const qv::Group& g : data.toGroups())
            if (g.name == group) return g.now.value_or(QString());
        return {};
    }

    qvtest::TempHome assets;
    qv::CoreEventManager events;
    std::shared_ptr<qv::CoreService> service;
    std::unique_ptr<qv::CoreController> controller;
};

} // namespace startuptest
