/*
 * Holds one process-wide set of replaceable services and sends requests for ids, order keys and
 * log lines through it. Where a function is not set, the built-in generator or the debug console
 * takes over. A thread's own id source goes before both.
 */
#include "models/model_services.h"

#include "base/indexing.h"
#include "base/redact.h"
#include "base/snowflake.h"

#include <QDebug>

#include <utility>

namespace qv {

namespace {
ModelServices& services() {
    static ModelServices s;
    return s;
}

thread_local const std::function<qint64()>* threadIdSource = nullptr;
} // namespace

const ModelServices& modelServices() {
    return services();
}

ModelServices installModelServices(ModelServices next) {
    std::swap(services(), next);
    return next;
}

// The thread keeps a pointer into this object, so guards must end on the thread that made them,
// the innermost first; each then restores the source it displaced.
ThreadIdSource::ThreadIdSource(std::function<qint64()> source)
    : source_(std::move(source)), previous_(threadIdSource) {
    threadIdSource = &source_;
}

ThreadIdSource::~ThreadIdSource() {
    threadIdSource = previous_;
}

qint64 newRecordId() {
    if (threadIdSource) return (*threadIdSource)();
    const auto& s = services();
    return s.newId ? s.newId() : snowflake().id();
}

QString orderKeyBefore(const std::optional<QString>& key) {
    const auto& s = services();
    return s.keyBetween ? s.keyBetween(std::nullopt, key) : indexing().generateKeyBetween(std::nullopt, key);
}

void modelLog(const QString& text, LogLevel level) {
    const auto& s = services();
    if (s.log) {
        s.log(text, level);
        return;
    }
    qDebug().noquote() << QStringLiteral("[APP] ") + redactSecrets(text);
}

} // namespace qv
