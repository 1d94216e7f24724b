#pragma once

// The tools hub's subscription card: the service profile's state, its update and the way to the profiles.

#include "base/state.h"
#include "models/profile.h"

#include <QBoxLayout>
#include <QCoroTask>
#include <QWidget>

#include <optional>

namespace qv {

class AppLocalizations;
class CommonButton;
class ListItem;
class ScreenRegistry;
class ViewContext;

// The subscription card's line under its title: none imported, never updated, updated today, or the date.
QString toolsSubscriptionSubtitle(const AppLocalizations& l10n, const std::optional<Profile>& service,
                                  qint64 nowMs);

// The subscription card: its title and line, the update and manage buttons and the hint.
class ToolsSubscriptionCard : public QWidget {
    Q_OBJECT
public:
    ToolsSubscriptionCard(ViewContext& ctx, const ScreenRegistry& screens, QWidget* parent = nullptr);
    ListItem* header() const { return header_; }
    CommonButton* updateButton() const { return update_; }
    CommonButton* manageButton() const { return manage_; }
    bool updating() const { return updating_; }
    // The update button's work: the import, or the service profile's refresh, with its message.
    QCoro::Task<void> updateSubscription();
    // Pushes the profiles page over the hub.
    void manage();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    friend class ToolsView;
    void fitButtons(int available);
    void follow();
    void refresh();
    std::optional<Profile> serviceProfile() const;

    ViewContext& ctx_;
    const ScreenRegistry& screens_;
    ListItem* header_;
    CommonButton* update_;
    CommonButton* manage_;
    QBoxLayout* buttons_ = nullptr;
    QString key_;
    bool updating_ = false;
    Subscription watch_;
};

} // namespace qv
