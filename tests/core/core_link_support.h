#pragma once

// What the core link tests share: a service over the real bridge with its own event dispatcher, a record of
// the client's log lines and of the events dispatched, and a temporary home.

#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_service.h"
#include "models/print.h"
#include "packages/kelm_api.h"
#include "storage/path.h"

#include "core_pipe/core_pipe.h"
#include "support/test_support.h"

#include <QRandomGenerator>

#include <memory>
#include <vector>

namespace coretest {

struct EventLog : qv::CoreEventListener {
    std::vector<QString> crashes;
    std::vector<qv::Log> logs;
    void onCrash(const QString& message) override { crashes.push_back(message); }
    void onLog(const qv::Log& log) override { logs.push_back(log); }
    bool hasCrash(const QString& message) const {
        return std::find(crashes.begin(), crashes.end(), message) != crashes.end();
    }
};

struct LogLines {
    std::vector<std::pair<qv::LogLevel, QString>> lines;
    int count(const QString& text) const {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const auto& l) { return l.second == QStringLiteral("[APP] ") + text; }));
    }
    bool contains(const QString& part) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& l) { return l.second.contains(part); });
    }
};

inline QString freshPipeName() {
    return QString::fromLatin1(qv::pipe::kPipePrefix) +
           QString::number(QRandomGenerator::system()->bounded(1u << 30), 36);
}

inline QString corePath() {
    return qvtest::binDir() + QStringLiteral("/QuorvelCore");
}

// Sets (or, with an empty value, clears) the fault the stand-in core is started with, for the life of the
// object.
class CoreFault {
public:
    explicit CoreFault(const QByteArray& fault) { qputenv("QUORVEL_CORE_FAULT", fault); }
    ~CoreFault() { qunsetenv("QUORVEL_CORE_FAULT"); }
};

class CoreLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::run(qv::KelmLib::init());
        ASSERT_TRUE(home.isValid());
        qv::appPath().setDirs({home.path(), {}});
        qv::commonPrint().attach(
            [this](const qv::Log& entry) { logLines.lines.emplace_back(entry.logLevel, entry.payload); });
        events.addListener(&eventLog);
    }

    void TearDown() override {
        if (service) qvtest::run(service->destroy());
        controller.reset();
        service.reset();
        qv::commonPrint().detach();
        qv::appPath().setDirs({});
    }

    // A service that serves the pipe, and the facade over it.
    void serve(std::shared_ptr<qv::CoreHelperLink> helper = {}, QString core = corePath()) {
        qv::CoreServiceOptions options;
        options.pipeName = freshPipeName();
        options.corePath = std::move(core);
        options.helper = std::move(helper);
        options.events = &events;
        service = qv::CoreService::create(options);
        ASSERT_TRUE(qvtest::waitUntil([&] { return service->isServing(); }));
        controller = std::make_unique<qv::CoreController>(service);
    }

    // Lets queued events reach the listeners.
    void settle(int ms = 50) {
        qvtest::waitUntil([] { return false; }, ms);
    }

    qvtest::TempHome home;
    qv::CoreEventManager events;
    EventLog eventLog;
    LogLines logLines;
    std::shared_ptr<qv::CoreService> service;
    std::unique_ptr<qv::CoreController> controller;
};

} // namespace coretest
