#pragma once

// The guided tour, the first-run tip above the connect button's face, and the keys by which the tour finds
// its places: the connect button and the navigation entries of the lines, network check, support and tools
// pages (the sidebar's rows in the desktop layout, the bottom bar's icons in the mobile one). Each step dims
// the window around a rounded hole over its place and shows a card with Next and Skip.

#include "enum/enum.h"
#include "widgets/overlay_host.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace qv {

class AppLocalizations;
class CommonButton;
class ViewContext;

// A place on screen the tour can point at: the widget it is attached to and, for a painted part of that
// widget, the part's rectangle. It is mounted while that widget is shown and the part has a size.
class ZentorraTourKey {
public:
    explicit ZentorraTourKey(QString debugLabel) : label_(std::move(debugLabel)) {}
    const QString& debugLabel() const { return label_; }
    // Puts the key on owner (a later attach moves it); part gives the rectangle in owner's coordinates, the
    // whole widget when empty. Each window keeps its own owner: a window drawn beside another (the screen
    // renderer's two schemes) points at its own widget.
    void attach(QWidget* owner, std::function<QRect()> part = {});
    bool mounted() const;
    // The rectangle in the coordinates of `in`, of the latest owner in in's window; none when that is not
    // mounted or of no size.
    std::optional<QRectF> rectIn(const QWidget* in) const;

private:
    struct Owner {
        QPointer<QWidget> widget;
        std::function<QRect()> part;
        bool mounted() const;
    };
    QString label_;
    QList<Owner> owners_; // latest last
};

// The keys, made once for the run.
ZentorraTourKey& zentorraTourConnectKey();
// The four navigation entries the tour visits, in its order.
const QList<PageLabel>& zentorraTourNavLabels();
// The key of a navigation entry in each layout; none for labels the tour does not visit.
ZentorraTourKey* zentorraTourDesktopNavKey(PageLabel label);
ZentorraTourKey* zentorraTourMobileNavKey(PageLabel label);

struct ZentorraTourStep {
    ZentorraTourKey* key = nullptr;
    QString title;
    QString body;
    qreal inflate = 0;     // added to every side of the place
    qreal extraBottom = 0; // added below that
    // The step of a navigation entry: the sidebar's row when it is mounted, else the bottom bar's icon
    // with room for its label below.
    static ZentorraTourStep nav(PageLabel label, QString title, QString body);
    // The place enlarged, in the coordinates of `in`; none when the key is not mounted.
    std::optional<QRectF> targetRect(const QWidget* in) const;
};

// The five steps with their texts, of which only those whose place is mounted now.
QList<ZentorraTourStep> zentorraTourSteps(const AppLocalizations& l10n);

// Where the card goes for a place r on a screen of the given size: beside a small place when the card fits
// to its right, else under it (or over it when too little room remains below).
struct ZentorraTourCardPlace {
    qreal left = 0, top = 0, width = 0;
};
ZentorraTourCardPlace zentorraTourCardPlace(const QRectF& r, const QSizeF& screen);

class ZentorraTourCard;

// The tour over the whole window: the dim with its hole (every press is taken and does nothing) and the
// card of the current step. Next moves on, the last step's button and Skip end it.
class ZentorraTourLayer : public OverlayLayer {
    Q_OBJECT
public:
    ZentorraTourLayer(ViewContext& ctx, QList<ZentorraTourStep> steps);

    int index() const { return index_; }
    int total() const { return int(steps_.size()); }
    const ZentorraTourStep& step() const { return steps_[index_]; }
    // The hole now (a rectangle of no size at the centre once the place has left the screen).
    QRectF hole() const;
    ZentorraTourCard* card() const { return card_; }
    void next();
    void skip();

protected:
    QRect contentGeometry(const QSize& layerSize) const override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void showStep();
    QList<ZentorraTourStep> steps_;
    int index_ = 0;
    ZentorraTourCard* card_;
    QVariantAnimation enter_;
    qreal enterT_ = 1;
    QImage glow_, shadow_; // cached for the hole and the card size they were made for
    QRectF glowFor_;
    QSize shadowFor_;
};

// The card of one step: the "Step n of m" pill, the title, the body, Skip (not on the last step) and Next
// ("Get started" on the last).
class ZentorraTourCard : public QWidget {
    Q_OBJECT
public:
    explicit ZentorraTourCard(ViewContext& ctx, QWidget* parent = nullptr);
    void set(const ZentorraTourStep& step, int index, int total);
    QString pillText() const { return pill_; }
    CommonButton* nextButton() const { return next_; }
    CommonButton* skipButton() const { return skip_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

signals:
    void nextPressed();
    void skipPressed();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void place();
    ViewContext& ctx_;
    QString pill_, title_, body_;
    CommonButton* next_;
    CommonButton* skip_;
};

// Starts the tour now on the context's overlay host; none when no place is mounted or there is no host.
// While a dialog, sheet or pop-up is open it starts nothing now (none) and starts once the last has closed.
ZentorraTourLayer* startZentorraTour(ViewContext& ctx);
// After the first connection: the tour, once per installation as the hints' port records it (none without a
// port).
void offerZentorraFirstTour(ViewContext& ctx);
// The connect tip's flag through the hints' port; without a port the tip counts as seen.
bool zentorraConnectTipSeen(ViewContext& ctx);
void markZentorraConnectTipSeen(ViewContext& ctx);
// The replay of the tools page: the dashboard shown, and 700 ms later the tour
// (the flag of the first run is neither read nor written).
void replayZentorraTour(ViewContext& ctx);

// Lays text out wrapped at a width, each line lineFactor times the font's height; the height it takes, drawn
// from at when a painter is given.
qreal zentorraTextHeight(const QString& text, const QFont& font, qreal width, qreal lineFactor,
                         QPainter* p = nullptr, QPointF at = {});

// The tip above the connect button's face for a new user: a lightbulb, the text and "Got it".
class ZentorraConnectTipBubble : public QWidget {
    Q_OBJECT
public:
    ZentorraConnectTipBubble(ViewContext& ctx, std::function<void()> onDismiss, QWidget* parent = nullptr);
    CommonButton* gotIt() const { return gotIt_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QColor container() const;
    QColor onContainer() const;
    QRectF textRect(int w) const;
    ViewContext& ctx_;
    CommonButton* gotIt_;
};

} // namespace qv
