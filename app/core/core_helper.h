#pragma once

// What the core start needs of the helper service: whether it runs and answers, and starting and stopping a
// core through it.

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

struct SystemServices;

class CoreHelperLink {
public:
    virtual ~CoreHelperLink() = default;
    // Whether the helper service is installed, runs and answers its ping with a match.
    virtual QCoro::Task<bool> checkIsAdmin() = 0;
    // Asks the helper to start the core with the pipe name; true when it did and gave a session id.
    virtual QCoro::Task<bool> startCoreByHelper(QString pipeName) = 0;
    // Asks the helper to stop the core it started; nothing happens without a session id.
    virtual QCoro::Task<bool> stopCoreByHelper() = 0;
    // The account the helper runs as: a core that it started is a process of that account.
    virtual std::optional<uint> serviceUid() = 0;
    // Whether the last question to the helper went unanswered because it stayed busy.
    virtual bool helperBusy() const { return false; }
};

// The helper link over the client's helper-service client and probes.
class SystemHelperLink final : public CoreHelperLink {
public:
    explicit SystemHelperLink(SystemServices& services) : services_(services) {}

    QCoro::Task<bool> checkIsAdmin() override;
    QCoro::Task<bool> startCoreByHelper(QString pipeName) override;
    QCoro::Task<bool> stopCoreByHelper() override;
    std::optional<uint> serviceUid() override;
    bool helperBusy() const override;

private:
    SystemServices& services_;
};

} // namespace qv
