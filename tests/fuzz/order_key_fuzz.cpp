// Ordering keys as stored rows give them (a damaged row, a restored archive): every failure is
// std::invalid_argument, and a key made between two keys is valid and sorts between them.

#include "fuzz_target.h"

#include "base/indexing.h"

#include <stdexcept>

namespace {

using qv::Indexing;

// Runs a step that may refuse the input with its documented error.
template <typename F> void refusable(F&& step) {
    try {
        step();
    } catch (const std::invalid_argument&) {
    }
}

} // namespace

QV_FUZZ_TARGET(order_key, 15000,
               {"a0", "a1", "Zz", "zzzzzzzzzzzzzzzzzzzzzzzzzzz", "A00000000000000000000000000", "a", "Z", "z",
                "A", "0", "V", "\n", "\xC3\xA9", "\x7F", "b00", "az"}) {
    if (size == 0) return 0;
    // The first byte says which bounds are present and how many keys to make; the rest is "a\nb".
    const uint8_t head = data[0];
    const std::string_view rest = qvfuzz::textOf(data + 1, size - 1);
    const size_t cut = rest.find('\n');
    const auto text = [](std::string_view s) {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    };
    std::optional<QString> a, b;
    if (head & 1) a = text(rest.substr(0, cut));
    if (head & 2) b = text(cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1));

    for (const auto& key : {a, b}) {
        if (!key) continue;
        refusable([&] { Indexing::validateOrderKey(*key); });
        refusable([&] { (void)Indexing::integerPart(*key); });
        refusable([&] { (void)Indexing::incrementInteger(*key); });
        refusable([&] { (void)Indexing::decrementInteger(*key); });
    }
    refusable([&] { (void)Indexing::midpoint(a.value_or(QString()), b); });

    QString made;
    try {
        made = qv::indexing().generateKeyBetween(a, b);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    try {
        Indexing::validateOrderKey(made);
    } catch (const std::invalid_argument& e) {
        qvfuzz::fail("the key made is not valid: " + made.toStdString() + ": " + e.what());
    }
    if (a) qvfuzz::check(*a < made, "the key made does not sort after the first: " + made.toStdString());
    if (b) qvfuzz::check(made < *b, "the key made does not sort before the second: " + made.toStdString());

    const QStringList keys = qv::indexing().generateNKeysBetween(head >> 3);
    for (qsizetype i = 1; i < keys.size(); ++i)
        qvfuzz::check(keys[i - 1] < keys[i], "a list of keys does not ascend");
    return 0;
}
