/*
 * Gives typed access to a few settings keys of one preference store. Each public method first
 * passes through ensureOpen, directly or by isInit, which opens the store lazily and again when
 * the path has changed. While the store cannot be opened store_ is null, and the methods fall back
 * to defaults or do nothing. The two settings objects are kept as JSON text inside string values,
 * so they are encoded and decoded here and not by the store.
 */
#include "storage/preferences.h"

#include "base/clock.h"
#include "models/config.h"
#include "models/record_json.h"
#include "storage/file.h"
#include "storage/path.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace qv {

namespace {
const QString kConfigKey = QStringLiteral("config");
const QString kClashConfigKey = QStringLiteral("clash_config");
const QString kVersionKey = QStringLiteral("version");
} // namespace

Preferences::Preferences(std::function<QString()> storePath) : storePath_(std::move(storePath)) {
    // A function and not a path taken now, so that a home changed later is noticed by the next
    // ensureOpen.
    if (!storePath_) storePath_ = [] { return appPath().sharedPreferencesPath(); };
}

Preferences::~Preferences() = default;

void Preferences::ensureOpen() {
    // The store follows its path: the process-wide one moves with the home (a test process runs the client
    // over several homes, one after another), instead of reading and writing the first home's file.
    const QString path = storePath_();
    // A failed open counts as opened too, so a damaged file is not parsed again at every read. The
    // flag is needed beside the comparison because an empty path would equal the initial path_.
    if (opened_ && path == path_) return;
    opened_ = true;
    path_ = path;
    // Opening writes the message only on failure; without this an error of the former path would
    // outlive a successful open.
    error_.clear();
    store_ = PreferencesStore::open(path_, &error_);
}

bool Preferences::isInit() {
    ensureOpen();
    return store_ != nullptr;
}

QString Preferences::loadError() {
    ensureOpen();
    return error_;
}

PreferencesStore* Preferences::store() {
    ensureOpen();
    return store_.get();
}

// False means either that the store is unavailable or that the write failed.
bool Preferences::saveConfig(const Config& config) {
    if (!isInit()) return false;
    return store_->setString(kConfigKey, json::toQString(json::dump(config.toJson())));
}

// The file holds this value as a string that contains JSON, hence a second parse. Valid JSON of
// another kind, such as [1] or 5, also ends as nothing.
std::optional<Json> Preferences::objectUnder(const QString& key) {
    if (!isInit()) return std::nullopt;
    const auto text = store_->getString(key);
    if (!text) return std::nullopt;
    try {
        Json j = json::parse(text->toUtf8());
        if (j.is_object()) return j;
    } catch (const std::exception&) {
        // an unreadable entry reads as absent
    }
    return std::nullopt;
}

std::optional<Json> Preferences::getConfigMap() {
    return objectUnder(kConfigKey);
}

// An unavailable store and a version stored as text give 0 as well; loadError tells the first case
// apart from a first start.
qint64 Preferences::getVersion() {
    if (!isInit()) return 0;
    return store_->getInt(kVersionKey).value_or(0);
}

void Preferences::setVersion() {
    if (isInit()) store_->setInt(kVersionKey, kCurrentVersion);
}

std::optional<Json> Preferences::getClashConfigMap() {
    return objectUnder(kClashConfigKey);
}

void Preferences::clearClashConfig() {
    if (isInit()) store_->remove(kClashConfigKey);
}

bool Preferences::clearPreferences() {
    if (!isInit()) return false;
    return store_->clear();
}

// Only the file moves: store_ stays null and the error stays set in this object as long as the
// path is the same.
QString Preferences::setAsideUnreadableFile() {
    ensureOpen();
    if (store_ || !QFileInfo::exists(path_)) return {};
    const QString stamp = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMillis(), Qt::UTC)
                              .toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString kept = path_ + QStringLiteral(".unreadable-") + stamp;
    // Several moves within one second share a stamp: the second gets "-2" appended, the third
    // "-3".
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = path_ + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path_, kept))
        throw FileSystemError(path_, QStringLiteral("cannot move the unreadable file aside"));
    return kept;
}

Preferences& preferences() {
    static Preferences instance;
    return instance;
}

} // namespace qv
