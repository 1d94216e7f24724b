/*
 * Builds and runs the start-up failure window with a theme of its own. The constructor creates a
 * painted bar, a scrolling column for the two texts, a floating button and a hidden message strip.
 * No layout manages these four; layoutParts places them when the window is resized or the strip
 * appears. A click runs onPressed, which calls copyDetails to fill the clipboard, show the strip
 * and start the timer that hides it.
 */
#include "pages/init_error_page.h"

#include "base/redact.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr QRgb kGrey900 = 0xFF212121;
constexpr QRgb kGrey200 = 0xFFEEEEEE;
constexpr QRgb kGrey = 0xFF9E9E9E;

class ErrorAppBar : public QWidget {
public:
    // The theme is borrowed. The screen's theme_ is destroyed before the QWidget base deletes the
    // children, so a destructor here must not use it.
    ErrorAppBar(const Theme& t, QWidget* parent) : QWidget(parent), t_(t) { setFixedHeight(56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), t_.color(SchemeRole::error));
        p.setPen(t_.color(SchemeRole::onError));
        p.setFont(t_.font(TextStyle::titleLarge));
        p.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Init Failed"));
    }

private:
    const Theme& t_;
};

// A filled, bordered box around selectable text.
class TextBox : public QWidget {
public:
    TextBox(QColor fill, QColor border, QWidget* parent) : QWidget(parent), fill_(fill), border_(border) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(border_, 1));
        p.setBrush(fill_);
        // A 1 pixel pen is centred on the path, so the half-pixel inset keeps the whole stroke
        // inside: in a box 100 wide the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor fill_, border_;
};

class CopyButton : public QWidget {
public:
    CopyButton(const Theme& t, QWidget* parent) : QWidget(parent), t_(t) {
        setObjectName(QStringLiteral("copyDetails"));
        setCursor(Qt::PointingHandCursor);
        const QFontMetrics fm(t.font(TextStyle::labelLarge));
        // These numbers return in paintEvent: the text starts at 48 = 16 + 24 + 8 and gets width -
        // 64, the measured text plus 4. Change both places together, font included.
        setFixedSize(16 + 24 + 8 + fm.horizontalAdvance(QStringLiteral("Copy Details")) + 20, 56);
    }
    std::function<void()> onPressed;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 3, -1, 0), 16, 16);
        p.setBrush(t_.color(SchemeRole::error));
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -3), 16, 16);
        p.setPen(t_.color(SchemeRole::onError));
        p.setFont(Theme::iconFont(24));
        const int mid = (height() - 3) / 2;
        p.drawText(QRect(16, mid - 12, 24, 24), Qt::AlignCenter, QString(QChar(0xe14d)));
        p.setFont(t_.font(TextStyle::labelLarge));
        p.drawText(QRect(48, 0, width() - 48 - 16, height() - 3), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Copy Details"));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Qt sends the release to the widget that took the press even when the pointer has left
        // it, so the bounds check lets a user cancel by dragging away. Calling an empty onPressed
        // would throw.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onPressed)
            onPressed();
    }

private:
    const Theme& t_;
};

QLabel* selectable(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    // Plain text keeps angle brackets in an error or a trace literal; QLabel's automatic detection
    // could take them for markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

QFont pixelFont(QFont f, int px, int weight) {
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

InitErrorScreen::InitErrorScreen(const QString& error, const QString& stackTrace, QWidget* parent)
    : QWidget(parent), theme_(std::make_unique<Theme>(SchemeRoles::baseline(false), 1.0)),
      error_(redactSecrets(error)), stack_(redactSecrets(stackTrace)) {
    setObjectName(QStringLiteral("initErrorScreen"));
    setWindowTitle(QStringLiteral("Init Failed"));
    const Theme& t = *theme_;
    appBar_ = new ErrorAppBar(t, this);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    QPalette sp = scroll->palette();
    // The content widget inherits this palette when setWidget takes it over, and setWidget turns
    // its background fill on, so this colour lies behind the texts.
    sp.setColor(QPalette::Window, t.color(SchemeRole::surface));
    scroll->setPalette(sp);
    scroll->viewport()->setAutoFillBackground(false);
    body_ = scroll;
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* icon = new QLabel(inner);
    icon->setFont(Theme::iconFont(32));
    icon->setText(QString(QChar(0xe002)));
    QPalette ip = icon->palette();
    ip.setColor(QPalette::WindowText, t.color(SchemeRole::error));
    icon->setPalette(ip);
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* headline = selectable(
        QStringLiteral("The application encountered a critical error during startup and cannot continue."),
        pixelFont(t.font(TextStyle::bodyLarge), 16, 700), t.color(SchemeRole::onSurface), inner);
    headline->setTextInteractionFlags(Qt::NoTextInteraction);
    head->addWidget(headline, 1);
    col->addLayout(head);
    col->addSpacing(24);

    const auto section = [&](const QString& text) {
        auto* l = selectable(text, pixelFont(t.font(TextStyle::titleSmall), 15, 700),
                             t.color(SchemeRole::onSurface), inner);
        l->setTextInteractionFlags(Qt::NoTextInteraction);
        col->addWidget(l);
        col->addSpacing(8);
    };
    const auto box = [&](const QString& text, QColor fill, QColor border, const QFont& font, QColor color,
                         const QString& name) {
        auto* b = new TextBox(fill, border, inner);
        auto* bl = new QVBoxLayout(b);
        bl->setContentsMargins(12, 12, 12, 12);
        QLabel* label = selectable(text, font, color, b);
        label->setObjectName(name);
        bl->addWidget(label);
        col->addWidget(b);
    };
    section(QStringLiteral("Error Details:"));
    const SchemeRoles& s = t.scheme();
    // Each container colour falls back separately to its plain error counterpart when the scheme
    // leaves it unset.
    const QColor errorContainer = s.raw(SchemeRole::errorContainer).isValid()
                                      ? s.raw(SchemeRole::errorContainer)
                                      : t.color(SchemeRole::error);
    const QColor onErrorContainer = s.raw(SchemeRole::onErrorContainer).isValid()
                                        ? s.raw(SchemeRole::onErrorContainer)
                                        : t.color(SchemeRole::onError);
    // pixelSize() is -1 for a font sized in points, so 14 stands in; a font of 13 pixels keeps its
    // 13.
    box(error_, withAlpha(errorContainer, 128), withAlpha(t.color(SchemeRole::error), 128),
        pixelFont(t.font(TextStyle::bodyMedium),
                  t.font(TextStyle::bodyMedium).pixelSize() > 0 ? t.font(TextStyle::bodyMedium).pixelSize()
                                                                : 14,
                  600),
        onErrorContainer, QStringLiteral("errorText"));
    col->addSpacing(24);
    section(QStringLiteral("Stack Trace:"));
    // The frame has only the light theme, so the trace box is light grey even under a dark system theme.
    QFont mono = t.monoFont(TextStyle::bodySmall);
    mono.setPixelSize(12);
    box(stack_, QColor::fromRgba(t.isDark() ? kGrey900 : kGrey200), withAlpha(QColor::fromRgba(kGrey), 128),
        mono, t.color(SchemeRole::onSurface), QStringLiteral("stackText"));
    // Room to scroll the end of the trace clear of the floating button: 56 of height and 16 of
    // margin, with 8 to spare.
    col->addSpacing(80);
    col->addStretch();
    // The layout must already be installed on the content widget here; the scroll area then owns
    // that widget.
    scroll->setWidget(inner);

    auto* copy = new CopyButton(t, this);
    copy->onPressed = [this] { copyDetails(); };
    copyButton_ = copy;

    snack_ = new QLabel(this);
    snack_->setObjectName(QStringLiteral("snackBar"));
    snack_->setText(QStringLiteral("Error details copied to clipboard"));
    snack_->setFont(t.font(TextStyle::bodyMedium));
    snack_->setContentsMargins(16, 14, 16, 14);
    snack_->setAutoFillBackground(true);
    QPalette np = snack_->palette();
    np.setColor(QPalette::Window, t.color(SchemeRole::inverseSurface));
    np.setColor(QPalette::WindowText, t.color(SchemeRole::onInverseSurface));
    snack_->setPalette(np);
    // A child that is not hidden explicitly would appear together with the window.
    snack_->hide();
    resize(760, 560);
}

// Defined here because unique_ptr needs the complete Theme to delete it, and the header only
// declares the class.
InitErrorScreen::~InitErrorScreen() = default;

QString InitErrorScreen::detailsText() const {
    return QStringLiteral("=== ERROR ===\n") + error_ + QStringLiteral("\n\n=== STACK TRACE ===\n") + stack_;
}

void InitErrorScreen::copyDetails() {
    QApplication::clipboard()->setText(detailsText());
    // The serial lets only the latest press hide the strip. With presses at 0 and 1500 ms, the
    // timer at 2000 holds 1 while the counter is 2 and does nothing; the one at 3500 hides it. The
    // timers are bound to this screen and do not fire after its destruction.
    const int serial = ++snackSerial_;
    snack_->show();
    snack_->raise();
    // Must follow show(), because layoutParts gives the strip no height while it is invisible.
    layoutParts();
    QTimer::singleShot(kSnackMs, this, [this, serial] {
        if (serial == snackSerial_) snack_->hide();
    });
}

void InitErrorScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), theme_->color(SchemeRole::surface));
}

void InitErrorScreen::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutParts();
}

void InitErrorScreen::layoutParts() {
    appBar_->setGeometry(0, 0, width(), 56);
    body_->setGeometry(0, 56, width(), std::max(0, height() - 56));
    // The strip's height also lifts the button. In a window 560 high the button's top is at 488;
    // with a strip of 48 it moves to 440 and the strip starts at 512.
    const int snackH = snack_->isVisible() ? snack_->sizeHint().height() : 0;
    copyButton_->move(width() - copyButton_->width() - 16, height() - copyButton_->height() - 16 - snackH);
    copyButton_->raise();
    snack_->setGeometry(0, height() - snackH, width(), snackH);
}

} // namespace qv
