#pragma once

// Empty states: an illustration over a one-line message, the seven illustrations (a themed vector image of
// the application's assets on a rounded star), and the traffic quota of a subscription as a thin bar and a
// line of text.

#include "color/dynamic_color.h"
#include "models/profile.h"
#include "widgets/star_shape.h"

#include <QByteArray>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;
class QSvgRenderer;

namespace qv {

class AppLocalizations;
class Theme;
class ViewContext;

// The image text with the four fixed colours of the illustrations (exact, case-sensitive, in this order)
// replaced by the scheme's: "#E8DEF8" secondary container, "#6750A4" primary, "#FDF7FF" surface,
// "#C4C7C5" outline variant; each as "#rrggbb" in lower case.
QByteArray recolourIllustration(QByteArray svg, const Theme& theme);

// One illustration asset drawn at 200 x 200 in the colours of the current scheme; an error icon when the
// asset cannot be read or drawn.
class ThemeAwareSvg : public QWidget {
    Q_OBJECT
public:
    ThemeAwareSvg(ViewContext& ctx, const QString& assetPath, QWidget* parent = nullptr);
    ~ThemeAwareSvg() override;
    bool failed() const { return failed_; }
    QSize sizeHint() const override { return {200, 200}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void load();
    ViewContext& ctx_;
    QString path_;
    std::unique_ptr<QSvgRenderer> renderer_;
    bool failed_ = false;
};

// An illustration: a rounded star filled with a colour role under its themed image, 200 x 200.
class EmptyIllustration : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString asset; // resource path
        SchemeRole background;
        StarShape star;
    };
    EmptyIllustration(ViewContext& ctx, Look look, QWidget* parent = nullptr);
    const Look& look() const { return look_; }
    ThemeAwareSvg* image() const { return image_; }
    QSize sizeHint() const override { return {200, 200}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    ViewContext& ctx_;
    Look look_;
    ThemeAwareSvg* image_;
};

#define QV_ILLUSTRATION(Name)                                                                                \
    class Name : public EmptyIllustration {                                                                  \
    public:                                                                                                  \
        explicit Name(ViewContext& ctx, QWidget* parent = nullptr);                                          \
    };
QV_ILLUSTRATION(LogEmptyIllustration)
QV_ILLUSTRATION(ProxyEmptyIllustration)
QV_ILLUSTRATION(DataEmptyIllustration)
QV_ILLUSTRATION(ProfileEmptyIllustration)
QV_ILLUSTRATION(ScriptEmptyIllustration)
QV_ILLUSTRATION(RuleEmptyIllustration)
QV_ILLUSTRATION(ConnectionEmptyIllustration)
#undef QV_ILLUSTRATION

// The empty state of a list: the illustration, a 16 px gap and the label (medium title, bold, at 80 %),
// centred across and a quarter of the way from the middle towards the top.
class NullStatus : public QWidget {
    Q_OBJECT
public:
    // Takes the illustration (a DataEmptyIllustration when none).
    NullStatus(ViewContext& ctx, const QString& label, QWidget* illustration = nullptr,
               QWidget* parent = nullptr);
    void setLabel(const QString& label);
    const QString& label() const { return label_; }
    QWidget* illustration() const { return illustration_; }
    // Where the label is drawn.
    QRect labelRect() const { return labelRect_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    ViewContext& ctx_;
    QString label_;
    QWidget* illustration_;
    QRect labelRect_;
};

// "used / total · expiry": traffic figures without a space before the unit; the expiry as the local date
// YYYY-MM-DD, or the long-term text when it is 0.
QString subscriptionInfoText(const SubscriptionInfo& info, const AppLocalizations& l10n);
// The quota's height (bar, gap, one line of text) and its painting into r, for painted lists.
qreal subscriptionInfoHeight(const Theme& theme);
void paintSubscriptionInfo(QPainter& p, const QRectF& r, const SubscriptionInfo& info, const Theme& theme,
                           const AppLocalizations& l10n);

// A subscription's quota: a 6 px bar of used / total (full above 1) over the text; nothing at all without
// info or with a total of 0.
class SubscriptionInfoView : public QWidget {
    Q_OBJECT
public:
    explicit SubscriptionInfoView(ViewContext& ctx, std::optional<SubscriptionInfo> info = std::nullopt,
                                  QWidget* parent = nullptr);
    void setInfo(std::optional<SubscriptionInfo> info);
    bool isEmpty() const { return !info_ || info_->total == 0; }
    // The bar's fill, 0..1.
    double progress() const;
    // The line under the bar, empty when nothing shows.
    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ViewContext& ctx_;
    std::optional<SubscriptionInfo> info_;
};

} // namespace qv
