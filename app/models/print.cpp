/*
 * Writes masked log lines to the console and passes them on to an attached sink. The atomic owner
 * thread decides who may go further: the sink and the cached time stamp are used only after the
 * calling thread has proved to be the owner.
 */
#include "models/print.h"

#include "base/clock.h"
#include "base/redact.h"
#include "models/core_payloads.h"

#include <QThread>

Q_LOGGING_CATEGORY(lcQuorvelApp, "quorvel.app")

namespace qv {

void CommonPrint::log(const QString& text, LogLevel level) {
    const QString line = redactSecrets(QStringLiteral("[APP] ") + text);
    qCInfo(lcQuorvelApp).noquote() << line;
    if (owner_.load(std::memory_order_acquire) != QThread::currentThread()) return;
    sink_(Log{level, line, stamp()});
}

const QString& CommonPrint::stamp() {
    const qint64 micros = Clock::instance().nowMicros();
    // Rounds down for times before the epoch too: -1,500,000 microseconds give second -2, where
    // plain division would give -1.
    const qint64 second = micros >= 0 ? micros / 1'000'000 : -1 - (-micros - 1) / 1'000'000;
    if (second != stampSecond_) {
        stamp_ = logTimeStamp();
        stampSecond_ = second;
    }
    return stamp_;
}

void CommonPrint::attach(Sink sink) {
    // The sink is stored before the owner is published, so a thread that finds itself the owner
    // also finds the sink in place.
    sink_ = std::move(sink);
    owner_.store(sink_ ? QThread::currentThread() : nullptr, std::memory_order_release);
}

void CommonPrint::detach() {
    owner_.store(nullptr, std::memory_order_release);
    sink_ = nullptr;
}

void logUncaughtError(const QString& what) {
    QString why;
    try {
        throw;
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    } catch (...) {
        why = QStringLiteral("unknown error");
    }
    commonPrint().log(QStringLiteral("uncaught error in ") + what + QStringLiteral(": ") + why,
                      LogLevel::error);
}

CommonPrint& commonPrint() {
    static CommonPrint instance;
    return instance;
}

} // namespace qv
