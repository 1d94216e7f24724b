// The core's replies and events as the client reads them: the message record, the event, and each payload
// record that a reply or event carries. Every reader fails only with FormatError, and a record read writes
// a JSON form that reads back as the same record.

#include "fuzz_target.h"

#include "models/core_messages.h"
#include "models/core_payloads.h"
#include "models/record_json.h"

#include <QString>

namespace {

using qv::FormatError;
using qv::Json;

// Reads `j` as T the way the client does; what was read must survive its own JSON form where the record
// reads that form (a provider is read in the core's form and written in the client's).
template <typename T> void readsAsRecord(const Json& j, const char* what, bool readsOwnForm = true) {
    T first;
    try {
        first = T::fromJson(j);
    } catch (const FormatError&) {
        return;
    }
    if (!readsOwnForm) return;
    const Json written = first.toJson();
    try {
        T again = T::fromJson(written);
        if constexpr (std::is_same_v<T, qv::Log>) again.dateTime = first.dateTime; // stamped when read
        if (!(again == first))
            qvfuzz::fail(std::string(what) + " reads back otherwise from its JSON form " + written.dump());
    } catch (const FormatError& e) {
        qvfuzz::fail(std::string(what) + " does not read its own JSON form " + written.dump() + ": " +
                     e.what());
    }
}

void readsAsEveryPayload(const Json& j) {
    readsAsRecord<qv::CoreEvent>(j, "an event");
    readsAsRecord<qv::Log>(j, "a log line");
    readsAsRecord<qv::Delay>(j, "a delay");
    readsAsRecord<qv::TrackerInfo>(j, "a connection");
    readsAsRecord<qv::Traffic>(j, "a traffic sample");
    readsAsRecord<qv::ExternalProvider>(j, "a provider", false);
    readsAsRecord<qv::Group>(j, "a group");
    try {
        (void)qv::ProxiesData::fromJson(j).toGroups();
    } catch (const FormatError&) {
    }
    // Lists of records, as the connections and providers replies carry them.
    const Json* list = j.is_array() ? &j : nullptr;
    if (j.is_object())
        if (auto it = j.find("connections"); it != j.end() && it->is_array()) list = &*it;
    if (list)
        for (const Json& entry : *list) {
            readsAsRecord<qv::TrackerInfo>(entry, "a connection of a list");
            readsAsRecord<qv::ExternalProvider>(entry, "a provider of a list", false);
        }
}

} // namespace

QV_FUZZ_TARGET(core_payload, 16000,
               {"\"method\":",
                "\"data\":",
                "\"id\":",
                "\"code\":",
                "\"type\":",
                "\"log\"",
                "\"delay\"",
                "\"request\"",
                "\"loaded\"",
                "\"crash\"",
                "\"getProxies\"",
                "\"message\"",
                "\"\"",
                "-1",
                "0",
                "null",
                "true",
                "1e400",
                "-9223372036854775809",
                "18446744073709551616",
                "\"now\":",
                "\"all\":",
                "\"proxies\":",
                "\"Selector\"",
                "\"url-test\"",
                "\"name\":",
                "\"value\":",
                "\"start\":",
                "\"2024-03-05T14:07:09.123456Z\"",
                "\"+300000-01-01T00:00:00Z\"",
                "\"metadata\":",
                "\"chains\":",
                "\"payload\":",
                "\"up\":",
                "\"down\":",
                "{",
                "}",
                "[",
                "]",
                ",",
                "\\u0000",
                "\\ud800"}) {
    // As the client reads a frame: UTF-8 text, trimmed, parsed.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Json j;
    try {
        j = qv::json::parse(text.trimmed().toUtf8());
    } catch (const FormatError&) {
        return 0;
    }
    if (j.is_object()) {
        try {
            const qv::ActionResult result = qv::ActionResult::readJson(j);
            (void)result.toResult();
            if (result.isEvent()) readsAsRecord<qv::CoreEvent>(result.data.value_or(Json()), "an event");
            const qv::ActionResult again = qv::ActionResult::readJson(result.writeJson());
            qvfuzz::check(again == result, "a message reads back otherwise from its JSON form");
            if (result.data) readsAsEveryPayload(*result.data);
        } catch (const FormatError&) {
        }
    }
    readsAsEveryPayload(j);
    return 0;
}
