/*
 * Lets the user describe a problem and sends that text, joined with a collected report, to
 * support. A click on the button starts the coroutine submit(), which collects the report, masks
 * the message and hands it to the support port. Two members, submitting_ and progress_, carry the
 * state of a send, and render() turns them into the button's label, icon and ring. A filed report
 * closes the sheet; other results are explained in a message and leave it open.
 */
#include "views/support/zentorra_feedback_sheet.h"

#include "base/redact.h"
#include "l10n/app_localizations.h"
#include "providers/state/global_services.h"
#include "views/service/zentorra_shop_parts.h"
#include "widgets/buttons.h"
#include "widgets/circle_loading.h"
#include "widgets/icons.h"
#include "widgets/input_dialog.h"
#include "widgets/navigator.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/session/session_port.h"
#include "zentorra/support/support_port.h"
#include "zentorra/support/zentorra_feedback_report.h"

#include <QPointer>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr char16_t kFeedbackSendGlyph = 0xe163;
// Used for the ring's fixed size and for its vertical centring in render(), so both follow a
// change here.
constexpr int kFeedbackRing = 18;

} // namespace

ZentorraFeedbackBody::ZentorraFeedbackBody(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("feedbackBody"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 8, 16, 20);
    col->setSpacing(12);
    auto* hint = new ZentorraLabel(ctx, TextStyle::bodyMedium, SchemeRole::onSurfaceVariant, QString());
    hint->setObjectName(QStringLiteral("feedbackHint"));
    hint->setWordWrap(true);
    col->addWidget(hint);
    field_ = new InputField(ctx);
    field_->setObjectName(QStringLiteral("feedbackInput"));
    field_->setLines(3, 6);
    field_->setSubmitOnEnter(false);
    col->addWidget(field_);
    button_ = new CommonButton(ctx, CommonButton::Kind::filled);
    button_->setObjectName(QStringLiteral("feedbackSubmit"));
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The ring is a child of the button and in no layout, so render() has to place it, in the
    // button's own coordinates.
    ring_ = new CommonCircleLoading(ctx, button_);
    ring_->setObjectName(QStringLiteral("feedbackProgress"));
    ring_->setFixedSize(kFeedbackRing, kFeedbackRing);
    ring_->hide();
    col->addWidget(button_);
    col->addStretch(1);
    QPointer<ZentorraFeedbackBody> self(this);
    // submit() does not check for a send already running; this test is what keeps a second click
    // from starting another.
    connect(button_, &QAbstractButton::clicked, this, [self] {
        if (self && !self->submitting_) runForView(self->submit(), self, std::function<void()>{});
    });
    onRetranslate(ctx, this, [this, hint] {
        hint->setText(ctx_.l10n().ztFeedbackHint());
        field_->setHint(ctx_.l10n().ztFeedbackPlaceholder());
        render();
    });
}

// Call this after every change to submitting_ or progress_, since nothing else brings the button
// and ring in line with them.
void ZentorraFeedbackBody::render() {
    const AppLocalizations& l = ctx_.l10n();
    button_->setEnabled(!submitting_);
    button_->setIconGlyph(submitting_ ? QString() : QString(QChar(kFeedbackSendGlyph)));
    // The ring takes the icon's place; blanks make room for it before the label.
    button_->setText(submitting_ ? QStringLiteral("     ") + progress_.value_or(l.ztSubmitting())
                                 : l.ztSubmitToSupport());
    ring_->setVisible(submitting_);
    if (submitting_) {
        const QSize hint = button_->sizeHint();
        const int textWidth = QFontMetrics(button_->font()).horizontalAdvance(button_->text());
        // Centres the ring and label as one block, at least 8 from the left edge. With a button
        // 400 wide, a text of 150 and a hint of 230, the block is max(150, 182) = 182 and x is
        // 109; at a width of 180 the sum gives -1, so x is 8.
        const int x = std::max(8, (button_->width() - std::max(textWidth, hint.width() - 48)) / 2);
        ring_->move(x, (button_->height() - kFeedbackRing) / 2);
    }
}

// The sheet can be closed during any co_await, which destroys this object, so self is tested after
// each wait before a member is touched.
QCoro::Task<void> ZentorraFeedbackBody::submit() {
    QPointer<ZentorraFeedbackBody> self(this);
    ViewContext& ctx = ctx_;
    const ZentorraSessionView session = ctx.state().read(zentorraSessionViewProvider);
    // A missing support port gets the same signed-out notice as a missing session. Returning
    // before submitting_ is set leaves the button usable.
    if (!session.signedIn() || !ctx.ports().support) {
        if (GlobalServices* s = ctx.services()) s->showNotifier(failureText({ErrorKind::signedOut}));
        co_return;
    }
    submitting_ = true;
    progress_.reset();
    render();

    FeedbackReport report;
    if (FeedbackPort* feedback = ctx.ports().feedback) {
        auto collecting = feedback->collectReport();
        report = co_await std::move(collecting);
    } else {
        // Without a feedback port the report is composed from empty inputs, so the user's words
        // can still be sent.
        report = composeFeedbackReport(FeedbackReportInputs{});
    }
    if (!self) co_return;
    // The whole message and the subject are masked once more as they leave, the user's words included.
    const QString message =
        redactSecrets(ctx.l10n().ztFeedbackBodyWith(field_->text().trimmed(), report.body));
    // Captures the guarded pointer instead of this, because a retry may be reported after the
    // sheet has closed.
    const auto onRetry = [self](int attempt, int of) {
        if (!self) return;
        self->progress_ = self->ctx_.l10n().ztSubmitRetrying(attempt, of);
        self->render();
    };
    SupportPort* support = ctx.ports().support;
    if (!support) co_return;
    auto sending = support->submitFeedback(message, onRetry, redactSecrets(report.subject));
    const Outcome<ZentorraFeedbackDelivery> result = co_await std::move(sending);
    if (!self) co_return;
    // Reset before the services check, so the button works again even when there is nowhere to
    // show the result.
    submitting_ = false;
    progress_.reset();
    render();
    GlobalServices* services = ctx.services();
    if (!services) co_return;
    const AppLocalizations& l = ctx.l10n();
    if (result.ok() && result.value() == ZentorraFeedbackDelivery::filed) {
        services->showNotifier(l.ztSubmittedSupportWillFollowUp());
        safeNestedPop(this);
        co_return;
    }
    // Sent without an answer in time, it may have been filed: the user is told so, not that it failed.
    const bool maybeFiled = result.ok();
    MessageOptions options;
    options.cancelable = false;
    options.title = maybeFiled ? l.ztSubmitMaybeSentTitle() : l.ztSubmitNotSentTitle();
    auto telling = services->showMessage(
        maybeFiled ? l.ztSubmitMaybeSent() : l.ztSubmitNotSentBody(failureText(result.failure())), options);
    // With no host to show the message the wait throws; the send is already over, so the exception
    // ends here.
    try {
        co_await std::move(telling);
    } catch (const NoShowHostError&) {
    }
}

QCoro::Task<void> showZentorraFeedbackSheet(ViewContext& ctx) {
    ViewContext* c = &ctx;
    SheetProps props;
    props.maxWidth = 440; // room for the title and a few words a line
    auto opened = showSheet(
        ctx,
        [c] {
            auto* sheet = new AdaptiveSheetScaffold(*c, c->l10n().ztReportIssueUploadLogs(),
                                                    new ZentorraFeedbackBody(*c));
            sheet->setObjectName(QStringLiteral("feedbackSheet"));
            return sheet;
        },
        props);
    co_await std::move(opened);
}

} // namespace qv
