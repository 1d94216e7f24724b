#pragma once

// The sliding page transition of the pages inside editor sheets: a page enters from the trailing edge (fast
// ease in, slow ease out) with a faint shadow just outside its leading edge that comes on halfway in, and
// moves a third of its width towards the leading edge while another page covers it. The navigator drives it:
// the page's own route is the primary progress, the route of a page pushed over it the secondary one.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace qv {

class CommonPageTransition : public QObject {
    Q_OBJECT
public:
    // The shadow is this fraction of the page's width wide.
    static constexpr qreal kShadowFraction = 0.05;
    // Starts the transition on page (once; it goes with the page), the page fully in and uncovered.
    static CommonPageTransition* attach(QWidget* page);
    static CommonPageTransition* of(const QWidget* page);

    // progress runs 0 to 1 on the way in and back on the way out (forward false): the reverse curves apply.
    void setPrimary(qreal progress, bool forward);
    void setSecondary(qreal progress, bool forward);
    qreal primary() const { return primary_; }
    qreal secondary() const { return secondary_; }
    // The page's horizontal offset now, in pixels.
    int offset() const;
    // The edge shadow beside the page; hidden while it has no colour.
    QWidget* shadow() const { return shadow_; }

private:
    explicit CommonPageTransition(QWidget* page);
    bool eventFilter(QObject* watched, QEvent* e) override;
    void apply();

    QWidget* page_; // the parent
    QPointer<QWidget> shadow_;
    qreal primary_ = 1, secondary_ = 0;
    bool primaryForward_ = true, secondaryForward_ = true;
};

} // namespace qv
