#pragma once

// The service banners above the dashboard's cards: the one message of the remote configuration (until it is
// dismissed or its time runs out), the newer version the silent check found (until it is set aside), and the
// no-plan banner of a user without a usable plan or with a trial running low or out. Each takes no room when
// it has nothing to say.

#include "zentorra/session/zentorra_banner_dismissals.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace qv {

class CommonButton;
class ViewContext;
struct ZentorraBannerInfo;

// A banner's frame: an icon, the text in semi-bold and a row of buttons, in the colours of its look.
class ZentorraBannerCard : public QWidget {
    Q_OBJECT
public:
    enum class Look { warning, information, plan, update };
    struct Button {
        QString label;
        bool filled = false;
        std::function<void()> action;
    };
    explicit ZentorraBannerCard(ViewContext& ctx, QWidget* parent = nullptr);
    void set(Look look, const QString& text, const QList<Button>& buttons);
    Look look() const { return look_; }
    QString text() const;
    QStringList buttonLabels() const;
    // The button with a label, or none.
    CommonButton* button(const QString& label) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void restyle();
    ViewContext& ctx_;
    Look look_ = Look::information;
    QLabel* icon_;
    QLabel* text_;
    QHBoxLayout* buttons_;
};

// One banner's place: its card, shown only while refresh() finds something to say.
class ZentorraBannerSlot : public QWidget {
    Q_OBJECT
public:
    ZentorraBannerCard* card() const { return card_; }
    bool showing() const { return showing_; }
    virtual void refresh() = 0;

protected:
    ZentorraBannerSlot(ViewContext& ctx, const QString& name, QWidget* parent);
    ViewContext& ctx_;
    ZentorraBannerCard* card_;
    bool showing_ = false;
};

class ZentorraRemoteBanner : public ZentorraBannerSlot {
    Q_OBJECT
public:
    explicit ZentorraRemoteBanner(ViewContext& ctx, QWidget* parent = nullptr);
    void refresh() override;
};

class ZentorraUpdateBanner : public ZentorraBannerSlot {
    Q_OBJECT
public:
    explicit ZentorraUpdateBanner(ViewContext& ctx, QWidget* parent = nullptr);
    void refresh() override;
};

class ZentorraNoPlanBanner : public ZentorraBannerSlot {
    Q_OBJECT
public:
    explicit ZentorraNoPlanBanner(ViewContext& ctx, QWidget* parent = nullptr);
    void refresh() override;
};

} // namespace qv
