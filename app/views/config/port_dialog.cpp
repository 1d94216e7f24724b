/*
 * Builds a dialog with five port fields, one shown at once and four in a clipped column that an
 * animation opens and closes. A table of member pointers, in the order of the Field values, ties
 * each field to its setting, so loading and saving run over the same indexes. A toggle sets
 * expanded_ first, the animation then moves the column's share, and settleExtras() brings about
 * the end state for that flag. Submit parses all the fields before it writes, while reset ignores
 * the texts.
 */
#include "views/config/port_dialog.h"

#include "providers/state/config_state.h"
#include "views/config/config_dialogs.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/motion.h"
#include "widgets/view_context.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace qv {

namespace {

constexpr int kPortDialogLow = 1024;
constexpr int kPortDialogHigh = 49151;
constexpr char16_t kPortDialogExpandLess = 0xe5ce;
constexpr int kPortDialogMotionMs = 200;

using PortMember = int PatchClashConfig::*;
// The order must match PortDialog::Field, since the constructor and submit() use one index for
// both: index 2 is socks and also socksPort. A swapped entry would load and store ports under the
// wrong label.
constexpr PortMember kPortMembers[] = {&PatchClashConfig::mixedPort, &PatchClashConfig::port,
                                       &PatchClashConfig::socksPort, &PatchClashConfig::redirPort,
                                       &PatchClashConfig::tproxyPort};

QString portLabel(const AppLocalizations& l, PortDialog::Field f) {
    switch (f) {
    case PortDialog::mixed:
        return l.mixedPort();
    case PortDialog::http:
        return l.port();
    case PortDialog::socks:
        return l.socksPort();
    case PortDialog::redir:
        return l.redirPort();
    case PortDialog::tproxy:
        return l.tproxyPort();
    }
    return {};
}

} // namespace

// The column of the extra ports, as tall as a share of its full height: the column keeps its full height
// and is clipped, so that the fields do not squeeze while it grows or shrinks.
class PortDialogReveal : public QWidget {
public:
    explicit PortDialogReveal(QWidget* column) : column_(column) {
        column_->setParent(this);
        // The column's layout reports its changes as a LayoutRequest event sent to the column
        // itself, so they are watched for there.
        column_->installEventFilter(this);
    }
    qreal share() const { return share_; }
    void setShare(qreal share) {
        share_ = share;
        place();
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    // With a full height of 300 and a share of 0.25 this asks for 75 pixels; the column stays 300
    // high and this widget's edge cuts off the rest.
    int heightForWidth(int w) const override { return int(std::lround(fullHeight(w) * share_)); }
    QSize sizeHint() const override { return {column_->sizeHint().width(), heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool eventFilter(QObject* watched, QEvent* e) override {
        // A validation message under a field changes the full height.
        if (watched == column_ && e->type() == QEvent::LayoutRequest) {
            place();
            updateGeometry();
        }
        return false;
    }

private:
    int fullHeight(int w) const {
        return column_->hasHeightForWidth() ? column_->heightForWidth(w) : column_->sizeHint().height();
    }
    void place() { column_->setGeometry(0, 0, width(), fullHeight(width())); }

    QWidget* column_;
    qreal share_ = 0;
};

PortDialog::PortDialog(ViewContext& ctx) : CommonDialog(ctx, ctx.l10n().port(), nullptr), ctx_(ctx) {
    setObjectName(QStringLiteral("portDialog"));
    const PatchClashConfig config = ctx.state().read(patchClashConfigProvider);
    auto* body = new QWidget;
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(0, 8, 0, 0);
    box->setSpacing(0);
    auto* column = new QWidget;
    auto* extraBox = new QVBoxLayout(column);
    extraBox->setContentsMargins(0, 24, 0, 0);
    extraBox->setSpacing(24);
    extras_ = new PortDialogReveal(column);
    extras_->setObjectName(QStringLiteral("portExtras"));
    for (int i = 0; i < 5; ++i) {
        const Field f = Field(i);
        auto* input = new InputField(ctx);
        input->setObjectName(QStringLiteral("portField%1").arg(i));
        input->setText(QString::number(config.*kPortMembers[i]));
        input->setValidator(
            [this, f](const std::optional<QString>& text) { return check(f, text.value_or(QString())); });
        input->setAutovalidateMode(AutovalidateMode::onUserInteraction);
        connect(input, &InputField::submitted, this, [this] { submit(); });
        input->setVisible(f == mixed);
        (f == mixed ? box : extraBox)->addWidget(input);
        fields_.append(input);
    }
    box->addWidget(extras_);
    extras_->setShare(0);
    extrasMotion_ = new QVariantAnimation(this);
    extrasMotion_->setObjectName(QStringLiteral("portExtrasMotion"));
    extrasMotion_->setEasingCurve(curves::easeOut());
    connect(extrasMotion_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { extras_->setShare(v.toReal()); });
    connect(extrasMotion_, &QAbstractAnimation::finished, this, [this] { settleExtras(); });
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool active) {
        if (!active) settleExtras();
    });
    setChild(body);
    setFocusProxy(fields_[mixed]);

    auto* resetButton = new CommonButton(ctx, CommonButton::Kind::text, ctx.l10n().reset());
    resetButton->setObjectName(QStringLiteral("resetButton"));
    connect(resetButton, &QAbstractButton::clicked, this, [this] { auto resetting = reset(); });
    auto* submitButton = new CommonButton(ctx, CommonButton::Kind::text, ctx.l10n().submit());
    submitButton->setObjectName(QStringLiteral("submitButton"));
    connect(submitButton, &QAbstractButton::clicked, this, [this] { submit(); });
    setActions({resetButton, submitButton});
    toggle_ = new CommonIconButton(ctx, CommonIconButton::Kind::tonal, icons::glyph(icons::expandMore));
    toggle_->setObjectName(QStringLiteral("expandToggle"));
    connect(toggle_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    setLeadingAction(toggle_);

    onRetranslate(ctx, this, [this, resetButton, submitButton] {
        const AppLocalizations& l = ctx_.l10n();
        setTitle(l.port());
        for (int i = 0; i < fields_.size(); ++i)
            fields_[i]->setLabel(portLabel(l, Field(i)));
        resetButton->setText(l.reset());
        submitButton->setText(l.submit());
    });
}

void PortDialog::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    // The flag changes before any motion, because settleExtras() reads it to choose the end state
    // and submit() to choose which fields to validate.
    expanded_ = expanded;
    toggle_->setGlyph(icons::glyph(expanded ? kPortDialogExpandLess : icons::expandMore));
    // The fields come at once and go when the column has shrunk; the texts of hidden fields stay.
    if (expanded)
        for (int i = http; i < fields_.size(); ++i)
            fields_[i]->setVisible(true);
    // Stopping does not emit finished, so an interrupted motion does not run settleExtras() on its
    // way.
    extrasMotion_->stop();
    if (!ctx_.render().active()) {
        settleExtras();
        return;
    }
    // From where it is: a toggle during the motion turns it around.
    const qreal from = extras_->share(), to = expanded ? 1 : 0;
    extrasMotion_->setStartValue(from);
    extrasMotion_->setEndValue(to);
    // The time follows the distance left: closing from a share of 0.4 takes 0.4 * 200 = 80 ms. The
    // lower bound of 1 keeps the duration above zero when there is no distance.
    extrasMotion_->setDuration(std::max(1, int(std::lround(kPortDialogMotionMs * std::abs(to - from)))));
    extrasMotion_->start();
}

// Jumps to the state that expanded_ names, whether the motion has ended, was cut short or was left
// out. Running it twice changes nothing more.
void PortDialog::settleExtras() {
    extrasMotion_->stop();
    extras_->setShare(expanded_ ? 1 : 0);
    if (expanded_) return;
    // Focus is looked up before each field is hidden, since Qt takes the focus away from a widget
    // that gets hidden. If one of these fields had it, it goes to the mixed port, which stays
    // visible.
    bool hadFocus = false;
    for (int i = http; i < fields_.size(); ++i) {
        hadFocus = hadFocus || fields_[i]->isAncestorOf(focusWidget());
        fields_[i]->setVisible(false);
    }
    if (hadFocus) fields_[mixed]->setFocus();
}

// Returns the message for the first rule broken, or none when the text holds. The empty and number
// tests come first so that the range test has a real number: "abc" stops at the number message,
// "80" parses and gets the range message.
std::optional<QString> PortDialog::check(Field f, const QString& text) const {
    const AppLocalizations& l = ctx_.l10n();
    const QString label = portLabel(l, f);
    if (text.isEmpty()) return l.emptyTip(label);
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok) return l.numberTip(label);
    // An extra port of 0 is a listener that is off: neither range nor conflict applies.
    if (f != mixed && n == 0) return std::nullopt;
    // Both ends are allowed: 1024 and 49151 pass, 1023 and 49152 do not. A mixed port of 0 is
    // refused here, as the exemption above covers just the extra ports.
    if (n < kPortDialogLow || n > kPortDialogHigh) return l.portTip(label);
    // Hidden fields take part too, so a mixed port equal to a collapsed extra port is refused.
    for (int i = 0; i < fields_.size(); ++i)
        if (i != f && fields_[i]->text().trimmed() == text.trimmed()) return l.portConflictTip();
    return std::nullopt;
}

void PortDialog::submit() {
    if (isClosing()) return;
    bool valid = true;
    // validate() stands before && so that it runs for each shown field even after a failure, and
    // all the messages appear together.
    for (int i = 0; i < fields_.size(); ++i)
        if (i == mixed || expanded_) valid = fields_[i]->validate() && valid;
    if (!valid) return;
    // Hidden fields are not checked; one that is no whole number stores nothing and keeps the dialog.
    int ports[5] = {};
    for (int i = 0; i < fields_.size(); ++i) {
        bool ok = false;
        ports[i] = fields_[i]->text().trimmed().toInt(&ok);
        if (!ok) return;
    }
    // All five numbers are parsed by now, so the ports change together or not at all. Starting
    // from a copy of the current value keeps the other options as they are now, not as they were
    // when the dialog opened.
    ctx_.state().notifier(patchClashConfigProvider).update([&ports](const PatchClashConfig& old) {
        PatchClashConfig next = old;
        for (int i = 0; i < 5; ++i)
            next.*kPortMembers[i] = ports[i];
        return next;
    });
    close(QVariant(true));
}

QCoro::Task<void> PortDialog::reset() {
    QPointer<PortDialog> self(this);
    // The dialog can be destroyed while the question is open, so the code after the wait uses this
    // local reference instead of the member, and self tells whether there is still a dialog to
    // close.
    ViewContext& ctx = ctx_;
    auto asking = askToConfirm(ctx, ctx.l10n().resetTip());
    const bool confirmed = co_await std::move(asking);
    if (!confirmed) co_return;
    ctx.state().notifier(patchClashConfigProvider).update([](const PatchClashConfig& old) {
        PatchClashConfig next = old;
        const PatchClashConfig& defaults = defaultPatchClashConfig();
        for (PortMember m : kPortMembers)
            next.*m = defaults.*m;
        return next;
    });
    if (self && !self->isClosing()) self->close(QVariant(true));
}

QCoro::Task<void> PortDialog::open(ViewContext& ctx) {
    auto shown = CommonDialog::show<bool>(ctx, new PortDialog(ctx));
    co_await std::move(shown);
}

} // namespace qv
