#include "models/rule.h"

#include "enum/enum_ops.h"
#include "models/model_services.h"
#include "models/record_json.h"

#include <QVarLengthArray>

#include <array>

namespace qv {

namespace {

constexpr size_t kActionCount = enumCount<RuleAction>();

const std::array<QString, kActionCount>& actionWords() {
    static const std::array<QString, kActionCount> words = [] {
        std::array<QString, kActionCount> out;
        for (RuleAction a : enumValues<RuleAction>())
            out[static_cast<size_t>(a)] = ruleActionText(a);
        return out;
    }();
    return words;
}

bool isLogical(RuleAction a) {
    return a == RuleAction::AND || a == RuleAction::OR || a == RuleAction::NOT || a == RuleAction::SUB_RULE;
}

struct Piece {
    qsizetype begin;
    qsizetype end; // exclusive
};

using Pieces = QVarLengthArray<Piece, 8>;

// Splits at commas; with `nested`, a comma inside parentheses does not split. Unbalanced parentheses fall
// back to the plain split, so a stray "(" cannot swallow the rest of the line.
Pieces splitLine(QStringView line, bool nested) {
    Pieces out;
    const QChar* data = line.data();
    const qsizetype size = line.size();
    qsizetype start = 0;
    int depth = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u',') {
            if (depth == 0) {
                out.append({start, i});
                start = i + 1;
            }
        } else if (nested && c == u'(') {
            ++depth;
        } else if (nested && c == u')' && depth > 0) {
            --depth;
        }
    }
    out.append({start, size});
    if (nested && depth != 0) return splitLine(line, false);
    return out;
}

// The type whose word is `head` in any letter case (the core reads them so), or none; the first in
// enumeration order wins.
std::optional<RuleAction> actionForWord(QStringView head) {
    const auto& words = actionWords();
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i].size() == head.size() && words[i].compare(head, Qt::CaseInsensitive) == 0)
            return static_cast<RuleAction>(i);
    return std::nullopt;
}

// A type word the list does not hold: a letter, then letters, digits, "-" and "_", as the core's are.
bool isTypeWord(QStringView head) {
    if (head.isEmpty()) return false;
    const auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!letter(head.front().unicode())) return false;
    for (QChar ch : head) {
        const char16_t c = ch.unicode();
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'-' && c != u'_') return false;
    }
    return true;
}

const QString kSrc = QStringLiteral("src");
const QString kNoResolve = QStringLiteral("no-resolve");

} // namespace

Rule Rule::init() {
    Rule r;
    r.id = RuleId(-1);
    r.ruleAction = RuleAction::DOMAIN;
    r.ruleTarget = QStringLiteral("DIRECT");
    return r;
}

Rule Rule::parse(const QString& line, std::optional<RuleId> id) {
    Rule r;
    r.id = id ? *id : RuleId(newRecordId());
    // An empty line is no rule: read as some rule, it would print as a line that reads as another one.
    if (line.trimmed().isEmpty()) throw FormatError(QStringLiteral("An empty line is no rule"));
    const QStringView view(line);
    const qsizetype firstComma = line.indexOf(QLatin1Char(','));
    const QStringView head = (firstComma < 0 ? view : view.left(firstComma)).trimmed();
    const std::optional<RuleAction> known = actionForWord(head);
    // An unlisted word is kept as it stands: taking it for some other type would make a different rule.
    if (!known && (!isTypeWord(head) || head == kSrc || head == kNoResolve))
        throw FormatError(QStringLiteral("Unknown rule type \"%1\" in: %2").arg(head, line));
    const RuleAction action = known.value_or(RuleAction::DOMAIN);
    if (!known) r.otherType = head.toString();
    const Pieces pieces = splitLine(view, !known || isLogical(action));

    // An empty piece is an empty slot, as a piece of blanks is, so that a printed rule reads back the same.
    QVarLengthArray<qsizetype, 8> positional; // indices into pieces
    QVarLengthArray<qsizetype, 4> flags;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        const QStringView trimmed = view.sliced(p.begin, p.end - p.begin).trimmed();
        if (trimmed == kSrc) {
            r.src = true;
            flags.append(i);
        } else if (trimmed == kNoResolve) {
            r.noResolve = true;
            flags.append(i);
        } else {
            positional.append(i);
        }
    }
    if (positional.size() < 2)
        throw FormatError(QStringLiteral("A rule needs a type, a condition and a target: ") + line);

    auto text = [&](qsizetype pieceIndex) {
        const Piece& p = pieces[pieceIndex];
        return view.sliced(p.begin, p.end - p.begin).trimmed().toString();
    };
    const qsizetype n = positional.size();
    QString second;
    if (n <= 3) {
        second = text(positional[1]);
    } else {
        // Pieces between the condition and the target belong to the condition (a pattern with commas).
        const qsizetype from = positional[1], to = positional[n - 2];
        bool flagInside = false;
        for (qsizetype f : flags)
            if (f > from && f < to) flagInside = true;
        if (!flagInside) {
            second =
                view.sliced(pieces[from].begin, pieces[to].end - pieces[from].begin).trimmed().toString();
        } else {
            QStringList parts;
            for (qsizetype k = 1; k < n - 1; ++k)
                parts.append(text(positional[k]));
            second = parts.join(QLatin1Char(','));
        }
    }
    const QString last = text(positional[n - 1]);

    r.ruleAction = action;
    if (action == RuleAction::RULE_SET)
        r.ruleProvider = second;
    else if (known || n > 2)
        r.content = second; // an unlisted type of two parts has a target alone, as it was written
    if (action == RuleAction::SUB_RULE)
        r.subRule = last;
    else
        r.ruleTarget = last;
    return r;
}

QString Rule::rawValue() const {
    QString out = otherType ? *otherType : actionWords()[static_cast<size_t>(ruleAction)];
    const std::optional<QString>& second = ruleAction == RuleAction::RULE_SET ? ruleProvider : content;
    const std::optional<QString>& last = ruleAction == RuleAction::SUB_RULE ? subRule : ruleTarget;
    // An absent slot is left out rather than written as a word the core would take for a name.
    if (second) out += QLatin1Char(',') + *second;
    if (last) out += QLatin1Char(',') + *last;
    if (otherType || hasParams(ruleAction)) {
        if (src) out += QStringLiteral(",src");
        if (noResolve) out += QStringLiteral(",no-resolve");
    }
    return out;
}

Rule Rule::autoOrder(const std::optional<QString>& key) const {
    if (order && !order->isEmpty()) return *this;
    Rule next = *this;
    next.order = orderKeyBefore(key);
    return next;
}

Json Rule::toJson() const {
    Json j = json::writeRecord(*this);
    if (!otherType) j.erase("otherType"); // the form of the listed types stays as it was
    return j;
}

QString ruleActionWord(RuleAction action) {
    return actionWords()[static_cast<size_t>(action)];
}

bool hasParams(RuleAction action) {
    switch (action) {
    case RuleAction::GEOIP:
    case RuleAction::IP_ASN:
    case RuleAction::SRC_IP_ASN:
    case RuleAction::IP_CIDR:
    case RuleAction::IP_CIDR6:
    case RuleAction::IP_SUFFIX:
    case RuleAction::RULE_SET:
        return true;
    default:
        return false;
    }
}

QString ruleActionDescKey(RuleAction action) {
    // DOMAIN_SUFFIX -> "ruleActionDomainSuffixDesc"; IP_CIDR6 -> "ruleActionIpCidr6Desc".
    QString key = QStringLiteral("ruleAction");
    for (const QString& word : storedName(action).split(QLatin1Char('_')))
        key += word.left(1).toUpper() + word.mid(1).toLower();
    return key + QStringLiteral("Desc");
}

QString getDesc(RuleAction action, const std::function<QString(const QString& key)>& lookup) {
    return lookup(ruleActionDescKey(action));
}

QList<RuleAction> addedRuleActions() {
    QList<RuleAction> out;
    for (RuleAction a : enumValues<RuleAction>())
        if (a != RuleAction::MATCH && a != RuleAction::RULE_SET && a != RuleAction::SUB_RULE) out.append(a);
    return out;
}

OrderedSet<QString> baseTargets() {
    OrderedSet<QString> out;
    for (RuleTarget t : enumValues<RuleTarget>())
        out.insert(QString::fromUtf8(enumName(t).data(), static_cast<qsizetype>(enumName(t).size())));
    return out;
}

GroupType parseGroupType(const QString& text) {
    const QString t = text.toLower();
    if (t == QLatin1String("url-test") || t == QLatin1String("urltest")) return GroupType::URLTest;
    if (t == QLatin1String("select") || t == QLatin1String("selector")) return GroupType::Selector;
    if (t == QLatin1String("fallback")) return GroupType::Fallback;
    if (t == QLatin1String("load-balance") || t == QLatin1String("loadbalance"))
        return GroupType::LoadBalance;
    if (t == QLatin1String("relay")) return GroupType::Relay;
    throw FormatError(QStringLiteral("`%1` is not a proxy group type").arg(text));
}

bool isComputedSelected(GroupType type) {
    return type == GroupType::URLTest || type == GroupType::Fallback;
}

const QStringList& groupTypeValueList() {
    static const QStringList names = [] {
        QStringList out;
        for (GroupType g : enumValues<GroupType>())
            out.append(QString::fromUtf8(enumName(g).data(), static_cast<qsizetype>(enumName(g).size())));
        return out;
    }();
    return names;
}

} // namespace qv
