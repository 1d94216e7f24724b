/*
 * Holds the values in memory as one JSON object and mirrors them to a single file. Opening reads
 * and checks the file, and the getters then answer from memory alone. A change copies the whole
 * object, edits the copy and gives it to commit, which writes the file first and only then
 * replaces the values in memory, so both stay in step when the write fails. What another process
 * writes is seen only after reload; a commit before that replaces it.
 */
#include "storage/preferences_store.h"

#include "models/record_json.h"
#include "storage/file.h"

#include <QFile>

namespace qv {

// Starts as an empty object and not as JSON null, so a new store can be searched and is written
// out as {}.
struct PreferencesStore::Values {
    Json object = Json::object();
};

PreferencesStore::PreferencesStore(QString path, std::unique_ptr<Values> values)
    : path_(std::move(path)), values_(std::move(values)) {}

// Defined here because the unique_ptr needs the complete Values type to delete it, and the header
// only declares that type.
PreferencesStore::~PreferencesStore() = default;

std::unique_ptr<PreferencesStore> PreferencesStore::open(const QString& path, QString* error) {
    auto values = std::make_unique<Values>();
    QFile file(path);
    // A missing file skips the block and gives an empty store; the file itself appears with the
    // first commit.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            if (error) *error = path + QStringLiteral(": ") + file.errorString();
            return nullptr;
        }
        const QByteArray text = file.readAll();
        // readAll has no failure result of its own. Without this check, text cut short by a read
        // error could pass for an empty store, which the next commit would write over the file.
        if (file.error() != QFileDevice::NoError) {
            if (error) *error = path + QStringLiteral(": ") + file.errorString();
            return nullptr;
        }
        if (!text.trimmed().isEmpty()) {
            try {
                values->object = json::parse(text);
            } catch (const std::exception& e) {
                if (error) *error = path + QStringLiteral(": ") + QString::fromUtf8(e.what());
                return nullptr;
            }
            // Texts such as [] or 3 parse well, but the lookups by key need an object.
            if (!values->object.is_object()) {
                if (error) *error = path + QStringLiteral(": not a JSON object");
                return nullptr;
            }
        }
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<PreferencesStore>(new PreferencesStore(path, std::move(values)));
}

bool PreferencesStore::contains(const QString& key) const {
    return values_->object.contains(json::toStd(key));
}

QStringList PreferencesStore::keys() const {
    QStringList out;
    for (auto it = values_->object.begin(); it != values_->object.end(); ++it)
        out.append(json::toQString(it.key()));
    return out;
}

std::optional<QString> PreferencesStore::getString(const QString& key) const {
    auto it = values_->object.find(json::toStd(key));
    if (it == values_->object.end() || !it->is_string()) return std::nullopt;
    return json::toQString(it->get_ref<const std::string&>());
}

// A number written as 3.0 is a floating-point value in JSON terms and reads as absent; 3 reads as
// 3.
std::optional<qint64> PreferencesStore::getInt(const QString& key) const {
    auto it = values_->object.find(json::toStd(key));
    if (it == values_->object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

std::optional<bool> PreferencesStore::getBool(const QString& key) const {
    auto it = values_->object.find(json::toStd(key));
    if (it == values_->object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

// Takes ownership of the new values and drops them when the write fails. Errors other than
// FileSystemError pass to the caller, with the old values still in place.
bool PreferencesStore::commit(std::unique_ptr<Values> next) {
    try {
        safeWriteAsBytes(path_, QByteArray::fromStdString(json::dump(next->object)));
    } catch (const FileSystemError&) {
        return false;
    }
    values_ = std::move(next);
    return true;
}

bool PreferencesStore::setString(const QString& key, const QString& value) {
    auto next = std::make_unique<Values>(*values_);
    // Adds the key or replaces its value whatever type it had, so an integer can become a text.
    next->object[json::toStd(key)] = json::toStd(value);
    return commit(std::move(next));
}

bool PreferencesStore::setInt(const QString& key, qint64 value) {
    auto next = std::make_unique<Values>(*values_);
    next->object[json::toStd(key)] = value;
    return commit(std::move(next));
}

bool PreferencesStore::setBool(const QString& key, bool value) {
    auto next = std::make_unique<Values>(*values_);
    next->object[json::toStd(key)] = value;
    return commit(std::move(next));
}

bool PreferencesStore::remove(const QString& key) {
    // An absent key is already the wanted state: success without rewriting the file.
    if (!contains(key)) return true;
    auto next = std::make_unique<Values>(*values_);
    next->object.erase(json::toStd(key));
    return commit(std::move(next));
}

bool PreferencesStore::clear() {
    return commit(std::make_unique<Values>());
}

bool PreferencesStore::reload() {
    // Loads a second store from the same path and takes over its values, so a failed read cannot
    // touch the present ones.
    std::unique_ptr<PreferencesStore> fresh = open(path_);
    if (!fresh) return false;
    values_ = std::move(fresh->values_);
    return true;
}

} // namespace qv
