#pragma once

// The account page of the service: who is signed in, the plan, the balance, the data left and the expiry,
// and the account's actions (plans, orders, referrals, a new subscription link, the password, sign-out).
// Pushed as a page, or the user-centre panel over the content area. It keeps nothing but the balance, read
// once when it opens.

#include "zentorra/client/zentorra_records.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace qv {

class AppBar;
class AppLocalizations;
class ViewContext;
class ZentorraAvatarImage;
class ZentorraLabel;

class ZentorraUserCenterPage : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraUserCenterPage(ViewContext& ctx, QWidget* parent = nullptr);

    const std::optional<qint64>& balanceCents() const { return balance_; }

    QCoro::Task<void> resetSecurity();
    QCoro::Task<void> changePassword();
    QCoro::Task<void> confirmLogout();

    // The local date of epoch seconds as yyyy-MM-dd; ztNoExpiry for none or 0.
    static QString expiryText(const AppLocalizations& l10n, std::optional<qint64> seconds);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QCoro::Task<void> loadBalance();
    void showUser();

    ViewContext& ctx_;
    std::optional<qint64> balance_;
    std::optional<ZentorraUser> user_;
    AppBar* bar_;
    QVBoxLayout* list_;
    ZentorraAvatarImage* avatar_ = nullptr;
    ZentorraLabel* email_ = nullptr;
    ZentorraLabel* plan_ = nullptr;
    std::function<void()> figures_; // shows the three figures
};

} // namespace qv
