/*
 * Pins down the enum helpers: conversion between values and their several text forms, and the
 * small rules built on them for modes, widgets, window widths, log colours and list positions. An
 * unknown text fails in two ways, as an empty optional from the stored-name lookup and as a
 * FormatError from the JSON reader. The tests share no state, so they can run in any order.
 */
#include "enum/enum_ops.h"
#include "models/record_json.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(Enum, StoredNamesAndTextForms) {
    EXPECT_EQ(enumFromStored<DnsMode>(QStringLiteral("fake-ip")), DnsMode::fakeIp);
    // The lookup takes the stored spelling, not the enumerator's own, so the member name finds
    // nothing.
    EXPECT_EQ(enumFromStored<DnsMode>(QStringLiteral("fakeIp")), std::nullopt);
    EXPECT_EQ(enumFromStored<ExternalControllerStatus>(QString()), ExternalControllerStatus::close);
    EXPECT_EQ(enumFromStored<ExternalControllerStatus>(QStringLiteral("127.0.0.1:9090")),
              ExternalControllerStatus::open);
    EXPECT_EQ(enumText(GroupType::URLTest), QStringLiteral("GroupType.URLTest"));
    EXPECT_EQ(storedName(GroupType::URLTest), QStringLiteral("url-test"));
    EXPECT_EQ(storedName(RuleAction::DOMAIN_SUFFIX), QStringLiteral("DOMAIN_SUFFIX"));
    EXPECT_EQ(ruleActionText(RuleAction::DOMAIN_SUFFIX), QStringLiteral("DOMAIN-SUFFIX"));
    EXPECT_EQ(ruleActionFromText(QStringLiteral("IP-CIDR6")), RuleAction::IP_CIDR6);
    EXPECT_EQ(enumCount<ActionMethod>(), 39u);
    EXPECT_EQ(enumCount<RuleAction>(), 33u);
    // Ordinals count from 0, so 38 is the last of the 39 methods; adding or reordering values
    // breaks this pair of checks.
    EXPECT_EQ(enumName(*enumFromOrdinal<ActionMethod>(38)), "getCurrentProfileName");
    EXPECT_EQ(json::write(DnsMode::redirHost), Json("redir-host"));
}

TEST(Enum, UnknownNameFailsWithTheSupportedValues) {
    try {
        json::read<Mode>(Json("Rule"));
        FAIL();
    } catch (const FormatError& e) {
        // Matching is case-sensitive: `Rule` fails although `rule` is listed.
        EXPECT_STREQ(e.what(), "`Rule` is not one of the supported values: rule, global, direct");
    }
}

TEST(Enum, Operations) {
    // The last mode wraps round to the first.
    EXPECT_EQ(nextMode(Mode::direct), Mode::rule);
    EXPECT_EQ(nextMode(Mode::rule), Mode::global);
    EXPECT_FALSE(isDashboardWidgetSupported(DashboardWidget::vpnButton));
    EXPECT_TRUE(isDashboardWidgetSupported(DashboardWidget::tunButton));
    EXPECT_EQ(dashboardWidgetCells(DashboardWidget::outboundModeV2), 8);
    EXPECT_EQ(dashboardWidgetCells(DashboardWidget::memoryInfo), 4);
    // 600 is still mobile: the bound is inclusive.
    EXPECT_EQ(viewModeForWidth(600), ViewMode::mobile);
    EXPECT_EQ(viewModeForWidth(601), ViewMode::laptop);
    EXPECT_EQ(viewModeForWidth(841), ViewMode::desktop);

    SchemeColors scheme;
    scheme.error = QColor(Qt::red);
    scheme.onSurface = QColor(Qt::black);
    EXPECT_EQ(logLevelColor(LogLevel::info, scheme), std::nullopt);
    EXPECT_EQ(logLevelColor(LogLevel::error, scheme), QColor(Qt::red));
    EXPECT_EQ(logLevelColor(LogLevel::debug, scheme), QColor(Qt::black)); // falls back to on-surface
}

TEST(Enum, CalculateVisualPosition) {
    using P = ItemPosition;
    struct Case {
        QList<QString> items;
        QSet<QString> hidden;
        QList<P> expected;
    };
    // Hidden items report middle, and the ends are taken among the visible ones: with `a` hidden
    // from a, b, c, d, `b` becomes start and `d` stays end.
    const Case cases[] = {
        {{"a", "b", "c"}, {}, {P::start, P::middle, P::end}},
        {{"a"}, {}, {P::startAndEnd}},
        {{"a", "b", "c", "d"}, {"a"}, {P::middle, P::start, P::middle, P::end}},
        {{"a", "b"}, {"a", "b"}, {P::middle, P::middle}},
        {{"a", "b", "c"}, {"b"}, {P::start, P::middle, P::end}},
        {{"a", "b"}, {"a"}, {P::middle, P::startAndEnd}},
    };
    // `expected` is indexed by item, so each case needs one position per item, hidden ones
    // included.
    for (const auto& c : cases)
        for (qsizetype i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(calculateVisualPosition(i, c.items, c.hidden), c.expected[i])
                << c.items.join(',').toStdString() << i;
}
