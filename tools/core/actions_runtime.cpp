// The actions about traffic, the listener, delays and providers.

#include "actions.h"

#include "util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

#include <memory>

namespace core {
namespace {

// The second field of statm counts resident pages, so 1200 pages of 4096 bytes give 4915200. The
// result is 0 on other systems or when the file cannot be read.
qint64 residentBytes() {
#ifdef Q_OS_LINUX
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (statm.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = statm.readAll().split(' ');
        if (fields.size() > 1) return fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE);
    }
#endif
    return 0;
}

Json trafficJson(const ConnectionTracker::Counts& c) {
    return Json{{"up", c.up}, {"down", c.down}};
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failed write leaves
// the previous file whole. The error text is set only on failure. The result of mkpath needs no
// check, since open fails if the directory is missing.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The order matters: commit is reached only after all bytes were accepted, and a file object
    // destroyed without a commit discards its temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

// The request's flag goes to the tracker unchanged. The reply is a text holding JSON, not an
// object, as in getTotalTraffic.
void Actions::getTraffic(const Json& data, const Reply& reply) {
    reply(jsonText(trafficJson(tracker_.rate(flagOf(data)))), true);
}

void Actions::getTotalTraffic(const Json& data, const Reply& reply) {
    reply(jsonText(trafficJson(tracker_.total(flagOf(data)))), true);
}

void Actions::resetTraffic(const Json&, const Reply& reply) {
    tracker_.resetTotals();
    reply(true, true);
}

// The process's resident memory travels in the same answer as the connections and is 0 where it
// cannot be read.
void Actions::getConnections(const Json&, const Reply& reply) {
    reply(jsonText(tracker_.connectionsJson(residentBytes())), true);
}

// Passes false, where resetConnections, stopListener and shutdown pass true.
void Actions::closeConnections(const Json&, const Reply& reply) {
    tracker_.closeAll(false);
    reply(true, true);
}

void Actions::resetConnections(const Json&, const Reply& reply) {
    tracker_.closeAll(true);
    reply(true, true);
}

void Actions::closeConnection(const Json& data, const Reply& reply) {
    reply(tracker_.close(textOf(data)), true);
}

// Opens the port in force and clears listening_ on failure, which is how startListener learns the
// outcome. The range is tested before the cast because quint16 would wrap: 70000 would turn into
// 4464. Port 0 goes to listen too, but no address is logged for it.
void Actions::reopenListener() {
    QString error;
    if (port_ < 0 || port_ > 65535 || !mixedPort_.listen(quint16(port_), &error)) {
        log_.error(QStringLiteral("Start Mixed(http+socks) server error: %1").arg(error));
        listening_ = false;
        return;
    }
    if (port_ > 0) log_.info(QStringLiteral("Mixed(http+socks) proxy listening at: 127.0.0.1:%1").arg(port_));
}

// listening_ is set before the attempt, so that a failure in reopenListener can clear it and the
// reply shows the real state.
void Actions::startListener(const Json&, const Reply& reply) {
    listening_ = true;
    reopenListener();
    // A second start without a stop between them keeps the clock running from the first.
    if (listening_ && !runTime_.isValid()) runTime_.start();
    reply(listening_, true);
}

// Stops accepting before it closes what is open, so no connection arrives in between. Invalidating
// the clock makes getRunTime report 0 and lets the next start count from the beginning.
void Actions::stopListener(const Json&, const Reply& reply) {
    listening_ = false;
    mixedPort_.stop();
    tracker_.closeAll(true);
    runTime_.invalidate();
    reply(true, true);
}

// Milliseconds as text, so a minute and a half is "90000". The validity test is needed because
// elapsed has no defined result on a timer that is not running.
void Actions::getRunTime(const Json&, const Reply& reply) {
    reply(std::to_string(runTime_.isValid() ? runTime_.elapsed() : 0), true);
}

void Actions::getMemory(const Json&, const Reply& reply) {
    reply(std::to_string(residentBytes()), true);
}

// Country lookups need a geo database, which this core does not read.
void Actions::getCountryCode(const Json&, const Reply& reply) {
    reply("", true);
}

void Actions::startLog(const Json&, const Reply& reply) {
    log_.setStreaming(true);
    reply(true, true);
}

void Actions::stopLog(const Json&, const Reply& reply) {
    log_.setStreaming(false);
    reply(true, true);
}

// Turns the mode into a policy name, the policy into a chain of proxies and the chain's first name
// into a carrier. Global mode skips the rules and leaves the rule fields unset. Rule mode without
// a match, and any mode other than these two, end at DIRECT.
Route Actions::route(const ConnMeta& meta) const {
    Route r;
    std::string policy = "DIRECT";
    if (mode_ == "global") {
        policy = "GLOBAL";
    } else if (mode_ == "rule") {
        const RuleHit hit = rules_.match(meta, &providers_);
        if (hit.matched) {
            policy = hit.target;
            r.rule = hit.type;
            r.rulePayload = hit.payload;
        }
    }
    // chainOf names a group here when groups select each other. The error is put in the route and
    // the remaining fields are still filled.
    std::string loop;
    r.chains = table_.chainOf(policy, &loop);
    if (!loop.empty())
        r.error = QStringLiteral("proxy groups select each other: %1").arg(QString::fromStdString(loop));
    // The front of the chain is the entry that carries the connection, so its type decides the
    // flags below. A name the table does not know counts as Direct.
    const auto* last = table_.find(r.chains.front());
    const std::string type = last ? last->type : "Direct";
    r.reject = type == "Reject" || type == "RejectDrop";
    // Whatever is neither a rejecting nor a direct type counts as proxied, so new proxy types need
    // no change here.
    r.proxied = !r.reject && type != "Direct" && type != "Pass" && type != "Compatible";
    r.carrier = carrierFor(r.chains.front());
    return r;
}

// An unknown name gets a direct carrier under the name that was asked for, matching the fallback
// in route. Reaching a group means that the chain ended on one, and it is refused instead of sent
// out directly.
Carrier Actions::carrierFor(const std::string& name) const {
    const ProxyTable::Entry* e = table_.find(name);
    if (!e || e->type == "Direct" || e->type == "Pass" || e->type == "Compatible") {
        Carrier direct;
        direct.name = name;
        direct.type = e ? e->type : "Direct";
        return direct;
    }
    if (e->group) return refusedCarrier(e->name, e->type); // a Relay's chain of hops
    return carrierOf(e->proxy);
}

// The tracker gives null when it has no record for the id, and then no event is sent.
void Actions::connectionOpened(const std::string& id) {
    Json info = tracker_.trackerJson(id);
    if (!info.is_null()) events_("request", std::move(info));
}

// Works in three ways: a single proxy or Relay is tested directly, an automatic group tests all
// its members, and any other group passes the test on to its current choice. The depth starts at 0
// and the limit of 8 ends groups that contain each other, with a failure instead of endless
// recursion.
void Actions::measure(const std::string& name, const std::string& url, int timeoutMs, int depth,
                      std::function<void(int)> done) {
    const ProxyTable::Entry* e = table_.find(name);
    if (!e || depth > 8) {
        done(DelayTester::kFailed);
        return;
    }
    // Captures copies, because the result may arrive after this call and its reference arguments
    // are gone. The delay is stored before the event, so a client that then asks for the proxies
    // finds it.
    auto record = [this, name, url, done](int value) {
        table_.recordDelay(name, value, isoNow());
        events_("delay", Json{{"name", name}, {"url", url}, {"value", value}});
        done(value);
    };
    if (!e->group || e->type == "Relay") {
        // Through the proxy itself: the time until it has answered a CONNECT to the test address.
        const QUrl target(QString::fromStdString(url));
        // Uses the port in the address if there is one: an https address without a port gives 443,
        // other schemes give 80, and an explicit 8443 stays 8443.
        const int port = target.port(target.scheme() == QLatin1String("https") ? 443 : 80);
        Carrier carrier = carrierFor(name);
        // Rejecting entries are neither direct nor groups, so carrierFor would treat them as
        // ordinary proxies; the refused carrier replaces that result.
        if (e->type == "Reject" || e->type == "RejectDrop") carrier = refusedCarrier(name, e->type);
        delays_.measure(carrier, target.host(), quint16(port), timeoutMs, record);
        return;
    }
    if (e->type != "URLTest" && e->type != "Fallback") {
        // Hands on done, not record, so the delay is stored and announced under the member's name
        // and not the group's.
        measure(e->now.empty() ? e->all.front() : e->now, url, timeoutMs, depth + 1, done);
        return;
    }
    // An automatic group tests all its members and then reports the one it picked.
    auto remaining = std::make_shared<size_t>(e->all.size());
    // The counter and the results are shared by the member callbacks, which may run after this
    // function has returned.
    auto results = std::make_shared<std::map<std::string, int>>();
    const std::string group = name;
    for (const auto& member : e->all) {
        measure(member, url, timeoutMs, depth + 1,
                [this, group, member, remaining, results, done](int value) {
                    (*results)[member] = value;
                    // With three members the counter goes 3, 2, 1, 0, and the third result to
                    // arrive, in whatever order, goes on to report.
                    if (--*remaining > 0) return;
                    // Looked up again by name, because the table may have been rebuilt during the
                    // tests. If the members gave 120 and 80 and the group now points at the
                    // second, 80 is reported. A group that is gone, or a pick that was not among
                    // the tested members, counts as failed.
                    const ProxyTable::Entry* g = table_.find(group);
                    auto it = g ? results->find(g->now) : results->end();
                    done(it == results->end() ? DelayTester::kFailed : it->second);
                });
    }
}

// An empty test address falls back to the one setupConfig stored, and the reply names the address
// actually used. The timeout is held between 1 and 30000, so 0 becomes 1 and 60000 becomes 30000.
void Actions::asyncTestDelay(const Json& data, const Reply& reply) {
    const Json params = recordOf(data);
    const std::string name = textOf(params.value("proxy-name", Json()));
    std::string url = textOf(params.value("test-url", Json()));
    if (url.empty()) url = testUrl_;
    int timeout = params.value("timeout", 5000);
    timeout = std::clamp(timeout, 1, 30'000);
    measure(name, url, timeout, 0, [name, url, reply](int value) {
        reply(jsonText(Json{{"name", name}, {"url", url}, {"value", value}}), true);
    });
}

void Actions::getExternalProviders(const Json&, const Reply& reply) {
    reply(jsonText(providers_.listJson()), true);
}

// An unknown provider gives empty text in an ok reply, not an error.
void Actions::getExternalProvider(const Json& data, const Reply& reply) {
    const ProviderSet::State* s = providers_.find(textOf(data));
    reply(s ? jsonText(providers_.toJson(*s)) : std::string(), true);
}

// Common end of a download and a side load. The content is loaded before it is written, so bytes
// that load refuses never replace the stored file.
void Actions::storeProvider(const std::string& name, const QByteArray& bytes, const Json& subscriptionInfo,
                            const Reply& reply) {
    ProviderSet::State* s = providers_.find(name);
    if (!s) {
        reply("provider " + name + " not found", true);
        return;
    }
    const QString path = s->path;
    const std::string error = providers_.load(name, bytes, QDateTime::currentDateTime());
    if (!error.empty()) {
        reply(error, true);
        return;
    }
    // Null means the caller has no subscription data, and the earlier data is kept.
    if (!subscriptionInfo.is_null()) providers_.find(name)->subscriptionInfo = subscriptionInfo;
    QString writeError;
    if (!path.isEmpty() && !writeFile(path, bytes, &writeError)) {
        reply("write " + path.toStdString() + ": " + writeError.toStdString(), true);
        return;
    }
    // Rule providers are read directly from providers_ in route, but proxies are built into the
    // table, so only a proxy provider needs the rebuild.
    if (!providers_.find(name)->def.rule) rebuildTable();
    log_.info(QStringLiteral("Provider %1 updated").arg(QString::fromStdString(name)));
    events_("loaded", name);
    reply("", true);
}

// The vehicle decides the source: inline content has nothing to refresh, a file is read again from
// disk, and the rest are downloaded and go through storeProvider.
void Actions::updateExternalProvider(const Json& data, const Reply& reply) {
    const std::string name = textOf(data);
    ProviderSet::State* s = providers_.find(name);
    if (!s) {
        reply("provider " + name + " not found", true);
        return;
    }
    if (s->def.vehicle == "inline") {
        reply("", true);
        return;
    }
    if (s->def.vehicle == "file") {
        QFile file(s->path);
        if (!file.open(QIODevice::ReadOnly)) {
            reply("open " + s->path.toStdString() + ": " + file.errorString().toStdString(), true);
            return;
        }
        // Takes the file's modification time as the update time, not the present moment. Nothing
        // is written back, as the file is itself the source.
        const std::string error = providers_.load(name, file.readAll(), QFileInfo(s->path).lastModified());
        if (error.empty()) {
            if (!s->def.rule) rebuildTable();
            events_("loaded", name);
        }
        reply(error, true);
        return;
    }
    // Captures the name and not the state pointer, since the providers may be replaced before the
    // download ends; storeProvider looks the name up again and answers if it is gone.
    downloader_.get(QString::fromStdString(s->def.url), [this, name, reply](Downloader::Result result) {
        if (!result.error.isEmpty()) {
            log_.warning(QStringLiteral("Provider %1 update failed: %2")
                             .arg(QString::fromStdString(name), result.error));
            reply(result.error.toStdString(), true);
            return;
        }
        storeProvider(name, result.body, ProviderSet::parseSubscriptionInfo(result.subscriptionInfo), reply);
    });
}

// The nullptr becomes a null JSON value, which makes storeProvider keep the subscription data it
// has.
void Actions::sideLoadExternalProvider(const Json& data, const Reply& reply) {
    const Json params = recordOf(data);
    const std::string name = textOf(params.value("providerName", Json()));
    const std::string content = textOf(params.value("data", Json()));
    storeProvider(name, QByteArray::fromStdString(content), nullptr, reply);
}

// The type selects which address of the loaded profile to download, while the name from the
// request only decides what the file is called in the home directory.
void Actions::updateGeoData(const Json& data, const Reply& reply) {
    if (homeDir_.isEmpty()) {
        reply("the core is not initialised", true);
        return;
    }
    const Json params = recordOf(data);
    const std::string type = textOf(params.value("geo-type", Json()));
    const QString fileName = QString::fromStdString(textOf(params.value("geo-name", Json())));
    static const std::map<std::string, std::string> keys = {
        {"GEOIP", "geoip"}, {"GEOSITE", "geosite"}, {"MMDB", "mmdb"}, {"ASN", "asn"}};
    auto key = keys.find(type);
    if (key == keys.end()) {
        reply("unknown geo type " + type, true);
        return;
    }
    // Accepts a plain file name alone: "a/b.dat" and ".." are both refused, so the path built
    // below stays directly in the home directory.
    if (fileName.isEmpty() || fileName.contains('/') || fileName.contains('\\') || fileName.startsWith('.')) {
        reply("invalid geo file name " + fileName.toStdString(), true);
        return;
    }
    const std::string url = textOf(profile_.geoxUrl.value(key->second, Json()));
    if (url.empty()) {
        reply("no download address for " + type, true);
        return;
    }
    const QString path = QDir(homeDir_).filePath(fileName);
    // The path is fixed before the download starts, so a later initClash does not redirect the
    // file.
    downloader_.get(QString::fromStdString(url), [this, path, reply](Downloader::Result result) {
        QString error = result.error;
        // One error text passes through the steps, and each runs only while it is empty. An empty
        // download counts as an error so that it does not overwrite an existing file.
        if (error.isEmpty() && result.body.isEmpty()) error = QStringLiteral("empty download");
        if (error.isEmpty()) writeFile(path, result.body, &error);
        if (!error.isEmpty()) log_.warning(QStringLiteral("Geo data update failed: %1").arg(error));
        reply(error.toStdString(), true);
    });
}

} // namespace core
