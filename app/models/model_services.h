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

// A fresh record id.
qint64 newRecordId();
// A key that sorts before `key` ("a0" for none).
QString orderKeyBefore(const std::optional<QString>& key);
// Logs through the installed log; without one the line goes to the debug console.
void modelLog(const QString& text, LogLevel level = LogLevel::info);

} // namespace qv
