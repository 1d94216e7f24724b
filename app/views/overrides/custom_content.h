#pragma once

// The custom override of a profile: how many custom proxy groups and rules it has, each with the way to its
// list, and, while one of the two is empty and the profile's own configuration has some of that kind, a
// banner that copies the configuration's groups and rules into the custom override (after a question).

#include "models/profile.h"
#include <memory>

#include <QCoroTask>
#include <QWidget>

namespace qv {

class CommonButton;
class MoreActionButton;
class ViewContext;

// Whether the quick fill is offered: a list known to be empty (a count of -1 is not yet known) whose kind the
// profile's configuration has.
bool quickFillOffered(qint64 groups, qint64 rules, bool configGroups, bool configRules);

class CustomContent : public QWidget {
    Q_OBJECT
public:
    CustomContent(ViewContext& ctx, ProfileId profileId, QWidget* parent = nullptr);
    ~CustomContent() override;

    // -1 while not yet known.
    qint64 groupsCount() const { return groups_; }
    qint64 rulesCount() const { return rules_; }
    MoreActionButton* groupsRow() const { return groupsRow_; }
    MoreActionButton* rulesRow() const { return rulesRow_; }
    QWidget* banner() const { return banner_; }
    CommonButton* quickFillButton() const { return fill_; }
    bool showsBanner() const;

    // The quick fill: asks, then copies the configuration's groups and rules; nothing without a Confirm.
    QCoro::Task<void> quickFill();

private:
    void refresh();

    ViewContext& ctx_;
    ProfileId profileId_;
    qint64 groups_ = -1, rules_ = -1;
    bool configGroups_ = false, configRules_ = false;
    MoreActionButton* groupsRow_ = nullptr;
    MoreActionButton* rulesRow_ = nullptr;
    QWidget* banner_ = nullptr;
    CommonButton* fill_ = nullptr;
    struct Holds;
    std::unique_ptr<Holds> holds_;
};

} // namespace qv
