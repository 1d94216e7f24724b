/*
 * Each operation turns its arguments into JSON data, sends them through request() to the shared
 * handler, and reduces the reply to a typed value. Plain text and bool answers go through
 * requestText and requestBool; operations that must tell silence from an empty answer look at the
 * optional reply themselves before unpacking it. Connection matters such as preload, shutdown and
 * cancelPending bypass request() and go straight to the handler. Besides the handler, the state is
 * the optional groups task and one process-wide asset directory, which has to be set before init()
 * to have an effect on its seeding.
 */
#include "core/core_controller.h"

#include "core/core_service.h"
#include "models/error.h"
#include "models/json_text.h"
#include "models/print.h"
#include "storage/file.h"
#include "storage/path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qv {

namespace {

// The static is built on first use and handed out by reference, so the directory can be set before
// a controller exists.
QString& assetDirSetting() {
    static QString dir;
    return dir;
}

// A reply's data as the text it must be; an absent reply or data is the empty text.
QString replyText(const std::optional<CoreReply>& reply) {
    // The empty text does not show why it is empty. Callers that must recognise a missing reply,
    // such as validateConfig and setupConfig, test the optional before they come here.
    if (!reply || !reply->ok()) return QString();
    const std::optional<Json>& data = reply->value();
    if (!data || data->is_null()) return QString();
    if (!data->is_string()) json::throwType("reply", "a text", *data);
    return json::toQString(data->get_ref<const std::string&>());
}

// replyText without copying: the text is moved out of the reply.
std::string takeReplyText(CoreReply& reply) {
    if (!reply.ok()) return {};
    std::optional<Json>& data = reply.value();
    if (!data || data->is_null()) return {};
    if (!data->is_string()) json::throwType("reply", "a text", *data);
    // The reply keeps a moved-from string afterwards, so its data must not be read again. This is
    // why the parameter is not const.
    return std::move(data->get_ref<std::string&>());
}

// Absent data is false, but a JSON null that is present is not a boolean and throws, unlike in
// replyText, where null counts as absent.
bool replyBool(const std::optional<CoreReply>& reply) {
    if (!reply || !reply->ok()) return false;
    const std::optional<Json>& data = reply->value();
    if (!data) return false;
    if (!data->is_boolean()) json::throwType("reply", "a bool", *data);
    return data->get<bool>();
}

// Gives a JSON string whose content is the serialised object, not the object itself: {"data":"x"}
// becomes one text value that the receiver has to parse again.
Json jsonTextOf(Json object) {
    return json::dump(object);
}

} // namespace

// Each name serves both as the source name in the asset directory and as the target name in the
// home directory.
const QStringList& CoreController::geoFileNames() {
    static const QStringList names = {QStringLiteral("GEOIP.metadb"), QStringLiteral("GEOIP.dat"),
                                      QStringLiteral("GEOSITE.dat"), QStringLiteral("ASN.mmdb")};
    return names;
}

CoreController::CoreController(std::shared_ptr<CoreHandlerInterface> handler)
    : _interface(std::move(handler)) {}

// shared_from_this() needs the service to be owned by a shared_ptr already. The controller then
// shares that ownership, so the service lives at least as long as the controller.
CoreController& CoreController::instance() {
    static CoreController controller(CoreService::instance().shared_from_this());
    return controller;
}

// An empty text brings back the default directory. Files that were seeded earlier are not touched.
void CoreController::setGeoAssetDir(const QString& dir) {
    assetDirSetting() = dir;
}

// Worked out anew on each call; with the executable in /opt/app and nothing set, the result is
// /opt/app/assets/data.
QString CoreController::geoAssetDir() {
    const QString& dir = assetDirSetting();
    return dir.isEmpty()
               ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/data"))
               : dir;
}

// An empty timeoutMs is passed on as it is, which leaves the limit to the handler; getDelay is the
// one operation here that sets its own.
QCoro::Task<std::optional<CoreReply>> CoreController::request(ActionMethod method, std::optional<Json> data,
                                                              std::optional<qint64> timeoutMs) {
    return _interface->_invoke(method, std::move(data), timeoutMs);
}

QCoro::Task<QString> CoreController::requestText(ActionMethod method, std::optional<Json> data) {
    QCoro::Task<std::optional<CoreReply>> asking = request(method, std::move(data));
    const std::optional<CoreReply> reply = co_await asking;
    co_return replyText(reply);
}

QCoro::Task<bool> CoreController::requestBool(ActionMethod method, std::optional<Json> data) {
    QCoro::Task<std::optional<CoreReply>> asking = request(method, std::move(data));
    const std::optional<CoreReply> reply = co_await asking;
    co_return replyBool(reply);
}

// Relies on QCoro starting a coroutine when it is called and letting it run on after its Task is
// dropped, so leaving this function does not withdraw the request.
void CoreController::requestUnawaited(ActionMethod method) {
    QCoro::Task<std::optional<CoreReply>> asking = request(method);
    Q_UNUSED(asking); // its reply is never read
}

// Runs synchronously and can be repeated: if one file fails, those copied before it stay, and the
// next call goes on with the missing ones.
void CoreController::initGeo() {
    try {
        const QString home = appPath().homeDirPath();
        if (!QDir().mkpath(home)) throw AppError(ErrorKind::io, QStringLiteral("cannot create %1").arg(home));
        const QDir assets(geoAssetDir());
        for (const QString& name : geoFileNames()) {
            const QString target = QDir(home).filePath(name);
            // Only existence counts, so a file already in the home directory is never overwritten,
            // even when the asset directory holds a different one.
            if (QFileInfo::exists(target)) continue;
            QFile asset(assets.filePath(name));
            if (!asset.open(QIODevice::ReadOnly))
                throw AppError(
                    ErrorKind::io,
                    QStringLiteral("cannot read %1: %2").arg(asset.fileName(), asset.errorString()));
            safeWriteAsBytes(target, asset.readAll());
        }
    } catch (const std::exception& e) {
        commonPrint().log(QStringLiteral("Failed to initialize geo data: ") + QString::fromUtf8(e.what()),
                          LogLevel::error);
        // A bare throw passes on the same exception with its original type, so init() fails as
        // well and does not send initClash.
        throw;
    }
}

// Seeding comes first, so the geo files are in the home directory before the core is told to use
// it. As this is a coroutine, a seeding error reaches the caller when the task is awaited.
QCoro::Task<bool> CoreController::init(int version) {
    initGeo();
    const InitParams params{appPath().homeDirPath(), version};
    QCoro::Task<bool> asking = requestBool(ActionMethod::initClash, params.toData());
    const bool done = co_await asking;
    co_return done;
}

QCoro::Task<bool> CoreController::isInit() {
    return requestBool(ActionMethod::getIsInit);
}

QCoro::Task<QString> CoreController::preload() {
    return _interface->preload();
}

QCoro::Task<std::optional<Json>> CoreController::getConfig(ProfileId profileId) {
    const QString path = appPath().getProfilePath(profileId);
    QCoro::Task<std::optional<CoreReply>> asking = request(ActionMethod::getConfig, Json(json::toStd(path)));
    const std::optional<CoreReply> reply = co_await asking;
    if (!reply) co_return std::nullopt;
    if (!reply->ok()) throw CoreError(reply->failure().text);
    Json config = Json::object();
    if (const std::optional<Json>& data = reply->value(); data && !data->is_null()) {
        if (!data->is_object()) json::throwType("getConfig", "an object", *data);
        config = *data;
    }
    // The core names the rules "rule"; the client reads them as "rules".
    Json rules;
    // The value is moved out before erase, which invalidates the iterator. {"a":1,"rule":["x"]}
    // becomes {"a":1,"rules":["x"]}.
    if (auto it = config.find("rule"); it != config.end()) {
        rules = std::move(*it);
        config.erase(it);
    }
    // Written even when the core sent no "rule": the key is then present with null, so readers
    // must accept null as well as a list.
    config["rules"] = std::move(rules);
    std::optional<Json> result = std::move(config);
    co_return result;
}

QCoro::Task<std::optional<QString>> CoreController::validateConfig(QString path) {
    QCoro::Task<std::optional<CoreReply>> asking =
        request(ActionMethod::validateConfig, Json(json::toStd(path)));
    const std::optional<CoreReply> reply = co_await asking;
    if (!reply) co_return std::nullopt;
    co_return replyText(reply);
}

// The core gets a path, not the text, so the temporary file has to outlast the awaited validation.
// It is deleted on both ways out, before a missing answer is turned into an exception.
QCoro::Task<QString> CoreController::validateConfigWithData(QString data) {
    const QString path = appPath().tempFilePath();
    safeWriteAsString(path, data);
    std::optional<QString> complaint;
    try {
        QCoro::Task<std::optional<QString>> validating = validateConfig(path);
        complaint = co_await validating;
    } catch (...) {
        safeDelete(path);
        throw;
    }
    safeDelete(path);
    if (!complaint) throw CoreError(QStringLiteral("validateConfig timed out: the core gave no answer"));
    co_return *complaint;
}

QCoro::Task<std::optional<QString>> CoreController::setupConfig(SetupParams params, Step step) {
    // The request goes out before the step starts; its reply is read once the step has finished.
    QCoro::Task<std::optional<CoreReply>> asking = request(ActionMethod::setupConfig, params.toData());
    // An empty step is skipped. If the step throws, the exception leaves here and the reply to the
    // request already sent is not read.
    if (step) {
        QCoro::Task<void> stepping = step();
        co_await stepping;
    }
    const std::optional<CoreReply> reply = co_await asking;
    if (!reply) co_return std::nullopt;
    co_return replyText(reply);
}

// Unlike setupConfig, this gives the empty text when no reply came, so the caller cannot tell that
// from an empty answer.
QCoro::Task<QString> CoreController::updateConfig(UpdateParams params) {
    return requestText(ActionMethod::updateConfig, params.toData());
}

QCoro::Task<ProxiesData> CoreController::getProxiesRaw() {
    QCoro::Task<std::optional<CoreReply>> asking = request(ActionMethod::getProxies);
    const std::optional<CoreReply> reply = co_await asking;
    // The order of the tests matters, as each one makes the next access valid. Whatever fails them
    // gives empty data instead of an exception.
    if (!reply || !reply->ok() || !reply->value() || reply->value()->is_null()) co_return ProxiesData{};
    co_return ProxiesData::fromJson(*reply->value());
}

QCoro::Task<QList<Group>> CoreController::getProxiesGroups(QString defaultTestUrl, DelayMap delayMap,
                                                           OrderedMap<QString, QString> selectedMap,
                                                           ProxiesSortType sortType) {
    QCoro::Task<ProxiesData> asking = getProxiesRaw();
    ProxiesData data = co_await asking;
    // Without a groups task the groups come straight from the data, and the test URL, delays,
    // selection and sort type have no effect.
    if (!groupsTask_) co_return data.toGroups();
    QCoro::Task<QList<Group>> computing = groupsTask_(std::move(data), std::move(defaultTestUrl),
                                                      std::move(delayMap), std::move(selectedMap), sortType);
    QList<Group> groups = co_await computing;
    co_return groups;
}

QCoro::Task<QString> CoreController::changeProxy(ChangeProxyParams params) {
    return requestText(ActionMethod::changeProxy, params.toData());
}

// The reply's data is a text that itself holds JSON, so it is parsed here a second time. The empty
// text is caught first because it is not valid JSON; it counts as zero-argument Traffic.
QCoro::Task<Traffic> CoreController::requestTraffic(ActionMethod method, bool onlyProxy) {
    QCoro::Task<QString> asking = requestText(method, Json(onlyProxy));
    const QString text = co_await asking;
    if (text.isEmpty()) co_return Traffic{};
    co_return Traffic::fromJson(json::parse(text.toUtf8()));
}

QCoro::Task<Traffic> CoreController::getTraffic(bool onlyProxy) {
    return requestTraffic(ActionMethod::getTraffic, onlyProxy);
}

QCoro::Task<Traffic> CoreController::getTotalTraffic(bool onlyProxy) {
    return requestTraffic(ActionMethod::getTotalTraffic, onlyProxy);
}

void CoreController::resetTraffic() {
    requestUnawaited(ActionMethod::resetTraffic);
}

QCoro::Task<std::optional<QList<TrackerInfo>>> CoreController::getConnections() {
    QCoro::Task<std::optional<CoreReply>> asking = request(ActionMethod::getConnections);
    // Not const, because takeReplyText moves the possibly long text out of it.
    std::optional<CoreReply> reply = co_await asking;
    if (!reply) co_return std::nullopt;
    // A long list is read into records off the user-interface thread as well.
    QCoro::Task<QList<TrackerInfo>> decoding = decodeJsonText(takeReplyText(*reply), [](Json&& j) {
        if (!j.is_object()) json::throwType("getConnections", "an object", j);
        QList<TrackerInfo> connections;
        auto it = j.find("connections");
        // A missing or null list is an answer with no connections, so it gives an empty list and
        // not the "none" that stands for silence.
        if (it == j.end() || it->is_null()) return connections;
        if (!it->is_array()) json::throwType("connections", "a list", *it);
        connections.reserve(qsizetype(it->size()));
        for (const Json& entry : *it)
            connections.append(TrackerInfo::fromJson(entry));
        return connections;
    });
    QList<TrackerInfo> connections = co_await decoding;
    co_return connections;
}

// Waits for the reply but drops it, so a finished task does not tell whether the connection was
// closed.
QCoro::Task<void> CoreController::closeConnection(QString id) {
    QCoro::Task<std::optional<CoreReply>> asking =
        request(ActionMethod::closeConnection, Json(json::toStd(id)));
    co_await asking;
}

QCoro::Task<void> CoreController::closeConnections() {
    QCoro::Task<std::optional<CoreReply>> asking = request(ActionMethod::closeConnections);
    co_await asking;
}

QCoro::Task<void> CoreController::resetConnections() {
    QCoro::Task<std::optional<CoreReply>> asking = request(ActionMethod::resetConnections);
    co_await asking;
}

QCoro::Task<QList<ExternalProvider>> CoreController::getExternalProviders() {
    QCoro::Task<QString> asking = requestText(ActionMethod::getExternalProviders);
    QString text = co_await asking;
    // Returns before decoding, since the empty text is not a JSON document; no reply thus looks
    // the same as no providers.
    if (text.isEmpty()) co_return QList<ExternalProvider>{};
    QCoro::Task<QList<ExternalProvider>> decoding = decodeJsonText(std::move(text), [](Json&& j) {
        if (!j.is_array()) json::throwType("getExternalProviders", "a list", j);
        QList<ExternalProvider> providers;
        providers.reserve(qsizetype(j.size()));
        for (const Json& entry : j)
            providers.append(ExternalProvider::fromJson(entry));
        return providers;
    });
    QList<ExternalProvider> providers = co_await decoding;
    co_return providers;
}

QCoro::Task<std::optional<ExternalProvider>> CoreController::getExternalProvider(QString name) {
    QCoro::Task<QString> asking = requestText(ActionMethod::getExternalProvider, Json(json::toStd(name)));
    const QString text = co_await asking;
    // None covers both a missing reply and an empty text, so it does not prove that the provider
    // is unknown to the core.
    if (text.isEmpty()) co_return std::nullopt;
    co_return ExternalProvider::fromJson(json::parse(text.toUtf8()));
}

QCoro::Task<QString> CoreController::updateExternalProvider(QString name) {
    return requestText(ActionMethod::updateExternalProvider, Json(json::toStd(name)));
}

QCoro::Task<QString> CoreController::sideLoadExternalProvider(QString name, QString data) {
    Json params = Json::object();
    params["providerName"] = json::toStd(name);
    params["data"] = json::toStd(data);
    // The parameters travel as one serialised text, not as a JSON object like those built by
    // toData() may be.
    return requestText(ActionMethod::sideLoadExternalProvider, jsonTextOf(std::move(params)));
}

QCoro::Task<std::optional<QString>> CoreController::updateGeoData(UpdateGeoDataParams params) {
    QCoro::Task<std::optional<CoreReply>> asking = request(ActionMethod::updateGeoData, params.toData());
    const std::optional<CoreReply> reply = co_await asking;
    if (!reply) co_return std::nullopt;
    co_return replyText(reply);
}

QCoro::Task<Delay> CoreController::getDelay(QString testUrl, QString proxyName) {
    // The reply may take 11000 ms while the core's own test limit is 8000 ms, which leaves 3000 ms
    // for a timed-out test to be reported. Mind the argument order: asyncTestDelayData takes the
    // proxy name first, this method the URL.
    QCoro::Task<std::optional<CoreReply>> asking =
        request(ActionMethod::asyncTestDelay, asyncTestDelayData(proxyName, testUrl), kDelayReplyMs);
    const std::optional<CoreReply> reply = co_await asking;
    // The name and URL are filled in here too, so the caller can assign the failure to its proxy
    // and test.
    if (!reply) co_return Delay{proxyName, testUrl, -1};
    co_return Delay::fromJson(json::parse(replyText(reply).toUtf8()));
}

QCoro::Task<qint64> CoreController::getMemory() {
    QCoro::Task<QString> asking = requestText(ActionMethod::getMemory);
    const QString text = co_await asking;
    if (text.isEmpty()) co_return 0;
    bool ok = false;
    // The whole text must be a decimal number within 64 bits: "2048" gives 2048, while "2048 kB"
    // or a number beyond 9223372036854775807 clears ok and throws.
    const qint64 bytes = text.toLongLong(&ok, 10);
    if (!ok) throw FormatError(QStringLiteral("getMemory: \"%1\" is not a whole number").arg(text));
    co_return bytes;
}

QCoro::Task<void> CoreController::requestGc() {
    QCoro::Task<std::optional<CoreReply>> asking = request(ActionMethod::forceGc);
    co_await asking;
}

QCoro::Task<bool> CoreController::startListener() {
    return requestBool(ActionMethod::startListener);
}

QCoro::Task<bool> CoreController::stopListener() {
    return requestBool(ActionMethod::stopListener);
}

void CoreController::startLog() {
    requestUnawaited(ActionMethod::startLog);
}

QCoro::Task<QString> CoreController::deleteFile(QString path) {
    return requestText(ActionMethod::deleteFile, Json(json::toStd(path)));
}

QCoro::Task<void> CoreController::crash() {
    QCoro::Task<std::optional<CoreReply>> asking = request(ActionMethod::crash);
    co_await asking;
}

QCoro::Task<bool> CoreController::shutdown(bool waitDisconnect) {
    return _interface->shutdown(waitDisconnect);
}

QCoro::Task<bool> CoreController::destroy() {
    return _interface->destroy();
}

// A momentary answer read without waiting; it can be out of date after the next co_await.
bool CoreController::isCompleted() const {
    return _interface->completer().isCompleted();
}

void CoreController::cancelPending() {
    _interface->cancelPending();
}

} // namespace qv
