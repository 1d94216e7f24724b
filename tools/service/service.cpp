/*
 * Sets up the service, holds its data and applies its fault switches. start() makes the state
 * directory, certificates, log, listeners, proxy nodes and update bytes in that order, then calls
 * reset() for the demo data and listenApiHosts() to close the origins that refuse. Listener
 * callbacks pass requests to handleApi with an origin index, or to handleControl. applyFaults()
 * changes the switches at run time and ends in listenApiHosts() too, so both paths bring the
 * sockets into line in the same way. The demo account is the first in accounts_, and the traffic
 * counters and the plan switch rely on that.
 */
#include "service.h"

#include "pages.h"
#include "tls_material.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <stdexcept>

namespace standin {
namespace {

// Limits the log held in memory; the log file keeps the older entries as well.
constexpr size_t kLogKept = 5000;

} // namespace

// Gives two digits for each byte, so randomHex(6) is 12 characters long.
QString randomHex(int bytes) {
    QByteArray raw(bytes, '\0');
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toHex());
}

namespace {

// Secrets never reach the request log: query values that carry tokens or codes are replaced.
QString redactedTarget(const HttpRequest& request) {
    QUrlQuery query = request.query;
    for (const char* key : {"token", "auth_data", "verify", "_t_secret"}) {
        const QString name = QString::fromLatin1(key);
        // Without this test a request that had no token would be logged as if it had one. Repeated
        // keys shrink to a single item at the end: token=a&x=1&token=b becomes x=1 and one
        // redacted token.
        if (query.hasQueryItem(name)) {
            query.removeAllQueryItems(name);
            query.addQueryItem(name, QStringLiteral("[redacted]"));
        }
    }
    const QString q = query.toString(QUrl::FullyEncoded);
    return q.isEmpty() ? request.path : request.path + '?' + q;
}

} // namespace

Service::Service(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    // At least one origin must exist because subscribeUrl() names origin 0.
    options_.apiHosts = std::clamp(options_.apiHosts, 1, 8);
}

Service::~Service() = default;

QString Service::originOf(int hostIndex) const {
    if (hostIndex < 0)
        return QStringLiteral("http://127.0.0.1:%1").arg(plainHost_ ? plainHost_->serverPort() : 0);
    return QStringLiteral("https://127.0.0.%1:%2").arg(hostIndex + 1).arg(apiPort_);
}

QStringList Service::origins() const {
    QStringList out;
    for (int i = 0; i < options_.apiHosts; ++i)
        out << originOf(i);
    return out;
}

// Meant to run once, before readyInfo(). When a step throws, whatever was already opened is
// released with the object.
void Service::start() {
    if (options_.stateDir.isEmpty()) {
        tempDir_ =
            std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("quorvel-service-XXXXXX")));
        if (!tempDir_->isValid()) throw std::runtime_error("cannot make a state directory");
        stateDir_ = tempDir_->path();
    } else {
        // An absolute path lets a client with another working directory use the log path that
        // readyInfo() reports.
        stateDir_ = QDir(options_.stateDir).absolutePath();
        if (!QDir().mkpath(stateDir_)) throw std::runtime_error("cannot make " + stateDir_.toStdString());
    }
    // The first entries match the origin indexes and are used again below as listening addresses,
    // so localhost has to come after them.
    QStringList names;
    for (int i = 0; i < options_.apiHosts; ++i)
        names << QStringLiteral("127.0.0.%1").arg(i + 1);
    names << QStringLiteral("localhost");
    const TlsMaterial tls = makeTlsMaterial(stateDir_, names);
    caFile_ = tls.caFile;
    tls_ = tls.server;

    // Append keeps the lines of an earlier run in the same state directory, although seq starts
    // again at 1.
    logFile_ = std::make_unique<QFile>(QDir(stateDir_).filePath(QStringLiteral("requests.log")));
    if (!logFile_->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        throw std::runtime_error("cannot open the request log");

    // Every origin shares one port on its own loopback address, so that a subscribe URL keeps its port
    // whichever origin's host it is sent to.
    for (int attempt = 0; attempt < 20 && apiPort_ == 0; ++attempt) {
        // Drops the listeners of a failed attempt, which frees the port they had taken.
        apiHosts_.clear();
        bool ok = true;
        quint16 port = 0;
        // The first origin asks for port 0 and the system picks one, say 40001; the others must
        // then get 40001 on their own addresses. If one of them cannot, the whole set is given up
        // and the next attempt starts with a new port.
        for (int i = 0; i < options_.apiHosts && ok; ++i) {
            // The index is captured by value, so each listener goes on reporting its own origin
            // after the loop has moved on.
            auto listener =
                std::make_unique<HttpListener>(QStringLiteral("https%1").arg(i), tls_,
                                               [this, i](const HttpRequest& r) { return handleApi(r, i); });
            ok = listener->listen(QHostAddress(names[i]), port);
            if (ok && i == 0) port = listener->serverPort();
            apiHosts_.push_back(std::move(listener));
        }
        if (ok) apiPort_ = port;
    }
    if (apiPort_ == 0) throw std::runtime_error("cannot open the HTTPS origins");
    plainHost_ = std::make_unique<HttpListener>(QStringLiteral("http"), std::nullopt,
                                                [this](const HttpRequest& r) { return handleApi(r, -1); });
    // Has a port of its own and is left out of the hang and freeze switches, so it does not fall
    // silent with the origins.
    control_ = std::make_unique<HttpListener>(QStringLiteral("control"), std::nullopt,
                                              [this](const HttpRequest& r) { return handleControl(r); });
    if (!plainHost_->listen(QHostAddress::LocalHost) || !control_->listen(QHostAddress::LocalHost))
        throw std::runtime_error("cannot open the HTTP and control ports");

    // Bytes through any node are charged to the demo account. The account is looked up on each
    // call because reset() replaces it, and a pointer kept here would dangle.
    auto traffic = [this](qint64 up, qint64 down) {
        if (accounts_.empty()) return;
        accounts_.front()->upBytes += up;
        accounts_.front()->downBytes += down;
    };
    int socks = 0;
    int http = 0;
    // Makes two SOCKS5 nodes and one HTTP node, with a count for each kind: Loopback SOCKS5 1,
    // Loopback SOCKS5 2 and Loopback HTTP 1.
    for (Forwarder::Kind kind : {Forwarder::Kind::socks5, Forwarder::Kind::socks5, Forwarder::Kind::http}) {
        const QString name = kind == Forwarder::Kind::socks5
                                 ? QStringLiteral("Loopback SOCKS5 %1").arg(++socks)
                                 : QStringLiteral("Loopback HTTP %1").arg(++http);
        auto node = std::make_unique<Forwarder>(kind, name, traffic);
        if (!node->listen(QHostAddress::LocalHost)) throw std::runtime_error("cannot open a proxy node");
        nodes_.push_back(std::move(node));
    }

    // A stand-in installer: fixed pseudo-random bytes, so that its digest is stable within a run.
    QRandomGenerator bytes(20261217);
    updateBytes_.resize(384 * 1024);
    for (char& c : updateBytes_)
        c = char(bytes.bounded(256));
    // Taken from the unaltered bytes, so a download with the corrupt-byte switch on does not match
    // it.
    updateSha256_ =
        QString::fromLatin1(QCryptographicHash::hash(updateBytes_, QCryptographicHash::Sha256).toHex());

    // Chosen here and not in reset(), so that the password given out by readyInfo() still works
    // after a reset.
    demoPassword_ = options_.password.isEmpty() ? randomHex(6) : options_.password;
    reset();
    // Every origin listens by now, as that was needed to settle the shared port. With two failing
    // hosts and the refuse mode, this closes origins 0 and 1 again.
    listenApiHosts();
}

// Puts the accounts and their data back to the starting state. The switches in options_, the
// subscription and sign-in modes, hang, freeze and the request log stay as they are. The id
// counters also run on, so an id from before a reset is not given out again.
void Service::reset() {
    accounts_.clear();
    sessions_.clear();
    webLoginCodes_.clear();
    webLoginExpiry_.clear();
    mailCodes_.clear();
    captchaTokens_.clear();
    tickets_.clear();
    manifestOverride_ = Json::object();
    // Off is -1 because 0 is a valid position in the file.
    downloadCutAfter_ = -1;
    downloadCorruptAt_ = -1;
    for (const auto& node : nodes_)
        node->resetCounts();
    // Must be the first account added, since other methods take accounts_.front() as the demo
    // account.
    Account& demo = addAccount(QStringLiteral("demo@quorvel.test"), demoPassword_);
    if (!options_.subscribeToken.isEmpty()) demo.subscribeToken = options_.subscribeToken;
    // Uses the current plan switch, so a plan set through applyFaults() outlasts the reset.
    applyPlanState(demo, options_.plan);
    demo.balanceCents = 2000;
    demo.commissionCents = 6800;
    demo.inviteCodes << QStringLiteral("QVDEMO01");
    Order done;
    done.tradeNo = QString::number(nextTradeNo_++);
    done.planId = 1;
    done.period = QStringLiteral("month_price");
    done.amountCents = 1500;
    done.status = 3;
    done.createdAt = nowSeconds() - 20 * kDay;
    demo.orders.push_back(done);
    Ticket welcome;
    // Tickets and accounts draw on one counter: after the first start the demo account has id 1
    // and this ticket id 2.
    welcome.id = nextId_++;
    welcome.accountId = demo.id;
    welcome.subject = QStringLiteral("Cannot connect on hotel Wi-Fi");
    welcome.level = 1;
    welcome.replyStatus = 0; // support answered last
    welcome.createdAt = nowSeconds() - 3 * kDay;
    welcome.messages = {{QStringLiteral("The app says the server cannot be reached."), true},
                        {QStringLiteral("Please sign in to the hotel portal first, then reconnect."), false}};
    tickets_.push_back(welcome);
    // The assignment replaces the whole list, so it needs no clearing above. The times are counted
    // back from now, which keeps the notices recent after a reset.
    notices_ = {
        Json{{"id", 2},
             {"title", "Scheduled maintenance"},
             {"content", "<p>Some nodes restart on Sunday between 02:00 and 03:00 UTC.</p>"},
             {"created_at", nowSeconds() - kDay},
             {"tags", Json::array({"maintenance"})},
             {"img_url", nullptr}},
        Json{{"id", 1},
             {"title", "Welcome"},
             {"content", "<p>Thank you for using the service.</p>"},
             {"created_at", nowSeconds() - 10 * kDay},
             {"tags", Json::array()},
             {"img_url", nullptr}},
    };
}

Account& Service::addAccount(const QString& email, const QString& password) {
    auto account = std::make_unique<Account>();
    account->id = nextId_++;
    account->email = email;
    account->password = password;
    account->subscribeToken = randomHex(16);
    accounts_.push_back(std::move(account));
    // The reference stays valid as more accounts are added, because the vector holds pointers and
    // growing it does not move the accounts; reset() ends it.
    return *accounts_.back();
}

// Overwrites the usage counters as well as the plan, so traffic counted so far is lost. Balance,
// orders and invite codes are not touched.
void Service::applyPlanState(Account& account, const QString& plan) {
    if (plan == QLatin1String("none")) {
        account.planId.reset();
        account.expiresAt.reset();
        account.transferBytes = 0;
        account.upBytes = 0;
        account.downBytes = 0;
        return;
    }
    account.planId = 1;
    account.transferBytes = 100 * kGiB;
    // Usage starts at 1.2 + 8.5 = 9.7 GiB out of 100.
    account.upBytes = qint64(1.2 * double(kGiB));
    account.downBytes = qint64(8.5 * double(kGiB));
    // An expired plan differs from an active one in this date alone: two days ago instead of 30
    // days ahead.
    account.expiresAt = nowSeconds() + (plan == QLatin1String("expired") ? -2 * kDay : 30 * kDay);
}

// Goes from token to account id and from there to the account. Null means an empty or unknown
// token, or an id that no account has.
Account* Service::accountByToken(const QByteArray& token) {
    const auto it = sessions_.find(QString::fromLatin1(token));
    if (token.isEmpty() || it == sessions_.end()) return nullptr;
    for (auto& a : accounts_)
        if (a->id == it->second) return a.get();
    return nullptr;
}

Account* Service::accountByEmail(const QString& email) {
    for (auto& a : accounts_)
        if (a->email.compare(email.trimmed(), Qt::CaseInsensitive) == 0) return a.get();
    return nullptr;
}

QString Service::issueSession(const Account& account) {
    const QString token = randomHex(24);
    // Adds a session beside the account's earlier ones, which stay valid until they are removed.
    sessions_[token] = account.id;
    return token;
}

QString Service::subscribeUrl(const Account& account) const {
    return originOf(0) + QStringLiteral("/api/v1/client/subscribe?token=") + account.subscribeToken;
}

// Needs start() to have succeeded, as it reads the listeners and the log file without checking
// that they exist.
Json Service::readyInfo() const {
    Json nodes = Json::array();
    for (const auto& node : nodes_)
        nodes.push_back({{"name", node->name().toStdString()},
                         {"type", node->kind() == Forwarder::Kind::socks5 ? "socks5" : "http"},
                         {"port", node->serverPort()}});
    const QStringList list = origins();
    // Takes up to two origins; with a single host the list has one entry.
    QStringList downloads = list.mid(0, 2);
    return Json{
        {"pid", QCoreApplication::applicationPid()},
        {"https_port", apiPort_},
        {"http_port", plainHost_->serverPort()},
        {"control_port", control_->serverPort()},
        {"origins", Json(list.join(',').toStdString())},
        {"http_origin", originOf(-1).toStdString()},
        {"ca_file", caFile_.toStdString()},
        {"state_dir", stateDir_.toStdString()},
        {"request_log", logFile_->fileName().toStdString()},
        {"demo", {{"email", "demo@quorvel.test"}, {"password", demoPassword_.toStdString()}}},
        {"nodes", nodes},
        {"client_env",
         {{"QUORVEL_ZENTORRA_ORIGINS", list.join(',').toStdString()},
          {"QUORVEL_ZENTORRA_CA_FILE", caFile_.toStdString()},
          {"QUORVEL_ZENTORRA_DOWNLOAD_ORIGINS", downloads.join(',').toStdString()}}},
    };
}

// Compares what each origin should do with what its socket does now and acts on the difference, so
// it can be called after any change of the switches.
void Service::listenApiHosts() {
    for (int i = 0; i < int(apiHosts_.size()); ++i) {
        // Refusing is the one mode that closes the socket; an origin that answers 502 or drops the
        // connection has to accept it first.
        const bool refuse = i < options_.failingHosts && options_.failMode == QLatin1String("refuse");
        HttpListener& l = *apiHosts_[size_t(i)];
        if (refuse && l.isListening()) {
            l.close();
            l.dropConnections(); // kept-alive connections would go on answering
        }
        if (!refuse && !l.isListening()) {
            // Reopens on the shared port, so URLs given out earlier work again.
            l.listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 1)), apiPort_);
            // A freeze may be in force when an origin comes back, so the new socket is handed to
            // it as well.
            freeze_.hold(l);
        }
    }
}

// Uses the key names that applyFaults() accepts.
Json Service::faultsJson() const {
    return Json{{"plan", options_.plan.toStdString()},
                {"failing_hosts", options_.failingHosts},
                {"fail_mode", options_.failMode.toStdString()},
                {"slow_ms", options_.slowMs},
                {"captcha", options_.captcha},
                {"email_verify", options_.emailVerify},
                {"subscription", subscriptionMode_.toStdString()},
                {"web_sign_in", webSignInMode_.toStdString()},
                {"download_cut_after", downloadCutAfter_},
                {"download_corrupt_at", downloadCorruptAt_},
                {"hang", hung_},
                {"freeze", freeze_.active()}};
}

// A key that is absent leaves its switch alone, so a caller sends just what should change. Bad
// input throws std::invalid_argument, and because all checks come first, one bad value leaves
// every switch as it was.
void Service::applyFaults(const Json& faults) {
    if (!faults.is_object()) throw std::invalid_argument("faults must be an object");
    auto text = [&](const char* key, std::initializer_list<const char*> allowed) -> std::optional<QString> {
        if (!faults.contains(key)) return std::nullopt;
        const Json& v = faults.at(key);
        // A value of another type skips the loop and ends in the same error as an unknown name.
        if (v.is_string())
            for (const char* a : allowed)
                if (v.get<std::string>() == a) return QString::fromLatin1(a);
        throw std::invalid_argument(std::string(key) + " must be one of its names");
    };
    auto number = [&](const char* key, qint64 low, qint64 high) -> std::optional<qint64> {
        if (!faults.contains(key)) return std::nullopt;
        const Json& v = faults.at(key);
        // The type is tested first, since get() on a string would throw a different kind of
        // exception. Both limits are included, and 2.0 is refused because it is not an integer.
        if (!v.is_number_integer() || v.get<qint64>() < low || v.get<qint64>() > high)
            throw std::invalid_argument(std::string(key) + " is out of range");
        return v.get<qint64>();
    };
    auto flag = [&](const char* key) -> std::optional<bool> {
        if (!faults.contains(key)) return std::nullopt;
        if (!faults.at(key).is_boolean())
            throw std::invalid_argument(std::string(key) + " must be true or false");
        return faults.at(key).get<bool>();
    };
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        static const std::set<std::string> known = {"plan",
                                                    "failing_hosts",
                                                    "fail_mode",
                                                    "slow_ms",
                                                    "captcha",
                                                    "email_verify",
                                                    "subscription",
                                                    "web_sign_in",
                                                    "download_cut_after",
                                                    "download_corrupt_at",
                                                    "hang",
                                                    "freeze"};
        // A misspelt switch is reported here; otherwise it would be ignored without a sign.
        if (!known.count(it.key())) throw std::invalid_argument("unknown fault " + it.key());
    }
    // Check everything before changing anything.
    const auto plan = text("plan", {"active", "expired", "none"});
    // The limit is the number of origins in this run: with three of them, 4 is refused.
    const auto failing = number("failing_hosts", 0, options_.apiHosts);
    const auto mode = text("fail_mode", {"502", "refuse", "drop"});
    const auto slow = number("slow_ms", 0, 120'000);
    const auto captcha = flag("captcha");
    const auto emailVerify = flag("email_verify");
    const auto subscription = text("subscription", {"ok", "empty", "invalid"});
    const auto webSignIn = text("web_sign_in", {"ok", "no_token"});
    const auto cut = number("download_cut_after", -1, updateBytes_.size());
    // This is the index of a byte, so it stops one short of the size, while the cut above is a
    // length and may equal it. For 393216 bytes the limits are 393215 and 393216.
    const auto corrupt = number("download_corrupt_at", -1, updateBytes_.size() - 1);
    const auto hang = flag("hang");
    const auto freeze = flag("freeze");
    if (plan) {
        options_.plan = *plan;
        // Changes the demo account alone; other accounts keep their plans.
        if (!accounts_.empty()) applyPlanState(*accounts_.front(), *plan);
    }
    if (failing) options_.failingHosts = int(*failing);
    if (mode) options_.failMode = *mode;
    if (slow) options_.slowMs = int(*slow);
    if (captcha) options_.captcha = *captcha;
    if (emailVerify) options_.emailVerify = *emailVerify;
    if (subscription) subscriptionMode_ = *subscription;
    if (webSignIn) webSignInMode_ = *webSignIn;
    if (cut) downloadCutAfter_ = *cut;
    if (corrupt) downloadCorruptAt_ = *corrupt;
    if (hang) {
        hung_ = *hang;
        for (const auto& host : apiHosts_)
            host->setHung(hung_);
        plainHost_->setHung(hung_);
    }
    if (freeze && !*freeze) freeze_.end();
    if (freeze && *freeze) {
        // Collects the plain origin, the HTTPS origins and the proxy nodes, which freeze together.
        std::vector<QTcpServer*> servers{plainHost_.get()};
        for (const auto& host : apiHosts_)
            servers.push_back(host.get());
        for (const auto& node : nodes_)
            servers.push_back(node.get());
        freeze_.begin(servers);
    }
    // Comes last because it reads the failing count and mode set above, and a reopened origin must
    // meet the new freeze state.
    listenApiHosts();
}

// The index -2 stands for the control port, -1 for plain HTTP, and 0 upwards for an HTTPS origin.
// A dropped connection is logged with status 0, as no status is sent. Of the authorization header,
// the entry tells just whether it was there.
void Service::logRequest(const HttpRequest& request, const HttpResponse& response, int hostIndex) {
    Json entry{{"seq", logSeq_++},
               {"time_ms", QDateTime::currentMSecsSinceEpoch()},
               {"origin", hostIndex == -2 ? "control" : originOf(hostIndex).toStdString()},
               {"method", request.method.toStdString()},
               {"path", redactedTarget(request).toStdString()},
               {"status", response.dropConnection ? 0 : response.status},
               {"authorized", !request.header("authorization").isEmpty()},
               {"user_agent", request.header("user-agent").toStdString()}};
    const QByteArray device = request.header("x-ob-device");
    // A missing header and an empty one both become null.
    entry["device"] = device.isEmpty() ? Json(nullptr) : Json(device.toStdString());
    const QByteArray range = request.header("range");
    const QByteArray ifRange = request.header("if-range");
    entry["range"] = range.isEmpty() ? Json(nullptr) : Json(range.toStdString());
    entry["if_range"] = ifRange.isEmpty() ? Json(nullptr) : Json(ifRange.toStdString());
    if (logFile_) {
        logFile_->write(QByteArray::fromStdString(entry.dump()) + '\n');
        // Flushed after every entry, so that a test can read the file while the service runs.
        logFile_->flush();
    }
    // The entry is moved away here, so it has to be written to the file first.
    log_.push_back(std::move(entry));
    while (log_.size() > kLogKept)
        log_.pop_front();
}

} // namespace standin
