/*
 * Builds the sign-in form once and from then on derives what it shows from a few flags and the
 * session. A mode switch or a retranslation goes through retranslate(), which sets the texts and
 * ends in refresh(); session and config signals, the remember toggle and the countdown go straight
 * to refresh(), which sets what is visible and enabled. Both paths end in fitForm(), which shares
 * the page's height out among the recorded gaps. The widgets have to exist before any of these
 * run, so build() comes before the connections to the session.
 */
#include "views/session/zentorra_login_page.h"

#include "views/service/zentorra_message_bar.h"
#include "views/service/zentorra_text_field.h"
#include "views/session/zentorra_captcha_dialog.h"
#include "views/session/zentorra_login_parts.h"
#include "widgets/buttons.h"
#include "widgets/check_box.h"
#include "widgets/circle_loading.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Also the upper bound of the width at which fitForm() measures the column: the two must agree, or
// wrapped text would be measured at a width it never has.
constexpr int kColumnWidth = 400;
// The least share of their full size that the form's gaps shrink to on a short page.
constexpr double kTightestGaps = 0.25;
// The form's margin above and below, at full size.
constexpr int kFormMargin = 32;
constexpr char16_t kMail = 0xe0be;
constexpr char16_t kLock = 0xe897;
constexpr char16_t kGift = 0xe8f6;
constexpr char16_t kDialpad = 0xe0bc;

// A null item stands for a stretch: {rememberBox_, rememberText_, nullptr, forgot_} puts the last
// button at the far end. addWidget() makes each item a child of the new widget, so items may be
// created without a parent.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> items, int spacing) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    for (QWidget* i : items) {
        if (i)
            h->addWidget(i);
        else
            h->addStretch(1);
    }
    return w;
}

} // namespace

ZentorraLoginPage::ZentorraLoginPage(ViewContext& ctx, SessionPort& services, QWidget* parent)
    : QWidget(parent), ctx_(ctx), services_(services), countdownTimer_(ctx.clock()) {
    setObjectName(QStringLiteral("ztLoginPage"));
    // Reads the theme when the dialog opens, not when the page is built, so a theme changed in
    // between counts.
    captcha_ = [this](const QString& siteKey) {
        return showZentorraCaptcha(ctx_, services_, siteKey, ctx_.theme().isDark());
    };
    build();
    // The session-only notice is looked for after each change of the session, and once at the end
    // of the constructor for one raised before the page was listening.
    connect(&services_, &SessionPort::authStateChanged, this, [this] {
        refresh();
        noteSessionOnly();
    });
    connect(&services_, &SessionPort::clientConfigChanged, this, [this] { refresh(); });
    onRetranslate(ctx_, this, [this] { retranslate(); });
    loadRemembered();
    noteSessionOnly();
}

ZentorraLoginPage::~ZentorraLoginPage() = default;

void ZentorraLoginPage::build() {
    const Theme& t = ctx_.theme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ztLoginScroll"));
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, kFormMargin, 24, kFormMargin);
    centre_ = centre;
    auto* column = new QWidget(page);
    column_ = column;
    column->setMaximumWidth(kColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretches get room once the column has reached its maximum width: a page 1000 wide
    // leaves 952 between the side margins, the column takes 400 and some 276 stay free on each
    // side.
    centre->addStretch(0);
    centre->addWidget(column, 1, Qt::AlignTop);
    centre->addStretch(0);
    scroll_->setWidget(page);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addStretch(1);
    // Records the spacer just appended, so that fitForm() can resize it later. The layout owns the
    // spacer; gaps_ only points to it and keeps px as the full size from which each scaling
    // starts.
    const auto gap = [&](int px) {
        v->addSpacing(px);
        gaps_.append({v->itemAt(v->count() - 1)->spacerItem(), nullptr, px});
    };

    auto* mark = new ZentorraAppMark(ctx_, 64, column);
    v->addWidget(mark, 0, Qt::AlignHCenter);
    gap(20);
    title_ = new QLabel(column);
    title_->setObjectName(QStringLiteral("ztLoginTitle"));
    title_->setAlignment(Qt::AlignHCenter);
    subtitle_ = new QLabel(column);
    subtitle_->setObjectName(QStringLiteral("ztLoginSubtitle"));
    subtitle_->setAlignment(Qt::AlignHCenter);
    subtitle_->setWordWrap(true);
    v->addWidget(title_);
    gap(6);
    v->addWidget(subtitle_);
    gap(28);

    // A label over its field, with the gap below; hidden together.
    const auto labelled = [&](ZentorraFieldLabel*& label, bool required, QWidget* field) {
        auto* group = new QWidget(column);
        auto* g = new QVBoxLayout(group);
        // The gap is the group's bottom margin and not a spacing in the column, so it goes away
        // with the group when refresh() hides it.
        g->setContentsMargins(0, 0, 0, 16);
        gaps_.append({nullptr, g, 16});
        g->setSpacing(8);
        label = new ZentorraFieldLabel(ctx_, required, group);
        g->addWidget(label);
        field->setParent(group);
        g->addWidget(field);
        v->addWidget(group);
        return group;
    };

    email_ = new ZentorraTextField(ctx_, icons::glyph(kMail), column);
    email_->setObjectName(QStringLiteral("ztEmail"));
    email_->setHint(QStringLiteral("name@example.com"));
    email_->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                        Qt::ImhNoAutoUppercase);
    labelled(emailLabel_, true, email_);

    code_ = new ZentorraTextField(ctx_, icons::glyph(kDialpad));
    code_->setObjectName(QStringLiteral("ztEmailCode"));
    code_->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    send_ = new CommonButton(ctx_, CommonButton::Kind::tonal);
    send_->setObjectName(QStringLiteral("ztSendCode"));
    send_->setFixedHeight(50);
    send_->setMinimumWidth(88);
    // Put together by hand instead of by labelled(), because the label stands over a field and a
    // button; margin and gap record match those of the other groups.
    codeRow_ = new QWidget(column);
    {
        auto* cv = new QVBoxLayout(codeRow_);
        cv->setContentsMargins(0, 0, 0, 16);
        gaps_.append({nullptr, cv, 16});
        cv->setSpacing(8);
        codeLabel_ = new ZentorraFieldLabel(ctx_, true, codeRow_);
        cv->addWidget(codeLabel_);
        auto* line = row(codeRow_, {code_, send_}, 10);
        static_cast<QHBoxLayout*>(line->layout())->setAlignment(send_, Qt::AlignTop);
        cv->addWidget(line);
    }
    v->addWidget(codeRow_);

    password_ = new ZentorraTextField(ctx_, icons::glyph(kLock), column);
    password_->setObjectName(QStringLiteral("ztPassword"));
    password_->setPasswordMode(true);
    labelled(passwordLabel_, true, password_);

    referral_ = new ZentorraTextField(ctx_, icons::glyph(kGift), column);
    referral_->setObjectName(QStringLiteral("ztReferral"));
    referralGroup_ = labelled(referralLabel_, false, referral_);

    rememberBox_ = new CommonCheckBox(ctx_);
    rememberBox_->setObjectName(QStringLiteral("ztRememberBox"));
    rememberText_ = new CommonButton(ctx_, CommonButton::Kind::text);
    rememberText_->setObjectName(QStringLiteral("ztRememberText"));
    rememberText_->setCompact(true);
    forgot_ = new CommonButton(ctx_, CommonButton::Kind::text);
    forgot_->setObjectName(QStringLiteral("ztForgotPassword"));
    forgot_->setCompact(true);
    rememberRow_ = row(column, {rememberBox_, rememberText_, nullptr, forgot_}, 0);
    v->addWidget(rememberRow_);
    gap(16);

    main_ = new CommonButton(ctx_, CommonButton::Kind::filled, QString(), column);
    main_->setObjectName(QStringLiteral("ztSubmit"));
    main_->setFixedHeight(int(t.ap(50)));
    main_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A child of the button outside any layout, so refresh() and resizeEvent() centre it by hand.
    ring_ = new CommonCircleLoading(ctx_, main_);
    ring_->setObjectName(QStringLiteral("ztSubmitRing"));
    ring_->hide();
    v->addWidget(main_);
    gap(20);
    or_ = new ZentorraTextDivider(ctx_, column);
    v->addWidget(or_);
    gap(20);
    google_ = new ZentorraGoogleButton(ctx_, column);
    google_->setObjectName(QStringLiteral("ztGoogle"));
    v->addWidget(google_);
    gap(24);
    switchLine_ = new QLabel(column);
    switchLine_->setAlignment(Qt::AlignHCenter);
    v->addWidget(switchLine_);
    switchMode_ = new CommonButton(ctx_, CommonButton::Kind::text);
    switchMode_->setObjectName(QStringLiteral("ztSwitchMode"));
    v->addWidget(switchMode_, 0, Qt::AlignHCenter);
    v->addStretch(1);

    // Under the scrolled form, not over it: a message takes its own room and covers no control.
    bar_ = new ZentorraMessageBar(ctx_, this);
    outer->addWidget(bar_);

    // Runs once now and again on every theme change. New fonts change the height of the texts,
    // hence the fitForm() at the end; that reads bar_, so the first call has to come after the bar
    // is created.
    const auto restyle = [this] {
        const Theme& th = ctx_.theme();
        title_->setFont(toBold(th.font(TextStyle::headlineSmall)));
        subtitle_->setFont(th.font(TextStyle::bodyMedium));
        switchLine_->setFont(th.font(TextStyle::bodyMedium));
        for (QLabel* l : {title_, subtitle_, switchLine_}) {
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, l == title_ ? th.color(SchemeRole::onSurface)
                                                           : th.color(SchemeRole::onSurfaceVariant));
            l->setPalette(pal);
        }
        const int side = int(th.ap(22));
        ring_->setFixedSize(side, side);
        fitForm();
    };
    restyle();
    connect(&ctx_.theme(), &Theme::changed, this, restyle);

    // Wiring.
    connect(email_, &ZentorraTextField::submitted, this,
            [this] { (codeRow_->isVisibleTo(this) ? code_ : password_)->setFocus(); });
    connect(code_, &ZentorraTextField::submitted, this, [this] { password_->setFocus(); });
    // Enter in a field does not pass through main_, whose disabled state holds back a click while
    // a sign-in runs, so busy_ is checked here and for the referral field.
    connect(password_, &ZentorraTextField::submitted, this, [this] {
        if (!busy_) submit();
    });
    connect(referral_, &ZentorraTextField::submitted, this, [this] {
        if (!busy_) submit();
    });
    connect(send_, &QAbstractButton::clicked, this, [this] { sendCode(); });
    connect(main_, &QAbstractButton::clicked, this, [this] { submit(); });
    connect(google_, &QAbstractButton::clicked, this, [this] { googleLogin(); });
    // Box and text share this toggle. It flips remember_ and ignores the value the box reports;
    // refresh() then writes remember_ back to the box, which keeps them in step.
    const auto flipRemember = [this] {
        remember_ = !remember_;
        refresh();
    };
    rememberBox_->setOnChanged([flipRemember](bool) { flipRemember(); });
    connect(rememberText_, &QAbstractButton::clicked, this, flipRemember);
    connect(forgot_, &QAbstractButton::clicked, this, [this] { openForgotPassword(); });
    connect(switchMode_, &QAbstractButton::clicked, this, [this] {
        createAccount_ = !createAccount_;
        retranslate();
    });

    // Asks for an @ and nothing more: "name@" passes, while "name" and an empty field do not.
    email_->setValidator([this](const QString& text) -> std::optional<QString> {
        if (!text.contains(QLatin1Char('@'))) return ctx_.l10n().ztEnterValidEmail();
        return std::nullopt;
    });
    // Passes when the row is not shown, or an empty field that nobody can see would fail the form.
    // Spaces alone count as empty.
    code_->setValidator([this](const QString& text) -> std::optional<QString> {
        if (showCodeRow() && text.trimmed().isEmpty()) return ctx_.l10n().ztEnterCode();
        return std::nullopt;
    });
    password_->setValidator([this](const QString& text) -> std::optional<QString> {
        if (text.isEmpty()) return ctx_.l10n().ztEnterPassword();
        return std::nullopt;
    });
}

void ZentorraLoginPage::retranslate() {
    const AppLocalizations& l = ctx_.l10n();
    title_->setText(createAccount_ ? l.ztCreateAccount() : l.ztSignInAccount());
    subtitle_->setText(createAccount_ ? l.ztSignUpAutoConnect() : l.ztEnterCredentials());
    emailLabel_->setText(l.ztEmail());
    codeLabel_->setText(l.ztEmailCode());
    code_->setHint(l.ztSixDigitCode());
    passwordLabel_->setText(l.ztPassword());
    password_->setHint(l.ztEnterPassword());
    referralLabel_->setText(l.ztReferralCodeOptional());
    referral_->setHint(l.ztReferralCodeDiscount());
    rememberText_->setText(l.ztRememberMe());
    forgot_->setText(l.ztForgotPassword());
    or_->setText(l.ztOr());
    google_->setText(createAccount_ ? l.ztSignUpWithGoogle() : l.ztSignInWithGoogle());
    switchLine_->setText(createAccount_ ? l.ztAlreadyHaveAccount() : l.ztNoAccountYet());
    switchMode_->setText(createAccount_ ? l.ztGoSignIn() : l.ztCreateAccount());
    refresh();
}

// In sign-in mode the config is not even asked for. While there is no config the answer is false,
// so the row stays hidden until clientConfigChanged brings one that requires a code.
bool ZentorraLoginPage::showCodeRow() {
    if (!createAccount_) return false;
    const std::optional<ZentorraClientConfig> config = services_.clientConfig();
    return config && config->emailCodeRequired;
}

void ZentorraLoginPage::refresh() {
    const AppLocalizations& l = ctx_.l10n();
    // Taken anew from the session on each call, so the form follows the start and end of a sign-in
    // through authStateChanged.
    busy_ = services_.authState().status == ZentorraAuthStatus::loggingIn;
    codeRow_->setVisible(showCodeRow());
    referralGroup_->setVisible(createAccount_);
    rememberRow_->setVisible(!createAccount_);
    for (ZentorraTextField* f : {email_, code_, password_, referral_})
        f->setEnabled(!busy_);
    // From 60 down to 1 the button counts, as in "42s", and stays disabled; at 0 it gets its label
    // back.
    send_->setText(countdown_ < 1 ? l.ztSend() : QString::number(countdown_) + QLatin1Char('s'));
    send_->setEnabled(!busy_ && countdown_ == 0);
    rememberBox_->setValue(remember_);
    for (QWidget* w : {static_cast<QWidget*>(rememberBox_), static_cast<QWidget*>(rememberText_),
                       static_cast<QWidget*>(forgot_), static_cast<QWidget*>(google_),
                       static_cast<QWidget*>(switchMode_), static_cast<QWidget*>(main_)})
        w->setEnabled(!busy_);
    // The label followed by an arrow; only the ring while busy.
    main_->setText(busy_ ? QString()
                         : (createAccount_ ? l.ztSignUp() : l.ztSignIn()) + QStringLiteral("  \u2192"));
    ring_->setVisible(busy_);
    // For a 22-pixel ring in a 400 by 50 button this gives (400 - 22) / 2 = 189 and (50 - 22) / 2
    // = 14.
    if (busy_) ring_->move((main_->width() - ring_->width()) / 2, (main_->height() - ring_->height()) / 2);
    fitForm();
}

// The form and a one-line message fit the page where its gaps allow: on a short page they shrink together
// (down to kTightestGaps of their size), so that a message under the form pushes no control out of sight.
void ZentorraLoginPage::fitForm() {
    QWidget* page = scroll_ ? scroll_->widget() : nullptr;
    if (!page || !centre_ || !column_) return;
    // The form's height is measured with the gaps it has; a pass or two more settles what wraps with them.
    for (int pass = 0; pass < 3; ++pass) {
        const QMargins margins = centre_->contentsMargins();
        // gaps sums what the gaps take now, full what they would take unscaled: in sign-in mode 64
        // for the two margins and 166 for the recorded gaps, 230 in all.
        int gaps = margins.top() + margins.bottom(), full = 2 * kFormMargin;
        for (const FormGap& g : gaps_) {
            // A hidden group takes no room in the column, so its margin must not count in either
            // sum. isHidden() is asked and not isVisible(), because before the page is shown no
            // part of it is visible.
            if (g.group && g.group->parentWidget() && g.group->parentWidget()->isHidden()) continue;
            gaps += g.spacer ? g.spacer->sizeHint().height() : g.group->contentsMargins().bottom();
            full += g.full;
        }
        // The column as wide as the page gives it (the scrolled form is as wide as the page, its own bar
        // lying over it); the viewport may not have been laid out yet.
        QLayout* column = column_->layout();
        // A width of 1000 gives 1000 - 48 = 952, cut to 400; 300 gives 252; 0 gives 1 instead of a
        // negative width.
        const int columnWidth = std::clamp(width() - margins.left() - margins.right(), 1, kColumnWidth);
        const int need = margins.top() + margins.bottom() +
                         (column->hasHeightForWidth() ? column->totalHeightForWidth(columnWidth)
                                                      : column->totalSizeHint().height());
        // The room a message takes: the one showing, or one line (so that the form stays where it is when
        // one comes).
        const int message = bar_->isHidden() ? bar_->oneLineHeight()
                                             : std::max(bar_->oneLineHeight(), bar_->heightForWidth(width()));
        const int room = height() - message;
        // need - gaps is the height of the contents alone, which scaling does not change. With 500
        // of it, a room of 600 and full = 230, share is 100 / 230 = 0.43, and gaps of 32, 20 and
        // 16 become 13, 8 and 6. With a room of 730 or more, share stays at 1.
        const double share =
            full > 0 ? std::clamp(double(room - (need - gaps)) / full, kTightestGaps, 1.0) : 1.0;
        // Rounded down, so that rounding adds nothing to the height; rounding up could add almost
        // a pixel for each gap.
        const auto scaled = [share](int px) { return int(std::floor(px * share)); };
        // With nothing left to change the loop ends without touching a layout, which matters as
        // refresh() calls this on each tick of the countdown. Hidden groups are compared and
        // resized as well, so their gap is right when they are shown.
        if (scaled(kFormMargin) == margins.top() &&
            std::all_of(gaps_.begin(), gaps_.end(), [&](const FormGap& g) {
                return scaled(g.full) ==
                       (g.spacer ? g.spacer->sizeHint().height() : g.group->contentsMargins().bottom());
            }))
            return;
        centre_->setContentsMargins(margins.left(), scaled(kFormMargin), margins.right(),
                                    scaled(kFormMargin));
        for (const FormGap& g : gaps_) {
            if (g.spacer)
                g.spacer->changeSize(0, scaled(g.full), QSizePolicy::Minimum, QSizePolicy::Fixed);
            else
                g.group->setContentsMargins(0, 0, 0, scaled(g.full));
        }
        // The layouts and what their parents keep of each part's size are measured again.
        for (QLayout* l : page->findChildren<QLayout*>()) {
            // changeSize() tells no layout of the new size; without this, the next pass could
            // measure heights cached from the old gaps.
            l->invalidate();
            if (QWidget* w = l->parentWidget()) w->updateGeometry();
        }
        centre_->invalidate();
    }
}

// A new height alters the room to share, a new width the wrapping of the texts. isVisibleTo()
// finds the ring shown within its button even while the page is not on screen.
void ZentorraLoginPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fitForm();
    if (ring_->isVisibleTo(main_))
        ring_->move((main_->width() - ring_->width()) / 2, (main_->height() - ring_->height()) / 2);
}

void ZentorraLoginPage::loadRemembered() {
    const std::optional<QString> email = services_.rememberedEmail();
    if (email && !email->isEmpty()) email_->setText(*email);
}

void ZentorraLoginPage::noteSessionOnly() {
    if (services_.takeSessionOnlyNotice()) toast(ctx_.l10n().ztNoKeyringSignInEndsOnQuit());
}

// The text may need more than the one line fitForm() sets aside while the bar is hidden, so the
// form is fitted again around it.
void ZentorraLoginPage::toast(const QString& text) {
    bar_->showText(text);
    fitForm();
}

// True means the caller has to stop; the message has then been shown. An empty list counts as
// offline, and so does one that holds none beside other kinds.
bool ZentorraLoginPage::offlineGuard() {
    const QList<ConnectivityKind> kinds = services_.connectivity();
    if (kinds.isEmpty() || kinds.contains(ConnectivityKind::none)) {
        toast(ctx_.l10n().ztNetworkUnavailableRetry());
        return true;
    }
    return false;
}

void ZentorraLoginPage::startCountdown() {
    countdown_ = kCodeCountdown;
    // Ends a countdown still running before the new one starts.
    countdownTimer_.stop();
    countdownTimer_.start(
        1000, [this] { tick(); }, true);
    refresh();
}

void ZentorraLoginPage::tick() {
    // From 60, the 60th tick reaches 0 and its refresh() lets the button be used again; the 61st
    // finds 0 and stops the timer, so the count does not go negative.
    if (countdown_ < 1) {
        countdownTimer_.stop();
        return;
    }
    --countdown_;
    refresh();
}

} // namespace qv
