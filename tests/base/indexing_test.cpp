#include "base/indexing.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <stdexcept>

namespace {

using Key = std::optional<QString>;

const QString kMaxInteger = QStringLiteral("z") + QString(26, QLatin1Char('z'));
const QString kSmallestInteger = QStringLiteral("A") + QString(26, QLatin1Char('0'));

QString failureOf(const Key& a, const Key& b) {
    try {
        qv::indexing().generateKeyBetween(a, b);
    } catch (const std::invalid_argument& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no failure>");
}

TEST(Indexing, KeysBetweenNeighbours) {
    struct Case {
        Key a, b;
        QString expected;
    };
    const Case cases[] = {
        {{}, {}, "a0"},
        {"a0", {}, "a1"},
        {"az", {}, "b00"},
        {"Zz", {}, "a0"},
        {{}, "a0", "Zz"},
        {{}, "Zz", "Zy"},
        {"a0", "a1", "a0V"},
        {"a0", "a0V", "a0G"},
        {"a0V", "a1", "a0l"},
        {kMaxInteger, {}, kMaxInteger + "V"},
        // Further paths: a bound with a fraction, the smallest integer, differing integer parts.
        {{}, "a0V", "a0"},
        {{}, kSmallestInteger + "1", kSmallestInteger + "0V"},
        // The integer just above the smallest: the smallest alone is no key, so it gains a fraction.
        {{}, kSmallestInteger.left(26) + "1", kSmallestInteger + "V"},
        {"a0", "b00", "a1"},
        {"az", "b00", "azV"},
        {"b0z", {}, "b10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::indexing().generateKeyBetween(c.a, c.b), c.expected)
            << c.a.value_or("-").toStdString() << " .. " << c.b.value_or("-").toStdString();
    }
}

TEST(Indexing, InvalidKeysAndBoundsFailWithTheirReason) {
    const QString order = QStringLiteral("Second order key must be greater than the first: ");
    EXPECT_EQ(failureOf("a1", "a0"), order + "a1, a0");
    EXPECT_EQ(failureOf("a0", "a0"), order + "a0, a0");
    EXPECT_EQ(failureOf("a10", {}), "Invalid order key: a10");
    EXPECT_EQ(failureOf("#0", {}), "Invalid order key head: #");
    EXPECT_EQ(failureOf({}, "b"), "Invalid order key: b");
    EXPECT_EQ(failureOf(kSmallestInteger, {}), "Invalid order key: " + kSmallestInteger);
    EXPECT_EQ(failureOf({}, ""), "Invalid order key: ");
}

TEST(Indexing, DamagedKeysFailWithTheKeyErrorAtAnyPosition) {
    // A stored key with a character outside the alphabet, in the integer digits or the fraction, as either
    // bound and beside either kind of neighbour.
    const QStringList damaged = {
        "a!",   "a0-", "b!0", "a0V~", "a0 ", "Zz" + QString(QChar(0xE9)), "a0" + QString(QChar(0x7F)),
        "Y/zV", "a0:"};
    for (const QString& key : damaged) {
        SCOPED_TRACE(key.toStdString());
        const QString expected = "Invalid order key: " + key;
        EXPECT_EQ(failureOf(key, {}), expected);
        EXPECT_EQ(failureOf({}, key), expected);
        EXPECT_EQ(failureOf("A" + QString(25, QLatin1Char('0')) + "1", key), expected);
        EXPECT_EQ(failureOf(key, "zz" + QString(25, QLatin1Char('z'))), expected);
    }
    EXPECT_THROW(qv::Indexing::decrementInteger("b!0"), std::invalid_argument);
    EXPECT_THROW(qv::Indexing::incrementInteger("a~"), std::invalid_argument);
    EXPECT_THROW(qv::Indexing::midpoint("V!", std::nullopt), std::invalid_argument);
    EXPECT_THROW(qv::Indexing::midpoint("V", QStringLiteral("~")), std::invalid_argument);
}

TEST(Indexing, StepMessages) {
    EXPECT_THROW(qv::Indexing::validateInteger("a00"), std::invalid_argument);
    try {
        qv::Indexing::validateInteger("b0");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid integer part of order key: b0");
    }
    try {
        qv::Indexing::midpoint("10", std::nullopt);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Trailing zeros are not allowed: 10, null");
    }
    try {
        qv::Indexing::midpoint("V", QStringLiteral("G"));
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Second order key must be greater than the first: V, G");
    }
}

TEST(Indexing, IntegerStepsAtTheirEnds) {
    EXPECT_EQ(qv::Indexing::incrementInteger("Zz"), QStringLiteral("a0"));
    EXPECT_EQ(qv::Indexing::incrementInteger(kMaxInteger), std::nullopt);
    EXPECT_EQ(qv::Indexing::incrementInteger("Yzz"), QStringLiteral("Z0"));
    EXPECT_EQ(qv::Indexing::decrementInteger("a0"), QStringLiteral("Zz"));
    EXPECT_EQ(qv::Indexing::decrementInteger("b00"), QStringLiteral("az"));
    EXPECT_EQ(qv::Indexing::decrementInteger("Z0"), QStringLiteral("Yzz"));
    EXPECT_EQ(qv::Indexing::decrementInteger(kSmallestInteger), std::nullopt);
}

TEST(Indexing, KeysForAListWrittenFromScratch) {
    EXPECT_TRUE(qv::indexing().generateNKeysBetween(0).isEmpty());
    EXPECT_TRUE(qv::indexing().generateNKeysBetween(-3).isEmpty());
    EXPECT_EQ(qv::indexing().generateNKeysBetween(1), QStringList{"a0"});
    EXPECT_EQ(qv::indexing().generateNKeysBetween(3), (QStringList{"a0", "a1", "a2"}));
    const QStringList many = qv::indexing().generateNKeysBetween(62 + 62 * 62 + 1);
    EXPECT_EQ(many[61], "az");
    EXPECT_EQ(many[62], "b00");
    for (qsizetype i = 1; i < many.size(); ++i)
        ASSERT_LT(many[i - 1], many[i]);
    EXPECT_EQ(many[62 + 62 * 62 - 1], "bzz");
    EXPECT_EQ(many.last(), "c000");
}

TEST(Indexing, RandomInsertionsKeepTheListAscending) {
    QRandomGenerator random(20240101);
    QStringList list{"a0"};
    for (int i = 0; i < 3000; ++i) {
        const auto at = static_cast<qsizetype>(random.bounded(static_cast<int>(list.size()) + 1));
        const Key before = at > 0 ? Key(list[at - 1]) : Key();
        const Key after = at < list.size() ? Key(list[at]) : Key();
        const QString key = qv::indexing().generateKeyBetween(before, after);
        if (before) {
            ASSERT_LT(*before, key);
        }
        if (after) {
            ASSERT_LT(key, *after);
        }
        ASSERT_NO_THROW(qv::Indexing::validateOrderKey(key)) << key.toStdString();
        list.insert(at, key);
    }
}

} // namespace
