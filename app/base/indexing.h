#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qv {

// Fractional ordering keys: short texts over the digits 0-9, A-Z, a-z that sort in plain character order, and
// between any two of which another key can be made, so moving an item rewrites only that item's row.
// A key is an integer part (a head letter deciding how many digits follow) and a fraction that never ends in
// "0". "a0" is the first key. Every failure throws std::invalid_argument with the reason.
class Indexing {
public:
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static constexpr int kBase = 62;

    // A key strictly between a and b; an absent bound is the open end of the list.
    QString generateKeyBetween(const std::optional<QString>& a, const std::optional<QString>& b) const;
    // n ascending keys for a list written from scratch: "a0", "a1", ..., "az", "b00", ...
    QStringList generateNKeysBetween(int n) const;

    // The steps of a key, exposed for tests.
    static int integerLength(QChar head);
    static QString integerPart(const QString& key);
    static void validateOrderKey(const QString& key);
    static void validateInteger(const QString& integer);
    static std::optional<QString> incrementInteger(const QString& integer);
    static std::optional<QString> decrementInteger(const QString& integer);
    static QString midpoint(const QString& a, const std::optional<QString>& b);

private:
    static QString keyAfter(const QString& a);
};

Indexing& indexing();

} // namespace qv
