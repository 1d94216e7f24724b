/*
 * Builds the client's window as nested widgets and shows dialogs and messages in it. The status
 * manager fills the window and holds the stage, which carries the optional header, the navigator
 * and the overlay host. A resize travels the same way: the window sizes the status manager, and
 * the event filter on the stage then runs layoutStage. A dialog request becomes a DialogLayer
 * opened in the overlay host, and the button pressed closes that layer with its result, for which
 * showDialog waits. Close requests are passed on as a signal.
 */
#include "main_window.h"

#include "base/app_name.h"
#include "manager/status_manager.h"
#include "widgets/dialog.h"
#include "widgets/focus.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/theme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace qv {

namespace {

// A text button of the dialog frame.
class DialogButton : public QWidget {
public:
    DialogButton(ViewContext& ctx, QString text, QWidget* parent)
        : QWidget(parent), ctx_(ctx), text_(std::move(text)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        trackKeyboardFocus();
        // The font and colours are read from the theme at each paint, so a repaint is enough to
        // follow a theme change. The overload without arguments has to be named because update has
        // several.
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }
    std::function<void()> onPressed;
    QSize sizeHint() const override {
        const QFontMetrics fm(ctx_.theme().font(TextStyle::labelLarge));
        // The 24 extra pixels leave 12 on either side of the text, which is drawn centred.
        return {fm.horizontalAdvance(text_) + 24, int(ctx_.theme().ap(40))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = ctx_.theme();
        if (underMouse() || showsKeyboardFocus(this)) {
            p.setPen(Qt::NoPen);
            p.setBrush(opacity10(t.color(SchemeRole::primary)));
            // Radii of half the height make the ends round.
            p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        }
        p.setFont(t.font(TextStyle::labelLarge));
        p.setPen(t.color(SchemeRole::primary));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }
    // paintEvent asks underMouse for the highlight, so entering and leaving must trigger a
    // repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Releasing outside the button cancels the press. The handler may close the dialog, so
        // nothing touches the button after it.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onPressed)
            onPressed();
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Return is the main key and Enter the one on the keypad. Other keys go to the base class,
        // which leaves them for the parent widgets to handle.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Space || e->key() == Qt::Key_Enter) &&
            onPressed)
            onPressed();
        else
            QWidget::keyPressEvent(e);
    }

private:
    ViewContext& ctx_;
    QString text_;
};

// The dialog frame the controller's dialogs open in: a title, the content and a row of actions, on the
// high surface with rounded corners, at most 300 wide (plus padding) and 500 high.
QLabel* themedLabel(ViewContext& ctx, const QString& text, TextStyle style, SchemeRole role,
                    Qt::TextFormat format, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The format is set explicitly because a label otherwise guesses it from the text, and a plain
    // message that looks like markup would be shown as rich text.
    label->setTextFormat(format);
    label->setWordWrap(true);
    label->setText(text);
    label->setFont(ctx.theme().font(style));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ctx.theme().color(role));
    label->setPalette(pal);
    return label;
}

// One dialog as an overlay layer. The constructor reads the request completely and keeps no
// reference to it; only what the button handlers need is copied.
class DialogLayer : public OverlayLayer {
public:
    DialogLayer(ViewContext& ctx, const DialogRequest& request, QWidget* parent)
        : OverlayLayer(ctx, options(request), parent) {
        auto* card = new DialogSurface(ctx);
        card->setObjectName(QStringLiteral("rootDialog"));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(24, 24, 24, 16);
        column->setSpacing(16);
        // An empty title adds no label, which would otherwise leave a gap of the column's spacing
        // at the top.
        if (!request.title.isEmpty())
            column->addWidget(themedLabel(ctx, request.title, TextStyle::headlineSmall, SchemeRole::onSurface,
                                          Qt::PlainText, card));
        switch (request.kind) {
        case DialogRequest::Kind::message:
            column->addWidget(themedLabel(ctx, request.message, TextStyle::bodyMedium,
                                          SchemeRole::onSurfaceVariant,
                                          request.richText ? Qt::RichText : Qt::PlainText, card));
            break;
        case DialogRequest::Kind::updatingMessages:
            for (const UpdatingMessage& m : request.updatingMessages) {
                column->addWidget(themedLabel(ctx, m.label, TextStyle::titleSmall, SchemeRole::onSurface,
                                              Qt::PlainText, card));
                column->addWidget(themedLabel(ctx, m.message, TextStyle::bodySmall,
                                              SchemeRole::onSurfaceVariant, Qt::PlainText, card));
            }
            break;
        case DialogRequest::Kind::element:
            // The builder gets the card as parent for its widget and may return null; the dialog
            // then has just its title and actions.
            if (request.element)
                if (QWidget* w = request.element(card)) column->addWidget(w);
            break;
        }
        auto* row = new QHBoxLayout;
        // The stretch comes before the buttons and pushes them to the trailing edge.
        row->addStretch();
        for (const DialogAction& a : request.actions) {
            auto* b = new DialogButton(ctx, a.label, card);
            b->setObjectName(QStringLiteral("dialogAction"));
            // The handler runs long after this loop, when the request may be gone, so it holds its
            // own copy of the result.
            const QVariant result = a.result;
            b->onPressed = [this, result] { close(result); };
            row->addWidget(b);
        }
        column->addLayout(row);
        setContent(card);
    }

protected:
    QRect contentGeometry(const QSize& layerSize) const override {
        QWidget* c = content();
        // The card keeps 24 pixels free on each side and is centred. In a layer of 400 by 600 the
        // width is min(352, 348) = 348; content that needs 220 at that width is placed at x 26, y
        // 190.
        const int w = std::min(layerSize.width() - 48, 300 + 48);
        const int h = std::min({layerSize.height() - 48, 500 + 56, c ? c->heightForWidth(w) : 200});
        // A layer less than 48 high makes h negative, which is raised to 0.
        return QRect((layerSize.width() - w) / 2, (layerSize.height() - h) / 2, w, std::max(h, 0));
    }

private:
    // Static because it runs in the initialiser list, before the base class and this object exist.
    static Options options(const DialogRequest& r) {
        Options o;
        o.blur = r.filter;
        return o;
    }
};

} // namespace

// The order matters: the home page exists before the root builder wraps it, and the builder fills
// the actions before they are handed to the page. The navigator and the overlay host are both made
// before the event filter is installed, since layoutStage uses them without a null check.
MainWindow::MainWindow(ViewContext& ctx, MainPageBuilder pages, QWidget* parent, RootBuilder root)
    : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromUtf8(kAppDisplayName));
    status_ = new StatusManager(ctx, this);
    stage_ = new QWidget;
    stage_->setObjectName(QStringLiteral("stage"));
    home_ = new HomePage(ctx, std::move(pages));
    QWidget* first = home_;
    if (root) {
        HomeActions actions;
        first = root(ctx, home_, actions);
        home_->setActions(std::move(actions));
    }
    navigator_ = new Navigator(ctx, first, stage_);
    navigator_->setObjectName(QStringLiteral("appNavigator"));
    status_->setChild(stage_);
    overlay_ = new OverlayHost(ctx, stage_);
    stage_->installEventFilter(this);
    // What Qt paints itself (scroll area viewports, text fields, tool tips) follows the scheme too.
    const auto applyPalette = [this] { setPalette(ctx_.theme().palette(palette())); };
    // The signal reports later changes only, so the first palette is set here.
    applyPalette();
    connect(&ctx.theme(), &Theme::changed, this, [this, applyPalette] {
        applyPalette();
        update();
    });
}

MainWindow::~MainWindow() {
    // This runs before the base class deletes the child widgets, while the overlay host and what
    // it refers to still exist.
    if (overlay_) overlay_->closeAll();
}

void MainWindow::setHeader(QWidget* header) {
    // The old header is deleted once control is back in the event loop, so it may itself have
    // caused the change. Passing the current header again keeps it, and null removes it.
    if (header_ && header_ != header) header_->deleteLater();
    header_ = header;
    if (header) {
        header->setParent(stage_);
        // Setting a parent hides a widget, so it has to be shown again.
        header->show();
    }
    layoutStage();
}

// Splits the stage between header and navigator. With a stage of 800 by 600 and a header hint of
// 40, the navigator gets 800 by 560 from y 40 on; without a header it gets the whole stage.
void MainWindow::layoutStage() {
    const int top = header_ ? header_->sizeHint().height() : 0;
    if (header_) header_->setGeometry(0, 0, stage_->width(), top);
    navigator_->setGeometry(0, top, stage_->width(), std::max(0, stage_->height() - top));
    overlay_->setTopInset(top);
    // A header set later is stacked above its older siblings, so the overlay host is brought back
    // to the top.
    overlay_->raise();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    status_->setGeometry(rect());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
    // The stage is sized by its own parent, so its resize is caught here. The event is still
    // passed on and not consumed.
    if (watched == stage_ && e->type() == QEvent::Resize) layoutStage();
    return QWidget::eventFilter(watched, e);
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ctx_.theme().color(SchemeRole::surface));
}

bool MainWindow::back() {
    // Layers lie over the pages, so they are asked first; a page goes back only when no layer took
    // the request.
    if (overlay_->back()) return true;
    if (navigator_->canPop()) return navigator_->back();
    return home_->back();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // An ignored close event leaves the window open; whoever receives the signal decides whether
    // to hide or quit.
    e->ignore();
    emit closeRequested();
}

void MainWindow::showNotifier(const QString& text, const std::optional<MessageAction>& action) {
    status_->message(text, action);
}

void MainWindow::showNotifierClearOf(const QString& text, const MessageClearance& clear) {
    status_->message(text, std::nullopt, clear);
}

// The request is taken by value, so the coroutine has its own copy. The layer starts without a
// parent and is handed to the overlay host.
QCoro::Task<std::optional<QVariant>> MainWindow::showDialog(DialogRequest request) {
    auto* layer = new DialogLayer(ctx_, request, nullptr);
    auto waiting = overlay_->open(layer);
    co_return co_await std::move(waiting);
}

} // namespace qv
