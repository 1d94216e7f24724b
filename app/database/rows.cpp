/*
 * Turns SQLite rows into records and records into rows. Reading goes through ColumnReader, which
 * takes a table's columns one after another, so the statements in each read() follow the column
 * order and none may be skipped or moved. Writing names the columns by position: a companion's
 * encode() sets just the fields marked present, while encodeRule and encodeLink set every column.
 * The sql overloads and the decode functions are two halves of the same stored forms, so a change
 * to one needs the matching change to its partner.
 */
#include "database/rows.h"

#include "enum/enum_ops.h"
#include "models/record_json.h"
#include "models/record_text.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include <stdexcept>
#include <unordered_map>

namespace qv::db {

namespace {

// ---- Reading columns
// ---------------------------------------------------------------------------------------

class ColumnReader {
public:
    // Walks the columns of one table within a result row. offset is where that table's columns
    // start, so a joined row can be read by several readers; with offset 5 the first read takes
    // column 5 and the second column 6. The statement and the table description are borrowed and
    // have to outlive the reader.
    ColumnReader(SQLite::Statement& st, const TableInfo& table, int offset)
        : st_(st), table_(table), offset_(offset) {}

    // The column read last.
    const char* name() const { return table_.columns[static_cast<size_t>(index_ - 1)].name; }

    SQLite::Column required() {
        // The index moves on before the NULL test, so name() in the message already means this
        // column.
        SQLite::Column c = st_.getColumn(offset_ + index_++);
        if (c.isNull())
            throw std::invalid_argument(std::string("the column ") + table_.name + "." + name() + " is NULL");
        return c;
    }
    std::optional<SQLite::Column> optional() {
        // A NULL uses up its column too; otherwise the reads after it would slip by one.
        SQLite::Column c = st_.getColumn(offset_ + index_++);
        if (c.isNull()) return std::nullopt;
        return c;
    }

    qint64 integer() { return required().getInt64(); }
    std::optional<qint64> optInteger() {
        auto c = optional();
        return c ? std::optional<qint64>(c->getInt64()) : std::nullopt;
    }
    QString text() { return toText(required()); }
    // The UTF-8 bytes of a NOT NULL text column, valid until the next step.
    std::string_view utf8() {
        // The view outlives the local Column because the bytes belong to the statement's current
        // row.
        SQLite::Column c = required();
        return std::string_view(c.getText(), static_cast<size_t>(c.getBytes()));
    }
    std::optional<QString> optText() {
        auto c = optional();
        return c ? std::optional<QString>(toText(*c)) : std::nullopt;
    }
    // Any number but 0 counts as true, while the writing side stores only 0 and 1.
    bool boolean() { return integer() != 0; }
    std::optional<bool> optBoolean() {
        auto v = optInteger();
        return v ? std::optional<bool>(*v != 0) : std::nullopt;
    }
    template <typename T> T decoded(T (*decode)(const QString&, const char*)) {
        // Read in a statement of its own: as arguments of one call, name() could be evaluated
        // before text() and give the previous column.
        const QString t = text();
        return decode(t, name());
    }
    template <typename T> std::optional<T> optDecoded(T (*decode)(const QString&, const char*)) {
        auto t = optText();
        // NULL never reaches the decoder, so decoders need not know about absent values.
        if (!t) return std::nullopt;
        return decode(*t, name());
    }

private:
    static QString toText(const SQLite::Column& c) {
        // The byte count comes from SQLite, so a text with a zero character inside is not cut
        // short.
        return QString::fromUtf8(c.getText(), static_cast<qsizetype>(c.getBytes()));
    }

    SQLite::Statement& st_;
    const TableInfo& table_;
    int offset_;
    // Position of the next column to read, counted from offset_; name() therefore looks one back
    // and needs a read before it.
    int index_ = 0;
};

Json parseJsonColumn(const QString& text) {
    return json::parse(text.toUtf8());
}

QList<QString> decodeStringList(const QString& text, const char* column) {
    return json::read<QList<QString>>(parseJsonColumn(text), column);
}
OrderedSet<QString> decodeStringSet(const QString& text, const char* column) {
    return json::read<OrderedSet<QString>>(parseJsonColumn(text), column);
}
OrderedMap<QString, QString> decodeStringMap(const QString& text, const char* column) {
    return json::read<OrderedMap<QString, QString>>(parseJsonColumn(text), column);
}
SubscriptionInfo decodeSubscription(const QString& text, const char* column) {
    const Json j = parseJsonColumn(text);
    // Valid JSON of another kind, such as a list, is turned away here before fromJson looks at it.
    if (!j.is_object()) json::throwType(column, "an object", j);
    return SubscriptionInfo::fromJson(j);
}
template <NamedEnum E> E decodeByName(const QString& text, const char* column) {
    const QByteArray utf8 = text.toUtf8();
    if (auto e = enumFromName<E>(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size()))))
        return *e;
    // An unknown name fails the read of the whole row; rule types are treated differently and fall
    // back in RawRule::read.
    throw std::invalid_argument(std::string("the column ") + column +
                                " holds no value name: " + utf8.toStdString());
}

// ---- Writing columns
// ---------------------------------------------------------------------------------------

SqlValue sql(qint64 v) {
    return static_cast<std::int64_t>(v);
}
SqlValue sql(bool v) {
    return static_cast<std::int64_t>(v ? 1 : 0);
}
SqlValue sql(const QString& v) {
    return toSqlText(v);
}
template <typename Tag> SqlValue sql(Id<Tag> v) {
    return static_cast<std::int64_t>(v.value());
}
SqlValue sql(const DateTime& v) {
    // Whole seconds only: the microseconds are lost, so a date read back may be a fraction of a
    // second earlier.
    return static_cast<std::int64_t>(toEpochSeconds(v));
}
template <NamedEnum E> SqlValue sql(E v) {
    // The name is stored, not the number: values may be reordered, but after a rename decodeByName
    // would reject the rows holding the old name.
    return std::string(enumName(v));
}
SqlValue sql(const QList<QString>& v) {
    return json::dump(json::write(v));
}
SqlValue sql(const OrderedSet<QString>& v) {
    return json::dump(json::write(v));
}
SqlValue sql(const OrderedMap<QString, QString>& v) {
    return json::dump(json::write(v));
}
SqlValue sql(const SubscriptionInfo& v) {
    return json::dump(v.toJson());
}
// This template has to stay below the other overloads: for types such as qint64 or QString the
// inner call sees only those declared before it.
template <typename T> SqlValue sql(const std::optional<T>& v) {
    return v ? sql(*v) : SqlValue{};
}

template <typename T> void put(EncodedRow& row, int column, const Value<T>& entry) {
    // An absent entry leaves the column out of the row, so an update keeps what is stored. A
    // present entry with an empty optional is something else: it sets the column to the empty
    // SqlValue.
    if (entry.present) row.set(column, sql(entry.value));
}

// "name: Value(text)" or "name: Value.absent()".
template <typename T> QString entryText(const char* name, const Value<T>& entry) {
    return QLatin1String(name) + QStringLiteral(": ") +
           (entry.present ? QStringLiteral("Value(") + text::toText(entry.value) + QLatin1Char(')')
                          : QStringLiteral("Value.absent()"));
}

QString companionText(const char* type, const QStringList& entries) {
    return QLatin1String(type) + QLatin1Char('(') + entries.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace

// ---- Encodings
// ---------------------------------------------------------------------------------------------

qint64 toEpochSeconds(const DateTime& t) {
    // Rounds down on both sides of 1970, where plain division would round negative times towards
    // zero. 1,500,000 micros give 1; -1,500,000 give -((1,500,000 + 999,999) / 1,000,000) = -2;
    // -1,000,000 give -1.
    return t.micros >= 0 ? t.micros / 1'000'000 : -((-t.micros + 999'999) / 1'000'000);
}

DateTime fromEpochSeconds(qint64 seconds) {
    // Tested before the multiplication below, which could overflow for a large stored number.
    if (seconds > DateTime::kMaxMicros / 1'000'000 || seconds < -DateTime::kMaxMicros / 1'000'000)
        throw FormatError(QStringLiteral("Date out of range: %1 seconds").arg(seconds));
    return DateTime::fromMicros(seconds * 1'000'000, false);
}

namespace {
// Every value name and core text, the first value in declaration order winning, as the walk over the values
// would find them.
const std::unordered_map<std::string, RuleAction>& ruleActionsByStoredText() {
    // Built once on the first call; after that each stored type costs one lookup instead of a walk
    // over the values.
    static const auto table = [] {
        std::unordered_map<std::string, RuleAction> out;
        for (RuleAction a : enumValues<RuleAction>()) {
            // emplace leaves an existing key alone, which is what lets the earlier value win. Both
            // spellings lead to the same action, so rows with either one can be read.
            out.emplace(std::string(enumName(a)), a);
            out.emplace(toSqlText(ruleActionText(a)), a);
        }
        return out;
    }();
    return table;
}
std::optional<RuleAction> findRuleAction(std::string_view stored) {
    const auto& table = ruleActionsByStoredText();
    // The match is exact, including upper and lower case.
    const auto it = table.find(std::string(stored));
    if (it == table.end()) return std::nullopt;
    return it->second;
}
RuleAction readRuleAction(std::string_view stored) {
    // Here an unknown word is lost; RawRule::read keeps it in otherType.
    return findRuleAction(stored).value_or(RuleAction::DOMAIN);
}
} // namespace

RuleAction readRuleAction(const QString& stored) {
    // The view points into a temporary string that lives until the call is over, and the result is
    // a plain value.
    return readRuleAction(std::string_view(toSqlText(stored)));
}

QString storedRuleType(RuleAction action, const std::optional<QString>& otherType) {
    if (!otherType) {
        const auto name = enumName(action);
        return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    }
    // A word the table would recognise gets the mark in front, so reading does not take it for the
    // listed type: "DOMAIN_SUFFIX" as otherType is stored as the mark plus "DOMAIN_SUFFIX", while
    // the listed type of that name is stored bare.
    if (findRuleAction(toSqlText(*otherType))) return QLatin1String(kUnlistedRuleTypeMark) + *otherType;
    return *otherType;
}

// ---- Row records
// -------------------------------------------------------------------------------------------

RawProfile RawProfile::read(SQLite::Statement& st, int offset) {
    ColumnReader c(st, profilesTable(), offset);
    RawProfile r;
    r.id = ProfileId(c.integer());
    r.label = c.text();
    r.currentGroupName = c.optText();
    r.url = c.text();
    // Tests whether a value is there, not whether it is nonzero, so a stored 0 gives the epoch.
    // NULL leaves the field as it was made.
    if (auto s = c.optInteger()) r.lastUpdateDate = fromEpochSeconds(*s);
    r.overwriteType = c.decoded(&decodeByName<OverwriteType>);
    if (auto s = c.optInteger()) r.scriptId = ScriptId(*s);
    r.autoUpdateDurationMillis = c.integer();
    r.subscriptionInfo = c.optDecoded(&decodeSubscription);
    r.autoUpdate = c.boolean();
    r.selectedMap = c.decoded(&decodeStringMap);
    r.unfoldSet = c.decoded(&decodeStringSet);
    r.order = c.optInteger();
    return r;
}

RawScript RawScript::read(SQLite::Statement& st, int offset) {
    ColumnReader c(st, scriptsTable(), offset);
    RawScript r;
    r.id = ScriptId(c.integer());
    r.label = c.text();
    // Required here, unlike the profile's date: NULL throws.
    r.lastUpdateTime = fromEpochSeconds(c.integer());
    return r;
}

RawRule RawRule::read(SQLite::Statement& st, int offset) {
    ColumnReader c(st, rulesTable(), offset);
    RawRule r;
    r.id = RuleId(c.integer());
    // Looked at without making a QString first, since a listed type needs no text of its own. The
    // view is used up before the statement steps on.
    const auto stored = c.utf8();
    const std::optional<RuleAction> action = findRuleAction(stored);
    // An unknown word still needs some action, so DOMAIN fills the field and otherType tells the
    // real type.
    r.ruleAction = action.value_or(RuleAction::DOMAIN);
    // A type the list does not hold keeps its word, so that its line is written back as it came.
    constexpr std::string_view mark(kUnlistedRuleTypeMark);
    // A marked word loses its mark and goes to otherType; an unknown word goes there whole; a
    // known or empty one leaves otherType unset.
    if (std::string_view(stored).starts_with(mark))
        r.otherType = QString::fromUtf8(stored.data() + mark.size(),
                                        static_cast<qsizetype>(stored.size() - mark.size()));
    else if (!action && !stored.empty())
        r.otherType = QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size()));
    r.content = c.optText();
    r.ruleTarget = c.optText();
    r.ruleProvider = c.optText();
    r.subRule = c.optText();
    r.noResolve = c.boolean();
    r.src = c.boolean();
    return r;
}

RawProfileRuleLink RawProfileRuleLink::read(SQLite::Statement& st, int offset) {
    ColumnReader c(st, profileRuleLinksTable(), offset);
    RawProfileRuleLink r;
    r.id = c.text();
    // NULL is a link outside any profile, as in the global list.
    if (auto p = c.optInteger()) r.profileId = ProfileId(*p);
    r.ruleId = RuleId(c.integer());
    // A NULL scene is allowed; a scene name the enum does not know throws.
    r.scene = c.optDecoded(&decodeByName<RuleScene>);
    r.order = c.optText();
    return r;
}

RawProxyGroup RawProxyGroup::read(SQLite::Statement& st, int offset) {
    ColumnReader c(st, proxyGroupsTable(), offset);
    RawProxyGroup r;
    r.id = ProxyGroupId(c.integer());
    if (auto p = c.optInteger()) r.profileId = ProfileId(*p);
    r.name = c.text();
    // Kept as plain text and not checked against an enum, so an unfamiliar group type does not
    // fail the read.
    r.type = c.text();
    r.proxies = c.optDecoded(&decodeStringList);
    r.use = c.optDecoded(&decodeStringList);
    r.url = c.optText();
    r.interval = c.optInteger();
    r.timeout = c.optInteger();
    r.maxFailedTimes = c.optInteger();
    // Absent and false stay apart in these options: NULL gives no value, 0 gives false.
    r.lazy = c.optBoolean();
    r.disableUDP = c.optBoolean();
    r.filter = c.optText();
    r.excludeFilter = c.optText();
    r.excludeType = c.optText();
    r.expectedStatus = c.optText();
    r.includeAll = c.optBoolean();
    r.includeAllProxies = c.optBoolean();
    r.includeAllProviders = c.optBoolean();
    r.hidden = c.optBoolean();
    r.icon = c.optText();
    r.order = c.optText();
    r.otherKeys = c.optText();
    return r;
}

IconRecord IconRecord::read(SQLite::Statement& st, int offset) {
    ColumnReader c(st, iconRecordsTable(), offset);
    IconRecord r;
    r.url = c.text();
    r.lastAccessed = c.integer();
    return r;
}

// ---- Insert records
// ----------------------------------------------------------------------------------------

ProfilesCompanion ProfilesCompanion::insert(QString label, QString url, OverwriteType overwriteType,
                                            qint64 autoUpdateDurationMillis, bool autoUpdate,
                                            OrderedMap<QString, QString> selectedMap,
                                            OrderedSet<QString> unfoldSet) {
    // Covers the columns a new profile has to bring; id, order and the other nullable ones are
    // left for the caller.
    ProfilesCompanion c;
    c.label = std::move(label);
    c.url = std::move(url);
    c.overwriteType = overwriteType;
    c.autoUpdateDurationMillis = autoUpdateDurationMillis;
    c.autoUpdate = autoUpdate;
    c.selectedMap = std::move(selectedMap);
    c.unfoldSet = std::move(unfoldSet);
    return c;
}

EncodedRow ProfilesCompanion::encode() const {
    EncodedRow row(profilesTable());
    // The numbers are the positions that RawProfile::read walks through; a column put in the
    // middle of the table shifts both.
    put(row, 0, id);
    put(row, 1, label);
    put(row, 2, currentGroupName);
    put(row, 3, url);
    put(row, 4, lastUpdateDate);
    put(row, 5, overwriteType);
    put(row, 6, scriptId);
    put(row, 7, autoUpdateDurationMillis);
    put(row, 8, subscriptionInfo);
    put(row, 9, autoUpdate);
    put(row, 10, selectedMap);
    put(row, 11, unfoldSet);
    put(row, 12, order);
    return row;
}

QString ProfilesCompanion::toString() const {
    return companionText("ProfilesCompanion",
                         {entryText("id", id), entryText("label", label),
                          entryText("currentGroupName", currentGroupName), entryText("url", url),
                          entryText("lastUpdateDate", lastUpdateDate),
                          entryText("overwriteType", overwriteType), entryText("scriptId", scriptId),
                          entryText("autoUpdateDurationMillis", autoUpdateDurationMillis),
                          entryText("subscriptionInfo", subscriptionInfo),
                          entryText("autoUpdate", autoUpdate), entryText("selectedMap", selectedMap),
                          entryText("unfoldSet", unfoldSet), entryText("order", order)});
}

ScriptsCompanion ScriptsCompanion::insert(QString label, DateTime lastUpdateTime) {
    ScriptsCompanion c;
    c.label = std::move(label);
    c.lastUpdateTime = lastUpdateTime;
    return c;
}

EncodedRow ScriptsCompanion::encode() const {
    EncodedRow row(scriptsTable());
    put(row, 0, id);
    put(row, 1, label);
    put(row, 2, lastUpdateTime);
    return row;
}

QString ScriptsCompanion::toString() const {
    return companionText("ScriptsCompanion", {entryText("id", id), entryText("label", label),
                                              entryText("lastUpdateTime", lastUpdateTime)});
}

RulesCompanion RulesCompanion::insert(RuleAction ruleAction) {
    RulesCompanion c;
    c.ruleAction = ruleAction;
    return c;
}

EncodedRow RulesCompanion::encode() const {
    EncodedRow row(rulesTable());
    put(row, 0, id);
    // otherType has no present flag of its own and counts only along with ruleAction. When
    // ruleAction is absent, put leaves the stored type alone even if otherType is set.
    if (otherType && ruleAction.present)
        row.set(1, sql(storedRuleType(ruleAction.value, otherType)));
    else
        put(row, 1, ruleAction);
    put(row, 2, content);
    put(row, 3, ruleTarget);
    put(row, 4, ruleProvider);
    put(row, 5, subRule);
    put(row, 6, noResolve);
    put(row, 7, src);
    return row;
}

QString RulesCompanion::toString() const {
    return companionText("RulesCompanion",
                         {entryText("id", id), entryText("ruleAction", ruleAction),
                          entryText("content", content), entryText("ruleTarget", ruleTarget),
                          entryText("ruleProvider", ruleProvider), entryText("subRule", subRule),
                          entryText("noResolve", noResolve), entryText("src", src)});
}

ProfileRuleLinksCompanion ProfileRuleLinksCompanion::insert(QString id, RuleId ruleId) {
    ProfileRuleLinksCompanion c;
    c.id = std::move(id);
    c.ruleId = ruleId;
    return c;
}

EncodedRow ProfileRuleLinksCompanion::encode() const {
    EncodedRow row(profileRuleLinksTable());
    put(row, 0, id);
    put(row, 1, profileId);
    put(row, 2, ruleId);
    put(row, 3, scene);
    put(row, 4, order);
    return row;
}

QString ProfileRuleLinksCompanion::toString() const {
    // rowid is printed here but not written by encode(), which sets positions 0 to 4 only.
    return companionText("ProfileRuleLinksCompanion",
                         {entryText("id", id), entryText("profileId", profileId), entryText("ruleId", ruleId),
                          entryText("scene", scene), entryText("order", order), entryText("rowid", rowid)});
}

ProxyGroupsCompanion ProxyGroupsCompanion::insert(QString name, QString type) {
    ProxyGroupsCompanion c;
    c.name = std::move(name);
    c.type = std::move(type);
    return c;
}

EncodedRow ProxyGroupsCompanion::encode() const {
    EncodedRow row(proxyGroupsTable());
    put(row, 0, id);
    put(row, 1, profileId);
    put(row, 2, name);
    put(row, 3, type);
    // The two lists become JSON text here and are read back by decodeStringList.
    put(row, 4, proxies);
    put(row, 5, use);
    put(row, 6, url);
    put(row, 7, interval);
    put(row, 8, timeout);
    put(row, 9, maxFailedTimes);
    put(row, 10, lazy);
    put(row, 11, disableUDP);
    put(row, 12, filter);
    put(row, 13, excludeFilter);
    put(row, 14, excludeType);
    put(row, 15, expectedStatus);
    put(row, 16, includeAll);
    put(row, 17, includeAllProxies);
    put(row, 18, includeAllProviders);
    put(row, 19, hidden);
    put(row, 20, icon);
    put(row, 21, order);
    put(row, 22, otherKeys);
    return row;
}

QString ProxyGroupsCompanion::toString() const {
    return companionText("ProxyGroupsCompanion", {entryText("id", id),
                                                  entryText("profileId", profileId),
                                                  entryText("name", name),
                                                  entryText("type", type),
                                                  entryText("proxies", proxies),
                                                  entryText("use", use),
                                                  entryText("url", url),
                                                  entryText("interval", interval),
                                                  entryText("timeout", timeout),
                                                  entryText("maxFailedTimes", maxFailedTimes),
                                                  entryText("lazy", lazy),
                                                  entryText("disableUDP", disableUDP),
                                                  entryText("filter", filter),
                                                  entryText("excludeFilter", excludeFilter),
                                                  entryText("excludeType", excludeType),
                                                  entryText("expectedStatus", expectedStatus),
                                                  entryText("includeAll", includeAll),
                                                  entryText("includeAllProxies", includeAllProxies),
                                                  entryText("includeAllProviders", includeAllProviders),
                                                  entryText("hidden", hidden),
                                                  entryText("icon", icon),
                                                  entryText("order", order),
                                                  entryText("otherKeys", otherKeys)});
}

IconRecordsCompanion IconRecordsCompanion::insert(QString url, qint64 lastAccessed) {
    IconRecordsCompanion c;
    c.url = std::move(url);
    c.lastAccessed = lastAccessed;
    return c;
}

EncodedRow IconRecordsCompanion::encode() const {
    EncodedRow row(iconRecordsTable());
    put(row, 0, url);
    put(row, 1, lastAccessed);
    return row;
}

QString IconRecordsCompanion::toString() const {
    return companionText(
        "IconRecordsCompanion",
        {entryText("url", url), entryText("lastAccessed", lastAccessed), entryText("rowid", rowid)});
}

// ---- Encoded conversions
// ---------------------------------------------------------------------------------------

EncodedRow encodeRule(const Rule& r) {
    EncodedRow row(rulesTable());
    // Every column is set, even for empty optionals, so writing over a stored rule also clears
    // parts the new one lacks.
    row.set(0, sql(r.id));
    // Without otherType both branches would give the same name; the second one skips the detour
    // through QString.
    row.set(1, r.otherType ? sql(storedRuleType(r.ruleAction, r.otherType)) : sql(r.ruleAction));
    row.set(2, sql(r.content));
    row.set(3, sql(r.ruleTarget));
    row.set(4, sql(r.ruleProvider));
    row.set(5, sql(r.subRule));
    row.set(6, sql(r.noResolve));
    row.set(7, sql(r.src));
    return row;
}

EncodedRow encodeLink(const ProfileRuleLink& link, const std::optional<QString>& order) {
    // The key as ProfileRuleLink::key() makes it: profile, rule and scene, absent parts left out.
    std::string key;
    // Profile 7 and rule 42 give "7_42", with a scene "7_42_" and the scene's name, and rule 42
    // alone gives "42". The key is the row's identity, so another spelling would add a second link
    // instead of updating the first.
    if (link.profileId) {
        key.append(std::to_string(link.profileId->value()));
        key.push_back('_');
    }
    key.append(std::to_string(link.ruleId.value()));
    if (link.scene) {
        key.push_back('_');
        key.append(storedNameView(*link.scene));
    }
    EncodedRow row(profileRuleLinksTable());
    row.set(0, std::move(key));
    row.set(1, sql(link.profileId));
    row.set(2, sql(link.ruleId));
    row.set(3, sql(link.scene));
    // A given order wins over the link's own, so lists can be renumbered without changing the
    // links themselves.
    row.set(4, sql(order ? order : link.order));
    return row;
}

} // namespace qv::db
