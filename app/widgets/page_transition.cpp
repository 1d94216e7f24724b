/*
 * Slides a page sideways inside its parent and keeps a faint shadow strip beside its leading edge.
 * The object is a child of the page, found again by its object name, and holds two progress
 * values: the page's own entrance and that of a page covering it. Each setter stores its value and
 * calls apply, which moves the page and then creates, places or hides the shadow. An event filter
 * on the page calls apply again with the stored values when its size, visibility or parent
 * changes.
 */
#include "widgets/page_transition.h"

#include "widgets/motion.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

constexpr const char* kPageTransitionName = "commonPageTransition";

// The shadow outside the page's leading edge: one band from a faint black at the edge to nothing outward,
// painted a pixel column at a time.
class PageEdgeShadow : public QWidget {
public:
    explicit PageEdgeShadow(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("pageEdgeShadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool rightToLeft = false;

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor colours[] = {QColor::fromRgba(0x04000000), QColor::fromRgba(0x00000000)};
        constexpr int n = 2;
        const qreal band = qreal(width()) / (n - 1);
        QPainter p(this);
        int index = 0;
        // At width 20, left to right, step 0 paints column 19 with t 0 and step 19 paints column 0
        // with t 0.95. With n at 2 the band is the whole width, so index stays 0. A width of 0
        // skips the loop and with it the division by band.
        for (int d = 0; d < width(); ++d) {
            if (int(d / band) != index) index = std::min(int(d / band), n - 2);
            const qreal t = std::fmod(d, band) / band;
            const int x = rightToLeft ? d : width() - d - 1; // one column outward from the edge per step
            p.fillRect(x, 0, 1, height(), blendColors(colours[index], colours[index + 1], t));
        }
    }
};

} // namespace

CommonPageTransition* CommonPageTransition::attach(QWidget* page) {
    if (CommonPageTransition* existing = of(page)) return existing;
    return new CommonPageTransition(page);
}

CommonPageTransition* CommonPageTransition::of(const QWidget* page) {
    // Direct children only, so that the transition of a page nested inside this one is not taken
    // for its own.
    return page ? page->findChild<CommonPageTransition*>(QLatin1String(kPageTransitionName),
                                                         Qt::FindDirectChildrenOnly)
                : nullptr;
}

CommonPageTransition::CommonPageTransition(QWidget* page) : QObject(page), page_(page) {
    setObjectName(QLatin1String(kPageTransitionName));
    page->installEventFilter(this);
}

void CommonPageTransition::setPrimary(qreal progress, bool forward) {
    primary_ = progress;
    primaryForward_ = forward;
    apply();
}

void CommonPageTransition::setSecondary(qreal progress, bool forward) {
    secondary_ = progress;
    secondaryForward_ = forward;
    apply();
}

// At width 300, left to right, a page at primary 0 lies 300 px to the right; fully in and fully
// covered it lies at -100. Right to left turns both signs.
int CommonPageTransition::offset() const {
    static const QEasingCurve in = curves::legacyEase(), inBack = curves::flipped(curves::legacyEase());
    static const QEasingCurve covered = curves::linearToEaseOut(), uncovered = curves::easeInToLinear();
    const qreal entering = 1 - (primaryForward_ ? in : inBack).valueForProgress(primary_);
    const qreal leaving = -(secondaryForward_ ? covered : uncovered).valueForProgress(secondary_) / 3;
    const int sign = page_->layoutDirection() == Qt::RightToLeft ? -1 : 1;
    return qRound(sign * (entering + leaving) * page_->width());
}

bool CommonPageTransition::eventFilter(QObject*, QEvent* e) {
    if (e->type() == QEvent::Resize || e->type() == QEvent::Hide || e->type() == QEvent::Show ||
        e->type() == QEvent::ParentChange)
        apply();
    return false;
}

void CommonPageTransition::apply() {
    page_->move(offset(), page_->y());
    QWidget* parent = page_->parentWidget();
    // No blend between no shadow and the shadow: it comes on at once halfway through the entrance.
    const bool coloured = curves::linearToEaseOut().valueForProgress(primary_) >= 0.5;
    if (!parent || !coloured || !page_->isVisible()) {
        if (shadow_) shadow_->hide();
        return;
    }
    auto* shadow = static_cast<PageEdgeShadow*>(shadow_.data());
    if (!shadow || shadow->parentWidget() != parent) {
        // stackUnder works between siblings, so a page that has moved to another parent gets a new
        // shadow there.
        delete shadow_;
        shadow = new PageEdgeShadow(parent);
        shadow_ = shadow;
        // The shadow is a child of the page's parent and would otherwise outlive the page.
        connect(page_, &QObject::destroyed, shadow, &QObject::deleteLater);
    }
    const int w = int(std::ceil(kShadowFraction * page_->width()));
    shadow->rightToLeft = page_->layoutDirection() == Qt::RightToLeft;
    shadow->setGeometry(shadow->rightToLeft ? page_->x() + page_->width() : page_->x() - w, page_->y(), w,
                        page_->height());
    shadow->stackUnder(page_);
    shadow->show();
    shadow->update();
}

} // namespace qv
