/*
 * Checks the generic record functions on three small types that describe themselves through a
 * static fields() tuple. The same description drives the JSON writer and reader, the hash and the
 * text form, so each test fills a record, sends it through one of these and compares. The last
 * tests cover the ISO text of DateTime and the limits of its range. A failed read is expected to
 * surface as FormatError, apart from lenient fields and the safe reader, which fall back.
 */
#include "enum/enum.h"
#include "json_literal.h"
#include "models/record_json.h"
#include "models/record_text.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Holds one member of each kind the record functions must handle: integer, real, text, optional,
// enum, list, set and map. The initial values matter, as they are what the reader leaves in place
// for a missing or null key.
struct Sample {
    static constexpr std::string_view kTypeName = "Sample";
    qint64 id = 0;
    // The default is not zero, so a reader that blanked missing fields instead of keeping their
    // defaults would fail the comparison with Sample{}.
    double ratio = 1.0;
    QString label;
    std::optional<QString> note;
    Mode mode = Mode::rule;
    QList<int> order;
    OrderedSet<QString> tags;
    OrderedMap<QString, int> counts;
    bool operator==(const Sample&) const = default;
    // The tuple's order is the key order the writer produces, and the writer test compares the
    // full text, so moving an entry changes that result.
    static constexpr auto fields() {
        return std::tuple{field("id", &Sample::id),       field("ratio", &Sample::ratio),
                          field("label", &Sample::label), field("note", &Sample::note),
                          field("mode", &Sample::mode),   field("order", &Sample::order),
                          field("tags", &Sample::tags),   field("counts", &Sample::counts)};
    }
};

// Same fields, another type: never equal to Sample (the type system keeps them apart).
struct Strict {
    static constexpr std::string_view kTypeName = "Strict";
    LogLevel level = LogLevel::info;
    int small = 0;
    bool operator==(const Strict&) const = default;
    // A required field has no fallback: leaving out "level" is an error, even though the member
    // has an initial value. The JSON key of the second field is "small-value", not the member's
    // name.
    static constexpr auto fields() {
        return std::tuple{field("level", &Strict::level).required(),
                          field("small", "small-value", &Strict::small)};
    }
};

// Uses Strict in three positions to show where a bad inner record is forgiven: only the field
// marked lenient keeps its default, while a bad list element fails the whole read.
struct Nested {
    static constexpr std::string_view kTypeName = "Nested";
    Strict inner;
    std::optional<Strict> maybe;
    QList<Strict> list;
    bool operator==(const Nested&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("inner", &Nested::inner).lenient(), field("maybe", &Nested::maybe),
                          field("list", &Nested::list)};
    }
};

} // namespace

TEST(Record, LargeIdentifiersSurviveWriteAndRead) {
    Sample s;
    // 2^53 + 1 cannot be held by a double, so this value would come back as 9007199254740992 if
    // writer or reader went through one.
    s.id = 9007199254740993LL;
    const std::string text = json::dump(json::writeRecord(s));
    EXPECT_NE(text.find("9007199254740993"), std::string::npos);
    EXPECT_EQ(json::readRecord<Sample>(json::parse(text)).id, 9007199254740993LL);
}

TEST(Record, WriterKeepsEveryKeyInOrderAndRealsKeepTheirDecimal) {
    Sample s;
    s.ratio = 1040;
    EXPECT_EQ(
        json::dump(json::writeRecord(s)),
        R"({"id":0,"ratio":1040.0,"label":"","note":null,"mode":"rule","order":[],"tags":[],"counts":{}})");
    // Absent fields round-trip as null.
    EXPECT_EQ(json::readRecord<Sample>(json::writeRecord(s)), s);
}

TEST(Record, ReaderDefaultsNumbersAndUnknownKeys) {
    // A missing key and an explicit null act alike, and the unknown key "extra" is ignored. The
    // third text shows the conversions: 3.7 is cut to 3, a whole number is accepted for a real,
    // and the second "a" is dropped from the set.
    const Sample fromMissing = json::readRecord<Sample>(j(R"({"extra": 1})"));
    const Sample fromNull = json::readRecord<Sample>(j(R"({"id": null, "label": null, "mode": null})"));
    EXPECT_EQ(fromMissing, Sample{});
    EXPECT_EQ(fromNull, Sample{});
    const Sample s = json::readRecord<Sample>(j(R"({"id": 3.7, "ratio": 1040, "tags": ["a", "b", "a"]})"));
    EXPECT_EQ(s.id, 3);
    EXPECT_EQ(s.ratio, 1040.0);
    EXPECT_EQ(s.tags.values(), (QList<QString>{"a", "b"}));
}

TEST(Record, ReaderFailures) {
    struct Case {
        const char* json;
        const char* message; // empty: any failure
    };
    // 4294967296 is 2^32, which would become 0 if simply narrowed to 32 bits. -2147483649.0 is one
    // below the smallest int and is written as a real, so the range check has to cover both number
    // forms. The smallest int itself is accepted after the loop.
    const Case cases[] = {
        {R"({"level": "warn"})",
         "`warn` is not one of the supported values: debug, info, warning, error, silent"},
        {R"({})", "A value must be provided. Supported values: debug, info, warning, error, silent"},
        {R"({"level": "info", "small-value": "3"})", ""},
        {R"({"level": "info", "small-value": 4294967296})", ""}, // out of an int's range: no silent wrap
        {R"({"level": "info", "small-value": -2147483649.0})", ""},
        {R"([1])", ""},
    };
    for (const auto& c : cases) {
        // Only FormatError is caught here; another exception type would escape and fail the test.
        try {
            json::readRecord<Strict>(j(c.json));
            ADD_FAILURE() << "accepted " << c.json;
        } catch (const FormatError& e) {
            if (*c.message) {
                EXPECT_EQ(std::string(e.what()), c.message) << c.json;
            }
        }
    }
    EXPECT_EQ(json::readRecord<Strict>(j(R"({"level": "debug", "small-value": -2147483648})")).small,
              INT_MIN);
}

TEST(Record, NestedRecordsLenientFieldsAndSafeReader) {
    const Nested n = json::readRecord<Nested>(j(R"({"inner": {"level": "bogus"}, "maybe": {"level": "error"},
                                                   "list": [{"level": "debug"}]})"));
    EXPECT_EQ(n.inner, Strict{}); // lenient: a bad nested record keeps the default
    ASSERT_TRUE(n.maybe.has_value());
    EXPECT_EQ(n.maybe->level, LogLevel::error);
    EXPECT_THROW(json::readRecord<Nested>(j(R"({"list": [{"level": "debug"}, {"level": 1}]})")), FormatError);

    // Both values differ from Strict's defaults, so the checks can tell the given fallback from a
    // freshly made record.
    const Strict fallback{LogLevel::silent, 7};
    const Json text = "not an object";
    const Json bad = j(R"({"level": "nope"})");
    // No value, a value that is no object and an object that fails to read all give the complete
    // fallback, never a half-read record.
    EXPECT_EQ(json::safeReadRecord<Strict>(nullptr, fallback), fallback);
    EXPECT_EQ(json::safeReadRecord<Strict>(&text, fallback), fallback);
    EXPECT_EQ(json::safeReadRecord<Strict>(&bad, fallback), fallback);
}

TEST(Record, EqualityAndHashFollowCollectionKinds) {
    Sample a, b;
    // Sets and maps compare without regard to insertion order, so equal ones must hash alike as
    // well. In the list below order counts, and {1, 2} differs from {2, 1}.
    a.counts = {{"x", 1}, {"y", 2}};
    b.counts = {{"y", 2}, {"x", 1}};
    a.tags = {"p", "q"};
    b.tags = {"q", "p"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(recordHash(a), recordHash(b));
    a.order = {1, 2};
    b.order = {2, 1};
    EXPECT_NE(a, b);
    EXPECT_NE(recordHash(a), recordHash(b));

    // The two zeros compare equal although their bits differ, so a hash taken over the raw bits
    // would break the rule that equal records hash equally.
    Sample zero, negZero;
    zero.ratio = 0.0;
    negZero.ratio = -0.0;
    EXPECT_EQ(zero, negZero);
    EXPECT_EQ(recordHash(zero), recordHash(negZero));
}

TEST(Record, CopyWithTellsNotGivenFromCleared) {
    Sample s;
    s.note = QStringLiteral("n");
    Sample kept = s; // nothing given: an equal record
    EXPECT_EQ(kept, s);
    Sample cleared = s;
    cleared.note = std::nullopt;
    EXPECT_FALSE(cleared.note.has_value());
    EXPECT_NE(cleared, s);
}

TEST(Record, TextForm) {
    Sample s;
    s.note = std::nullopt;
    s.tags = {"a"};
    s.counts = {{"k", 2}};
    s.order = {1, 2};
    // Texts appear unquoted, an empty one as nothing, while an absent one prints as null. Lists
    // use square brackets; sets and maps use braces.
    EXPECT_EQ(text::toText(s),
              QStringLiteral("Sample(id: 0, ratio: 1.0, label: , note: null, mode: Mode.rule, "
                             "order: [1, 2], tags: {a}, counts: {k: 2})"));
    EXPECT_EQ(text::formatReal(1040), QStringLiteral("1040.0"));
    EXPECT_EQ(text::formatReal(0.1), QStringLiteral("0.1"));
}

TEST(DateTime, KeepsMicrosecondsThroughIsoText) {
    const DateTime utc = DateTime::fromMicros(1704067200123456LL, true);
    EXPECT_EQ(utc.toIso(), QStringLiteral("2024-01-01T00:00:00.123456Z"));
    EXPECT_EQ(DateTime::parseIso(utc.toIso()), utc);
    // With no microseconds left over, the fraction shrinks from six digits to three.
    EXPECT_EQ(DateTime::fromMicros(1704067200123000LL, true).toIso(),
              QStringLiteral("2024-01-01T00:00:00.123Z"));
    const DateTime local = DateTime::fromMicros(1704067200000001LL);
    EXPECT_EQ(DateTime::parseIso(local.toIso()), local);
    // One o'clock at an offset of +01:00 is midnight UTC, hence exactly 1704067200 seconds.
    EXPECT_EQ(DateTime::parseIso(QStringLiteral("2024-01-01T01:00:00+01:00")).micros, 1704067200000000LL);
    EXPECT_THROW(DateTime::parseIso(QStringLiteral("yesterday")), FormatError);
}

TEST(DateTime, DatesOutsideTheRangeAreReadingErrors) {
    // The last accepted moment lies 100,000,000 days after 1970. The offset is applied before the
    // range is tested, so 01:00 at +01:00 names the same moment and passes too.
    EXPECT_EQ(DateTime::parseIso(QStringLiteral("+275760-09-13T00:00:00Z")).micros, DateTime::kMaxMicros);
    EXPECT_EQ(DateTime::parseIso(QStringLiteral("+275760-09-13T01:00:00+01:00")).micros,
              DateTime::kMaxMicros);
    // Some rows miss the limit narrowly: one by a microsecond, another only after its offset moves
    // 23:00:01 to one second past midnight UTC. Year 999999 would not even fit 64-bit
    // microseconds, so it must be refused rather than wrap into a plausible date; year -280000
    // does fit and needs the range test itself.
    for (const char* text :
         {"+300000-01-01T00:00:00Z", "-300000-01-01T00:00:00Z", "+999999-12-31T23:59:59.999999-23:59",
          "-999999-01-01T00:00:00+23:59", "+275760-09-13T00:00:00.000001Z", "-280000-12-31T23:59:59.999999Z",
          "+275760-09-12T23:00:01-01:00", "+999999-01-01", "+300000-06-01T12:00:00"}) {
        SCOPED_TRACE(text);
        try {
            DateTime::parseIso(QString::fromLatin1(text));
            ADD_FAILURE() << "read";
        } catch (const FormatError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Date out of range: ") + text);
        }
    }
}
