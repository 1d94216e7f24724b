/*
 * Checks how typed text becomes a routing rule, which targets and labels are offered for it, and
 * how the tip and tour flags are remembered. Input cases run through one table and one loop; the
 * rule test then builds whole rules and compares their text lines. The tips test reopens the store
 * from its path, so it sees what reached the file and not just what is in memory. Expected labels
 * are English, so they rest on the current localisation being English.
 */
#include "l10n/app_localizations.h"
#include "storage/preferences_store.h"
#include "support/test_support.h"
#include "zentorra/hints/zentorra_tips.h"
#include "zentorra/quick_settings/zentorra_quick_rules.h"

using namespace qv;

namespace {

// One row of the table. Both texts are bare pointers, so whatever they point into must live as
// long as the table.
struct QuickCase {
    RuleAction action;
    const char* typed;
    const char* content; // nullptr: refused
};

// Names the failing row by rule word and typed text, since the loop reports each mismatch from the
// same line.
std::string quickCaseName(const QuickCase& c) {
    return ruleActionWord(c.action).toStdString() + " \"" + c.typed + "\"";
}

} // namespace

TEST(ZentorraQuickRules, WhatIsTypedIsNormalisedOrRefused) {
    // Both sides of the length limit: 126 times "a." is 252 characters and "com" makes 255, which
    // is refused; 125 times gives 250 + 3 = 253, which is still taken.
    const QString longHost = QString(QStringLiteral("a.")).repeated(126) + QStringLiteral("com"); // 255
    const QString host253 = QString(QStringLiteral("a.")).repeated(125) + QStringLiteral("com");  // 253
    // The same for keywords: 64 characters pass, 65 do not.
    const std::string keyword65(65, 'k'), keyword64(64, 'k');
    // Named copies, because the table stores their c_str(); a pointer into a temporary
    // toStdString() would dangle before the loop reads it.
    const std::string longHostText = longHost.toStdString(), host253Text = host253.toStdString();
    const QuickCase cases[] = {
        // A whole address is cut down to its host name, lower-cased, subdomains kept.
        {RuleAction::DOMAIN_SUFFIX, "  HTTPS://Mail.Example.COM:8443/a/b?q=1#top  ", "mail.example.com"},
        {RuleAction::DOMAIN_SUFFIX, "ftp://files.example.org", "files.example.org"},
        {RuleAction::DOMAIN_SUFFIX, "x://a.example.com://b.example.net", "a.example.com"},
        {RuleAction::DOMAIN_SUFFIX, "*.example.com", "example.com"},
        {RuleAction::DOMAIN_SUFFIX, ".example.com", "example.com"},
        {RuleAction::DOMAIN_SUFFIX, "example.com?x", "example.com"},
        {RuleAction::DOMAIN_SUFFIX, "example.com#x", "example.com"},
        {RuleAction::DOMAIN_SUFFIX, "*.*.example.com", nullptr},
        {RuleAction::DOMAIN_SUFFIX, "a-b.example.com", "a-b.example.com"},
        {RuleAction::DOMAIN_SUFFIX, "-ab.example.com", nullptr},
        {RuleAction::DOMAIN, "localhost", nullptr},
        {RuleAction::DOMAIN, "intranet", nullptr},
        {RuleAction::DOMAIN, "example.c0m", nullptr},
        {RuleAction::DOMAIN, "my_host.example.com", nullptr},
        {RuleAction::DOMAIN, "user@example.com", nullptr},
        {RuleAction::DOMAIN, host253Text.c_str(), host253Text.c_str()},
        {RuleAction::DOMAIN, longHostText.c_str(), nullptr},
        {RuleAction::DOMAIN, "example.com", "example.com"},
        // A comma would split the rule line; blanks alone are nothing.
        {RuleAction::DOMAIN_SUFFIX, "a.com,b.com", nullptr},
        {RuleAction::DOMAIN_KEYWORD, "goo,gle", nullptr},
        {RuleAction::IP_CIDR, "1.2.3.4,5", nullptr},
        {RuleAction::DOMAIN, "   ", nullptr},
        {RuleAction::DOMAIN_KEYWORD, " \t ", nullptr},
        // Keywords are taken whole, never cut like a domain.
        {RuleAction::DOMAIN_KEYWORD, "  GOOGLE  ", "google"},
        {RuleAction::DOMAIN_KEYWORD, "g", nullptr},
        {RuleAction::DOMAIN_KEYWORD, "two words", nullptr},
        {RuleAction::DOMAIN_KEYWORD, keyword65.c_str(), nullptr},
        {RuleAction::DOMAIN_KEYWORD, keyword64.c_str(), keyword64.c_str()},
        {RuleAction::DOMAIN_KEYWORD, "https://x", "https://x"},
        // Four octets without leading zeros; a length of 0 to 32, printed plainly.
        {RuleAction::IP_CIDR, "1.2.3.4", "1.2.3.4/32"},
        {RuleAction::IP_CIDR, "10.0.0.0/8", "10.0.0.0/8"},
        {RuleAction::IP_CIDR, "10.0.0.0/08", "10.0.0.0/8"},
        {RuleAction::IP_CIDR, "0.0.0.0/0", "0.0.0.0/0"},
        {RuleAction::IP_CIDR, "10.0.0.0/33", nullptr},
        {RuleAction::IP_CIDR, "10.0.0.0/", nullptr},
        {RuleAction::IP_CIDR, "10.0.0.0/x", nullptr},
        {RuleAction::IP_CIDR, "1.2.3.0/24/8", nullptr},
        {RuleAction::IP_CIDR, "01.2.3.4", nullptr},
        {RuleAction::IP_CIDR, "256.1.1.1", nullptr},
        {RuleAction::IP_CIDR, "1.2.3", nullptr},
        {RuleAction::IP_CIDR, "2001:db8::/32", nullptr},
        {RuleAction::IP_CIDR, "::1", nullptr},
        // Only the four quick types are made here.
        {RuleAction::GEOIP, "cn", nullptr},
        {RuleAction::IP_CIDR6, "2001:db8::/32", nullptr},
    };
    // The loop goes on after a mismatch, because EXPECT does not end the test, so one run shows
    // all the rows that differ.
    for (const QuickCase& c : cases) {
        const std::optional<QString> got =
            normalizeQuickRuleContent(c.action, QString::fromStdString(c.typed));
        // A null content has to take its own branch, as a std::string cannot be built from it. In
        // the refusal branch got is dereferenced only for the failure message, which is built only
        // when got does hold a value.
        if (c.content)
            EXPECT_EQ(got, QString::fromStdString(c.content)) << quickCaseName(c);
        else
            EXPECT_EQ(got, std::nullopt) << quickCaseName(c) << " gave " << got->toStdString();
    }
}

TEST(ZentorraQuickRules, TheRuleIsMadeOnlyWhenItsLineReadsBack) {
    // ASSERT guards the dereferences that follow: an empty optional ends the test here.
    const std::optional<Rule> ip = makeQuickRule(RuleAction::IP_CIDR, "10.0.0.0/8", "DIRECT");
    ASSERT_TRUE(ip);
    EXPECT_TRUE(ip->noResolve);
    EXPECT_FALSE(ip->src);
    EXPECT_FALSE(ip->order);
    // The flag shows up as a fourth field. The domain rule below leaves it unset and its line ends
    // after the target.
    EXPECT_EQ(ip->rawValue(), "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve");
    const std::optional<Rule> domain = makeQuickRule(RuleAction::DOMAIN_SUFFIX, "example.com", "Proxy");
    ASSERT_TRUE(domain);
    EXPECT_FALSE(domain->noResolve);
    // Two rules made one after the other must not share an id.
    EXPECT_NE(domain->id, ip->id);
    EXPECT_EQ(domain->rawValue(), "DOMAIN-SUFFIX,example.com,Proxy");
    // A group whose name holds a comma would be read back as another rule: never stored.
    EXPECT_FALSE(makeQuickRule(RuleAction::DOMAIN, "example.com", "US, residential"));
    // Brackets do not shield the comma: "(a,b)" is refused like the plain name above.
    EXPECT_FALSE(makeQuickRule(RuleAction::DOMAIN, "example.com", "(a,b)"));
}

TEST(ZentorraQuickRules, TargetsAndLabels) {
    // One group for each case: a plain one, the reserved name GLOBAL, a hidden one, and one whose
    // hidden flag is set to false outright, which must count the same as the first, where it was
    // never set.
    QList<Group> groups(4);
    groups[0].name = "Proxy";
    groups[1].name = "GLOBAL";
    groups[2].name = "Hidden";
    groups[2].hidden = true;
    groups[3].name = "US";
    groups[3].hidden = false;
    // DIRECT leads and REJECT closes the list, with the groups between them in their own order.
    // GLOBAL and the hidden group are left out.
    EXPECT_EQ(quickRuleTargets(groups), QStringList({"DIRECT", "Proxy", "US", "REJECT"}));
    // Without groups the two built-in targets remain, so there is still something to choose.
    EXPECT_EQ(quickRuleTargets({}), QStringList({"DIRECT", "REJECT"}));
    const AppLocalizations& l = currentAppLocalizations();
    EXPECT_EQ(quickRuleTargetLabel(l, "DIRECT"), "Direct (no proxy)");
    EXPECT_EQ(quickRuleTargetLabel(l, "REJECT"), "Block");
    // A group has no wording of its own and is shown under its name.
    EXPECT_EQ(quickRuleTargetLabel(l, "Proxy"), "Proxy");
    EXPECT_EQ(quickRuleActionLabel(l, RuleAction::DOMAIN_SUFFIX),
              "Domain and all its subdomains (recommended)");
    EXPECT_EQ(quickRuleActionLabel(l, RuleAction::IP_CIDR), "IP range");
    // Rule types outside the quick four have no friendly label and fall back to the rule's own
    // word, as SRC-IP-CIDR does below.
    EXPECT_EQ(quickRuleActionLabel(l, RuleAction::GEOIP), "GEOIP");
    EXPECT_EQ(quickRuleActionLabel(l, RuleAction::SRC_IP_CIDR), "SRC-IP-CIDR");
    EXPECT_EQ(quickRuleHint(l, RuleAction::IP_CIDR), "e.g. 1.2.3.0/24");
}

TEST(ZentorraTips, FlagsLiveInTheStoreAndAMissingStoreShowsNothing) {
    // A fresh home makes the first look at the tip start from a store without flags.
    qvtest::TempHome home;
    std::unique_ptr<PreferencesStore> store = PreferencesStore::open(home.file("shared_preferences.json"));
    EXPECT_FALSE(zentorraTipSeen(store.get()));
    markZentorraTipSeen(store.get());
    // A second store opened on the same path proves that the mark was already written to disk when
    // the call returned.
    EXPECT_TRUE(zentorraTipSeen(PreferencesStore::open(store->path()).get()));

    // Offered once, recorded before it shows; a second claim gives nothing.
    EXPECT_TRUE(claimZentorraFirstTour(store.get()));
    // Read through a new store again: if the claim lived only in memory, the tour would come back
    // at the next start.
    EXPECT_EQ(PreferencesStore::open(store->path())->getBool(kZentorraTourKey), true);
    EXPECT_FALSE(claimZentorraFirstTour(store.get()));

    // A store that cannot be read: the tip counts as seen, no tour, nothing thrown.
    EXPECT_TRUE(zentorraTipSeen(nullptr));
    // Has nothing to write to and must simply return.
    markZentorraTipSeen(nullptr);
    EXPECT_FALSE(claimZentorraFirstTour(nullptr));
}
