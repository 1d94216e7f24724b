#pragma once

// The few services that the records' own operations take from elsewhere: fresh record ids, fractional order
// keys and the client's log. Ids and keys come from the user-interface thread's generators unless another
// source is installed; the log goes to the debug console until the controller installs the client's log.
// Tests install fakes. Installed before record operations run; read-only afterwards.

#include "enum/enum.h"

#include <QString>

#include <functional>
#include <optional>

namespace qv {

struct ModelServices {
    // A fresh 64-bit record id; throws when the generator refuses one.
    std::function<qint64()> newId;
    // A key that sorts strictly between a and b (an absent bound is the open end); throws on a malformed key.
    std::function<QString(const std::optional<QString>& a, const std::optional<QString>& b)> keyBetween;
    // The client's log: a line and its level.
    std::function<void(const QString& text, LogLevel level)> log;
};

const ModelServices& modelServices();
// Installs the services and returns those installed before (so a test can put them back).
ModelServices installModelServices(ModelServices services);

// A fresh record id: from the current thread's own source when one is set, else from the installed one.
qint64 newRecordId();

// Makes `source` the id source of the current thread while the guard lives: a background worker that makes
// records with fresh ids runs its own generator (the user-interface thread's is not thread-safe).
class ThreadIdSource {
public:
    explicit ThreadIdSource(std::function<qint64()> source);
    ~ThreadIdSource();
    ThreadIdSource(const ThreadIdSource&) = delete;
    ThreadIdSource& operator=(const ThreadIdSource&) = delete;

private:
    std::function<qint64()> source_;
    const std::function<qint64()>* previous_;
};
// A key that sorts before `key` ("a0" for none).
QString orderKeyBefore(const std::optional<QString>& key);
// Logs through the installed log; without one the line goes to the debug console.
void modelLog(const QString& text, LogLevel level = LogLevel::info);

} // namespace qv
