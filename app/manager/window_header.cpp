/*
 * Draws the title bar and forwards its clicks and drags to WindowManager, keeping no window state
 * of its own. A button click changes the window, the manager answers with windowStateChanged, and
 * refresh() then reads the pinned and maximised state back to choose the icons. Closing is only
 * announced through closeRequested. The buttons are placed by hand in layoutButtons(), so each
 * change of size or metrics has to call it.
 */
#include "manager/window_header.h"

#include "manager/window_manager.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace qv {

WindowHeader::WindowHeader(ViewContext& ctx, WindowManager& window, QWidget* parent)
    : QWidget(parent), ctx_(ctx), window_(window) {
    setObjectName(QStringLiteral("windowHeader"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const auto button = [&](const char* name, char16_t glyph) {
        auto* b = new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(glyph), this);
        b->setObjectName(QString::fromLatin1(name));
        // A click on the bar leaves the keyboard focus with the widget that had it.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    pin_ = button("headerPin", icons::pushPin);
    minimize_ = button("headerMinimize", icons::remove);
    maximize_ = button("headerMaximize", icons::cropSquare);
    close_ = button("headerClose", icons::close);
    connect(pin_, &QAbstractButton::clicked, this, [this] { window_.setPinned(!window_.isPinned()); });
    connect(minimize_, &QAbstractButton::clicked, this, [this] { window_.minimize(); });
    connect(maximize_, &QAbstractButton::clicked, this, [this] { window_.toggleMaximized(); });
    connect(close_, &QAbstractButton::clicked, this, &WindowHeader::closeRequested);
    connect(&window_, &WindowManager::windowStateChanged, this, &WindowHeader::refresh);
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&ctx.theme(), &Theme::metricsChanged, this, [this] {
        updateGeometry();
        layoutButtons();
    });
    // Sets the first icons; it uses pin_ and maximize_, so it must follow their creation.
    refresh();
}

void WindowHeader::refresh() {
    const bool pinned = window_.isPinned();
    pin_->setGlyphOutlined(!pinned);
    const bool maximized = window_.isMaximized();
    maximize_->setGlyph(icons::glyph(maximized ? icons::filterNone : icons::cropSquare));
    maximize_->setIconPixelSize(maximized ? 20 : 0);
    layoutButtons();
}

// Works from the right edge leftwards, hence close first. With a bar of 400 by 40 and buttons of
// 32 by 32, x starts at 396 and the buttons land at 364, 332, 300 and 268, each at y 4.
void WindowHeader::layoutButtons() {
    int x = width() - 4;
    for (CommonIconButton* b : {close_, maximize_, minimize_, pin_}) {
        const QSize s = b->sizeHint();
        x -= s.width();
        b->setGeometry(x, (height() - s.height()) / 2, s.width(), s.height());
    }
}

void WindowHeader::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutButtons();
}

void WindowHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), withAlpha(ctx_.theme().color(SchemeRole::secondary), 38));
}

void WindowHeader::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        if (QWindow* w = window()->windowHandle()) w->startSystemMove();
    QWidget::mousePressEvent(e);
}

void WindowHeader::mouseDoubleClickEvent(QMouseEvent* e) {
    // Takes the same path as the maximise button, so the icon follows through windowStateChanged.
    if (e->button() == Qt::LeftButton) window_.toggleMaximized();
    QWidget::mouseDoubleClickEvent(e);
}

} // namespace qv
