/*
 * Makes text keys whose plain character order is the order of the items. generateKeyBetween checks
 * both bounds, then looks for a whole integer part that fits between them, which keeps keys short,
 * and has midpoint add a fraction when none fits. incrementInteger and decrementInteger step the
 * integer part and change the head letter when its digits run out. All of it rests on the digits
 * 0-9, A-Z, a-z rising in character code as they rise in value, so comparing texts compares keys.
 * Nothing is kept between calls.
 */
#include "base/indexing.h"

#include <stdexcept>

namespace qv {

namespace {

const QString kIntegerZero = QStringLiteral("a0");
// The head "A" asks for 27 characters in all, hence 26 zeros. No valid key sorts before this one,
// so validateOrderKey refuses it as a key, though it may still carry a fraction.
const QString kSmallestInteger = QStringLiteral("A") + QString(26, QLatin1Char('0'));

// Being noreturn, it lets integerLength end in a call to it without returning a value.
[[noreturn]] void fail(const QString& message) {
    throw std::invalid_argument(message.toStdString());
}

int digitValue(QChar c) {
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'Z') return u - 'A' + 10;
    if (u >= 'a' && u <= 'z') return u - 'a' + 36;
    return -1;
}

// The value must lie in 0 to 61; there is no check here.
QChar digitAt(int value) {
    return QLatin1Char(Indexing::kDigits[value]);
}

// Whether every character from `from` on is a digit of the key alphabet; a stored key may be damaged, and a
// character outside it has no digit value to compute with.
bool allKeyDigits(const QString& text, qsizetype from = 0) {
    for (qsizetype i = from; i < text.size(); ++i)
        if (digitValue(text[i]) < 0) return false;
    return true;
}

} // namespace

// The length counts the head itself: "a" and "Z" give 2, "b" and "Y" give 3, "z" and "A" give 27.
// From "a" upwards longer integers sort later, from "Z" downwards longer ones sort earlier.
int Indexing::integerLength(QChar head) {
    const ushort u = head.unicode();
    if (u >= 'a' && u <= 'z') return u - 'a' + 2;
    if (u >= 'A' && u <= 'Z') return 'Z' - u + 2;
    fail(QStringLiteral("Invalid order key head: ") + head);
}

QString Indexing::integerPart(const QString& key) {
    if (key.isEmpty()) fail(QStringLiteral("Invalid order key: ") + key);
    const int length = integerLength(key.front());
    // A key cut short of what its head promises is refused, so left() below yields a complete
    // integer part.
    if (length > key.size()) fail(QStringLiteral("Invalid order key: ") + key);
    return key.left(length);
}

void Indexing::validateOrderKey(const QString& key) {
    if (key == kSmallestInteger) fail(QStringLiteral("Invalid order key: ") + key);
    const QString integer = integerPart(key);
    const QString fraction = key.mid(integer.size());
    // A fraction ending in "0" would leave no room: nothing fits between "a1" and "a10". The digit
    // check starts at 1 because integerPart has already accepted the head.
    if (fraction.endsWith(QLatin1Char('0')) || !allKeyDigits(key, 1))
        fail(QStringLiteral("Invalid order key: ") + key);
}

void Indexing::validateInteger(const QString& integer) {
    if (integer.isEmpty() || integer.size() != integerLength(integer.front()) || !allKeyDigits(integer, 1))
        fail(QStringLiteral("Invalid integer part of order key: ") + integer);
}

// Adds one with carry from the right: "a9" becomes "aA", "az" becomes "b00", "Zz" becomes "a0".
// Returns nullopt when the largest integer, "z" with all digits "z", overflows.
std::optional<QString> Indexing::incrementInteger(const QString& integer) {
    validateInteger(integer);
    const QChar head = integer.front();
    QString digits = integer.mid(1);
    bool carry = true;
    for (qsizetype i = digits.size() - 1; carry && i >= 0; --i) {
        const int d = digitValue(digits[i]) + 1;
        if (d == kBase) {
            digits[i] = QLatin1Char('0');
        } else {
            digits[i] = digitAt(d);
            carry = false;
        }
    }
    if (!carry) return head + digits;
    if (head == QLatin1Char('Z')) return kIntegerZero;
    if (head == QLatin1Char('z')) return std::nullopt;
    // The carry has left all digits at "0", so only their number must be fitted to the new head:
    // "Yzz" becomes "Z0", one digit fewer.
    const QChar next(head.unicode() + 1);
    // Positive integers grow by a digit, negative ones shrink.
    if (next > QLatin1Char('a'))
        digits.append(QLatin1Char('0'));
    else
        digits.chop(1);
    return next + digits;
}

// The mirror of incrementInteger: "b00" becomes "az", "a0" becomes "Zz" and "Z0" becomes "Yzz".
// Returns nullopt for the smallest integer.
std::optional<QString> Indexing::decrementInteger(const QString& integer) {
    validateInteger(integer);
    const QChar head = integer.front();
    QString digits = integer.mid(1);
    bool borrow = true;
    for (qsizetype i = digits.size() - 1; borrow && i >= 0; --i) {
        const int d = digitValue(digits[i]) - 1;
        if (d == -1) {
            digits[i] = QLatin1Char('z');
        } else {
            digits[i] = digitAt(d);
            borrow = false;
        }
    }
    if (!borrow) return head + digits;
    if (head == QLatin1Char('a')) return QStringLiteral("Zz");
    if (head == QLatin1Char('A')) return std::nullopt;
    const QChar previous(head.unicode() - 1);
    if (previous < QLatin1Char('Z'))
        digits.append(QLatin1Char('z'));
    else
        digits.chop(1);
    return previous + digits;
}

// Works on fractions alone, without integer parts; an absent b stands for the end of the range.
// The result never ends in "0", so it can serve as a bound later. For example, "" with no b gives
// "V", and "1" with "2" gives "1V".
QString Indexing::midpoint(const QString& a, const std::optional<QString>& b) {
    if (b && a >= *b)
        fail(QStringLiteral("Second order key must be greater than the first: ") + a + QStringLiteral(", ") +
             *b);
    if (a.endsWith(QLatin1Char('0')) || (b && b->endsWith(QLatin1Char('0'))))
        fail(QStringLiteral("Trailing zeros are not allowed: ") + a + QStringLiteral(", ") +
             (b ? *b : QStringLiteral("null")));
    if (!allKeyDigits(a)) fail(QStringLiteral("Invalid order key: ") + a);
    if (b && !allKeyDigits(*b)) fail(QStringLiteral("Invalid order key: ") + *b);
    if (b) {
        // Common prefix, reading a as padded with zeros.
        qsizetype n = 0;
        // This stops before b runs out: a prefix match over all of b would need a >= b or a b
        // ending in "0", both refused above.
        while (n < b->size() && (n < a.size() ? a[n] : QLatin1Char('0')) == (*b)[n])
            ++n;
        if (n > 0) return b->left(n) + midpoint(a.mid(n), b->mid(n));
    }
    const int dA = a.isEmpty() ? 0 : digitValue(a.front());
    const int dB = (b && !b->isEmpty()) ? digitValue(b->front()) : kBase;
    // With a gap of at least 2 the rounded middle lies strictly between the two: 1 and 4 give 3.
    if (dB - dA > 1) return QString(digitAt((dA + dB + 1) / 2));
    // The first digits are neighbours here, so b's first digit alone is above a and, being
    // shorter, below b: "1" and "21" give "2".
    if (b && b->size() > 1) return b->left(1);
    // Keeping a's first digit already keeps the result below b, so the rest has to exceed only the
    // rest of a.
    return digitAt(dA) + midpoint(a.mid(1), std::nullopt);
}

QString Indexing::keyAfter(const QString& a) {
    const QString ia = integerPart(a);
    const QString fa = a.mid(ia.size());
    // The fraction of a is dropped when a next integer exists: "a5V" is followed by "a6".
    if (auto next = incrementInteger(ia)) return *next;
    return ia + midpoint(fa, std::nullopt);
}

QString Indexing::generateKeyBetween(const std::optional<QString>& a, const std::optional<QString>& b) const {
    if (a) validateOrderKey(*a);
    if (b) validateOrderKey(*b);
    if (a && b && *a >= *b)
        fail(QStringLiteral("Second order key must be greater than the first: ") + *a + QStringLiteral(", ") +
             *b);
    if (!a && !b) return kIntegerZero;
    if (!a) {
        const QString ib = integerPart(*b);
        const QString fb = b->mid(ib.size());
        if (ib == kSmallestInteger) return ib + midpoint(QString(), fb);
        // When b has a fraction, its bare integer part already sorts before it: "a0" comes before
        // "a0V".
        if (ib < *b) return ib;
        // Only the smallest integer part has no predecessor, and it was handled above. The smallest integer
        // is no key by itself, so the one just above it is preceded by the smallest with a fraction.
        const QString below = *decrementInteger(ib);
        return below == kSmallestInteger ? below + midpoint(QString(), std::nullopt) : below;
    }
    if (!b) return keyAfter(*a);
    const QString ia = integerPart(*a);
    const QString fa = a->mid(ia.size());
    const QString ib = integerPart(*b);
    const QString fb = b->mid(ib.size());
    if (ia == ib) return ia + midpoint(fa, fb);
    const auto next = incrementInteger(ia);
    // The next integer may equal b or pass it. Between "a0" and "a1V" the answer is "a1"; between
    // "a0" and "a1" it is "a0V", made below.
    if (next && *next < *b) return *next;
    return ia + midpoint(fa, std::nullopt);
}

QStringList Indexing::generateNKeysBetween(int n) const {
    QStringList keys;
    if (n < 1) return keys;
    keys.reserve(n);
    keys.append(kIntegerZero);
    for (int i = 1; i < n; ++i)
        keys.append(generateKeyBetween(keys.last(), std::nullopt));
    return keys;
}

Indexing& indexing() {
    static Indexing instance;
    return instance;
}

} // namespace qv
