#pragma once

// The dashboard card of the service account: the chosen avatar (a tap opens its picker), e-mail, plan,
// days left, data left with a usage bar, devices online, and two pills (buy or renew, update the
// subscription). A tap elsewhere opens the user centre: as a page in a narrow window, over the content
// area otherwise.

#include "base/state.h"
#include "widgets/dashboard_card.h"
#include "zentorra/session/session_port.h"

#include <QColor>
#include <QFont>
#include <QString>

namespace qv {

class AppLocalizations;
class CommonCircleLoading;
class Theme;
class ZentorraAvatarImage;

// What the card shows, computed at every build from the session and the time.
struct ZentorraAccountFace {
    QString title;
    QString planName; // empty: no plan pill
    QString period;
    bool periodRed = false;
    bool hasUser = false;
    QString noUserLine; // without a user
    bool alert = false; // expired or data used up
    QColor accent;
    QString dataNumber, dataUnit, statusWord;
    double ratio = 0;
    QString usedOf;
    bool hasDevices = false;
    QString devices;
    bool devicesFull = false;
    // Signed in, but the account could not be read from the service: the card shows the last known account
    // (or none) and this line in the devices' place, never a loading text.
    bool offline = false;
    QString offlineLine;
};
ZentorraAccountFace zentorraAccountFace(const AppLocalizations& l10n, const ZentorraSessionView& session,
                                        qint64 nowMs, const QColor& primary);

class ZentorraAccount : public DashboardCard {
    Q_OBJECT
public:
    static constexpr QRgb kRed = 0xFFEF4444;
    explicit ZentorraAccount(ViewContext& ctx, QWidget* parent = nullptr);
    // The face of the data left ("Gelasio"): the number semi-bold, the unit regular.
    static QFont figureFont(const Theme& t, qreal size, bool semiBold);

    const ZentorraAccountFace& face() const { return face_; }
    // The update pill: busy while an import runs or the service profile is being updated.
    bool updateBusy() const { return busy_; }
    QString updateLabel() const;
    // Where the avatar and the two pills lie, in card coordinates.
    QRect avatarRect() const;
    QRect buyRect() const;
    QRect updateRect() const;
    bool wide() const;

    // The card's tap: the user centre; while the service is unreachable, also a new read of the account.
    void openUserCenter();
    // The update pill's action.
    void updateSubscription();
    // The avatar's tap: the picker sheet.
    void openAvatarPicker();
    ZentorraAvatarImage* avatar() const { return avatar_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Layout {
        QRectF avatar, text, buy, update, data, bar, bottom;
        qreal headerH = 0;
        // The period on a line of its own under the plan's chip, where the two do not fit on one.
        bool periodBelow = false;
    };
    Layout layoutFor(const QSize& size) const;
    void refresh();
    void updateTip();
    void refreshBusy();
    void followServiceProfile();
    void placeSpinner();
    // 1 the buy pill, 2 the update pill, 3 the avatar, 0 elsewhere.
    int partAt(const QPoint& at) const;

    ZentorraAccountFace face_;
    bool busy_ = false;
    int pressedPart_ = 0;
    QString serviceKey_; // the updating key of the service profile followed
    Subscription updating_;
    CommonCircleLoading* spinner_;
    ZentorraAvatarImage* avatar_;
};

} // namespace qv
