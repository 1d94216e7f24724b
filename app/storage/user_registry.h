#pragma once

// The current user's hive of the Windows registry (HKEY_CURRENT_USER), as far as the URL scheme and start at
// login use it. Key paths are relative to the hive, separated by '\', and compared without regard to case;
// the empty value name is the key's default value.

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace qv {

class UserRegistry {
public:
    using Value = std::variant<QString, QByteArray>; // a string or a binary value
    virtual ~UserRegistry() = default;
    // Creates the key (and its parents) when missing. Throws on failure.
    virtual void setValue(const QString& key, const QString& name, const Value& value) = 0;
    virtual std::optional<Value> value(const QString& key, const QString& name) const = 0;
    // Nothing happens when the value is absent.
    virtual void deleteValue(const QString& key, const QString& name) = 0;
    // Deletes the key with all keys below it; throws when it does not exist.
    virtual void deleteTree(const QString& key) = 0;
};

// A registry in memory: tests, and platforms without one.
class MemoryRegistry final : public UserRegistry {
public:
    void setValue(const QString& key, const QString& name, const Value& value) override;
    std::optional<Value> value(const QString& key, const QString& name) const override;
    void deleteValue(const QString& key, const QString& name) override;
    void deleteTree(const QString& key) override;
    bool hasKey(const QString& key) const;

private:
    static QString normal(const QString& key);
    QMap<QString, QMap<QString, Value>> keys_; // normalised key -> lower-cased value name -> value
};

} // namespace qv
