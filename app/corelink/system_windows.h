#pragma once

#include "corelink/request_helper.h"
#include "corelink/system_log_sink.h"
#include "corelink/system_service_control.h"
#include "enum/enum.h"

#include <QCoroTask>

namespace qv {

// How long the installation waits for the service to come up: a short settling pause, then a number of
// queries a fixed time apart.
struct ServiceWaitTiming {
    int settleMs = 300;
    int attempts = 15;
    int intervalMs = 1000;
};

// Installing, querying and the elevated start of the helper service.
class Windows {
public:
    Windows(ServiceControl& control, HelperRequest& helper, QString helperPath, SystemLogSink log = {},
            ServiceWaitTiming timing = {});

    // none: not installed or the query failed; presence: installed but not running or its ping does not
    // match; running: running and its ping answered "ok".
    QCoro::Task<WindowsHelperServiceStatus> checkService();
    // Installs (replacing a stale installation) and starts the service; true when it runs and answers at the
    // end.
    QCoro::Task<bool> registerService();
    QCoro::Task<bool> runas(QString program, QStringList arguments);
    // Whether the last question to the helper went unanswered because it stayed busy.
    bool helperBusy() const;

private:
    void logStart(const ElevatedStart& start);

    ServiceControl& control_;
    HelperRequest& helper_;
    QString helperPath_;
    SystemLogSink log_;
    ServiceWaitTiming timing_;
};

} // namespace qv
