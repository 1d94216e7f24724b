/*
 * Converts requests, replies, events and parameter records to JSON, and replies and events back
 * from it. Records whose fields map plainly onto keys go through the generic field-driven reader
 * and writer, while replies are converted by hand because their code travels as a number.
 * Parameter records are nested as text: toData() builds the object first, then dumps it into the
 * string a request carries as its data.
 */
#include "models/core_messages.h"

#include "models/record_json.h"

#include <QRandomGenerator>

namespace qv {

namespace {

// A parameter record travels as the JSON text of its object.
Json textOf(const Json& object) {
    // The dumped text becomes a JSON string value, not an object, so it is quoted again when the
    // request is serialised: {"a":1} travels as "{\"a\":1}".
    return json::dump(object);
}

} // namespace

Json Action::toJson() const {
    return json::writeRecord(*this);
}

Outcome<std::optional<Json>> ActionResult::toResult() const {
    if (code == ResultType::success) return data;
    if (!data) return Failure{ErrorKind::internal, QStringLiteral("null")};
    // Text is taken as it is, because dumping it would put quotation marks around the failure
    // message.
    if (data->is_string())
        return Failure{ErrorKind::internal, json::toQString(data->get_ref<const std::string&>())};
    return Failure{ErrorKind::internal, json::toQString(json::dump(*data))};
}

ActionResult ActionResult::readJson(const Json& j) {
    if (!j.is_object()) json::throwType(kTypeName, "an object", j);
    ActionResult r;
    auto method = j.find("method");
    if (method == j.end() || method->is_null())
        throw FormatError(missingEnumMessage(storedNames<ActionMethod>()));
    r.method = json::read<ActionMethod>(*method, "method");
    if (auto it = j.find("data"); it != j.end()) r.data = json::read<std::optional<Json>>(*it, "data");
    if (auto it = j.find("id"); it != j.end()) r.id = json::read<std::optional<QString>>(*it, "id");
    // A missing or null code keeps the default, success. Reading the number as a double accepts 0
    // and 0.0 alike, while 0.5 matches neither value and throws.
    if (auto it = j.find("code"); it != j.end() && !it->is_null()) {
        if (!it->is_number()) json::throwType("code", "a number", *it);
        const double c = it->get<double>();
        if (c == 0)
            r.code = ResultType::success;
        else if (c == -1)
            r.code = ResultType::error;
        else
            throw FormatError(unsupportedEnumMessage(json::toQString(it->dump()), storedNames<ResultType>()));
    }
    return r;
}

Json ActionResult::writeJson() const {
    Json out = Json::object();
    out["method"] = json::write(method);
    out["data"] = json::write(data);
    out["id"] = json::write(id);
    out["code"] = code == ResultType::success ? 0 : -1;
    return out;
}

CoreEvent CoreEvent::fromJson(const Json& j) {
    return json::readRecord<CoreEvent>(j);
}
Json CoreEvent::toJson() const {
    return json::writeRecord(*this);
}

Json InitParams::toJson() const {
    return json::writeRecord(*this);
}
Json InitParams::toData() const {
    return textOf(toJson());
}

Json SetupParams::toJson() const {
    return json::writeRecord(*this);
}
Json SetupParams::toData() const {
    return textOf(toJson());
}

Json UpdateParams::writeJson() const {
    Json out = json::writeRecord(*this);
    // The secret is not in fields(), so writeRecord leaves it out and it has to be added here.
    if (externalController == ExternalControllerStatus::open)
        out["secret"] = json::toStd(secret.isEmpty() ? controllerSecret() : secret);
    return out;
}
Json UpdateParams::toData() const {
    return textOf(writeJson());
}

Json ChangeProxyParams::toJson() const {
    return json::writeRecord(*this);
}
Json ChangeProxyParams::toData() const {
    return textOf(toJson());
}

Json UpdateGeoDataParams::toJson() const {
    return json::writeRecord(*this);
}
Json UpdateGeoDataParams::toData() const {
    return textOf(toJson());
}

Json asyncTestDelayData(const QString& proxyName, const QString& testUrl) {
    Json o = Json::object();
    o["proxy-name"] = json::toStd(proxyName);
    o["timeout"] = 8000;
    o["test-url"] = json::toStd(testUrl);
    return textOf(o);
}

QString controllerSecret() {
    // The static is initialised once, so every later call returns the same text.
    static const QString secret = [] {
        QByteArray bytes(32, Qt::Uninitialized);
        // fillRange counts 32-bit words, not bytes: 32 / 4 = 8 words, which become 64 hexadecimal
        // digits. The size must stay a multiple of 4, or the last bytes would be left
        // uninitialised.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        return QString::fromLatin1(bytes.toHex());
    }();
    return secret;
}

} // namespace qv
