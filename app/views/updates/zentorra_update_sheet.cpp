/*
 * Runs one update from download to installer start and shows how far it has got. Everything
 * visible follows from state_: the installer reports a state, setState stores it, render derives
 * the texts, the bar and the buttons from it, and stateChanged goes out last. Each run has its own
 * cancel token; start cancels the previous one before making a new one, and the destructor cancels
 * the last. The bar is a small widget of its own that animates just while it has no progress to
 * show and can be seen.
 */
#include "views/updates/zentorra_update_sheet.h"

#include "views/service/zentorra_address_dialog.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"
#include "zentorra/updates/updates_port.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// A fixed colour outside the scheme, so the error text keeps it through theme changes.
constexpr QRgb kUpdateSheetErrorRed = 0xFFEF4444;

// Without a port (the renderer) there is no home: nothing is downloaded into a real one.
QString updateSheetHome(ViewContext& ctx) {
    const UpdatesPort* updates = ctx.ports().updates;
    return updates ? updates->homeDir() : QString();
}

} // namespace

// ---- progress bar --------------------------------------------------------------------------------------

UpdateProgressBar::UpdateProgressBar(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("updateProgressBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(4);
    // run_ yields a phase from 0 to 1 every 1400 ms, and the loop count of -1 repeats it until
    // follow stops it. paintEvent turns the phase into a position.
    run_.setStartValue(0.0);
    run_.setEndValue(1.0);
    run_.setDuration(1400);
    run_.setLoopCount(-1);
    connect(&run_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ctx.render(), &RenderGate::activeChanged, this, [this](bool) { follow(); });
    connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void UpdateProgressBar::setProgress(double progress) {
    // The clamp keeps the filled part inside the bar: 1.2 becomes 1. Values of 0 and below become
    // 0, which switches the bar to the running segment, so follow has to run after the value is
    // stored.
    progress_ = std::clamp(progress, 0.0, 1.0);
    follow();
    update();
}

void UpdateProgressBar::follow() {
    // The running segment moves only while it is seen and the window renders.
    const bool run = indeterminate() && isVisible() && ctx_.render().active();
    // Show, hide, new progress and the render gate all lead here, so the current state is checked
    // first. A repeated call leaves a running segment at its phase.
    if (run && run_.state() != QAbstractAnimation::Running) run_.start();
    if (!run && run_.state() == QAbstractAnimation::Running) run_.stop();
}

void UpdateProgressBar::showEvent(QShowEvent*) {
    follow();
}

// Qt has already cleared the visible flag when this event arrives, so follow sees a hidden bar and
// stops the animation.
void UpdateProgressBar::hideEvent(QHideEvent*) {
    follow();
}

void UpdateProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = ctx_.theme();
    const QRectF r = QRectF(rect());
    const qreal radius = r.height() / 2;
    QPainterPath track;
    track.addRoundedRect(r, radius, radius);
    p.fillPath(track, t.color(SchemeRole::surfaceContainerHighest));
    QRectF bar = r;
    if (indeterminate()) {
        // The segment is 30 % of the width and travels from just outside the left edge to just
        // outside the right one. With a width of 200 it is 60 wide and starts at -60 for phase 0,
        // at 70 for phase 0.5 and at 200 for phase 1; the intersection cuts off what lies outside.
        const qreal phase = run_.currentValue().toReal();
        const qreal w = r.width() * 0.3;
        bar = QRectF(r.left() - w + (r.width() + w) * phase, r.top(), w, r.height()).intersected(r);
    } else {
        bar.setWidth(r.width() * progress_);
    }
    QPainterPath fill;
    fill.addRoundedRect(bar, radius, radius);
    p.fillPath(fill, t.color(SchemeRole::primary));
}

// ---- sheet ---------------------------------------------------------------------------------------------

WinUpdateSheet::WinUpdateSheet(ViewContext& ctx, Props props, QWidget* parent)
    : QWidget(parent), ctx_(ctx), props_(std::move(props)), installer_(updateSheetHome(ctx)),
      title_(new QLabel(this)), version_(new QLabel(this)), bar_(new UpdateProgressBar(ctx, this)),
      percent_(new QLabel(this)), hint_(new QLabel(this)), message_(new QLabel(this)),
      buttons_(new QWidget(this)),
      retry_(new CommonButton(ctx, CommonButton::Kind::outlined, QString(), buttons_)),
      downloadPage_(new CommonButton(ctx, CommonButton::Kind::text, QString(), buttons_)),
      close_(new CommonIconButton(ctx, CommonIconButton::Kind::standard, icons::glyph(icons::close), this)) {
    setObjectName(QStringLiteral("winUpdateSheet"));
    title_->setObjectName(QStringLiteral("updateSheetTitle"));
    version_->setObjectName(QStringLiteral("updateSheetVersion"));
    percent_->setObjectName(QStringLiteral("updateSheetPercent"));
    hint_->setObjectName(QStringLiteral("updateSheetHint"));
    message_->setObjectName(QStringLiteral("updateSheetMessage"));
    retry_->setObjectName(QStringLiteral("updateSheetRetry"));
    downloadPage_->setObjectName(QStringLiteral("updateSheetDownloadPage"));
    close_->setObjectName(QStringLiteral("updateSheetClose"));
    // The version and the file's path come from outside.
    for (QLabel* l : {title_, version_, percent_, hint_, message_}) {
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
    }
    // Lets the user select and copy the path shown when the installer was saved but not started.
    hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 28, 24, 24);
    column->setSpacing(8);
    // Closing is also how a user leaves the final stage: the sheet stays open on it until then.
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    head->addWidget(title_, 1);
    head->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(head);
    column->addWidget(version_);
    column->addSpacing(12);
    column->addWidget(bar_);
    column->addWidget(percent_);
    column->addWidget(hint_);
    column->addWidget(message_);
    auto* row = new QHBoxLayout(buttons_);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(8);
    row->addWidget(retry_);
    row->addWidget(downloadPage_);
    row->addStretch(1);
    column->addWidget(buttons_);
    column->addStretch(1);

    connect(retry_, &QAbstractButton::clicked, this, [this] { retry(); });
    // Popping the route is all that closing does here; the download is cancelled by the
    // destructor.
    connect(close_, &QAbstractButton::clicked, this, [this] { safeNestedPop(this); });
    connect(downloadPage_, &QAbstractButton::clicked, this,
            [this] { runForView(openDownloadPage(), this, std::function<void()>{}); });
    // render sets every text, font and colour again from state_, so a theme or language change
    // needs no other work and does not disturb a running download.
    connect(&ctx.theme(), &Theme::changed, this, [this] { render(); });
    onRetranslate(ctx, this, [this] { render(); });
    // The sheet is rendered once before the download starts, so its labels are filled before the
    // first report. With props_.start false it stays on the default state until setState or retry
    // is called.
    render();
    if (props_.start) start();
}

WinUpdateSheet::~WinUpdateSheet() {
    // token_ is empty if no download was ever started.
    if (token_) token_->cancel();
}

void WinUpdateSheet::start() {
    // Cancelling before the token is replaced matters: afterwards nothing here could reach the
    // earlier run any more, and its reports would mix with the new ones.
    if (token_) token_->cancel();
    token_ = CancelToken();
    // The state callback may be called after the sheet is destroyed. The QPointer is null by then
    // and the report is dropped.
    QPointer<WinUpdateSheet> self(this);
    auto running = installer_.downloadAndRun(
        props_.downloadUrl, props_.sha256,
        [self](const WinInstallState& state) {
            if (self) self->setState(state);
        },
        *token_);
    // The completion callback is empty because the outcome, success or error, reaches the sheet
    // through the reported states.
    runForView(std::move(running), this, std::function<void()>{});
}

void WinUpdateSheet::retry() {
    // Clears the failed run's message and progress at once instead of leaving them until the
    // installer's first report. Listeners get a stateChanged for this reset too.
    setState(WinInstallState{});
    start();
}

void WinUpdateSheet::setState(const WinInstallState& state) {
    state_ = state;
    render();
    // Emitted after render, so a listener that reads titleText gets the text of the new state.
    emit stateChanged();
}

QString WinUpdateSheet::titleText() const {
    return title_->text();
}

void WinUpdateSheet::render() {
    const Theme& t = ctx_.theme();
    const AppLocalizations& l = ctx_.l10n();
    switch (state_.stage) {
    case WinInstallStage::downloading:
        title_->setText(l.ztDownloadingUpdate());
        break;
    // With started false and a path set, the title says that the update is downloaded. With
    // started true, or with no path, it says that the installer is opening.
    case WinInstallStage::launching:
        // Where no installer runs the sheet ends on the verified file, not on an installer that never opens.
        title_->setText(state_.started || !state_.installerPath ? l.ztOpeningInstaller()
                                                                : l.ztUpdateDownloaded());
        break;
    case WinInstallStage::error:
        title_->setText(l.ztDownloadFailed());
        break;
    }
    title_->setFont(t.font(TextStyle::titleLarge));
    version_->setText(l.ztVersionNumber(props_.version));
    version_->setFont(t.font(TextStyle::bodyMedium));
    // Changes just the text colour in a copy of the label's own palette, so its other roles stay
    // as they were.
    const auto paint = [](QLabel* label, const QColor& color) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, color);
        label->setPalette(pal);
    };
    paint(title_, t.color(SchemeRole::onSurface));
    paint(version_, t.color(SchemeRole::onSurfaceVariant));
    paint(percent_, t.color(SchemeRole::onSurfaceVariant));
    paint(hint_, t.color(SchemeRole::onSurface));
    paint(message_, QColor::fromRgba(kUpdateSheetErrorRed));
    percent_->setFont(t.font(TextStyle::bodySmall));
    hint_->setFont(t.font(TextStyle::bodyMedium));
    message_->setFont(t.font(TextStyle::bodyMedium));

    const bool downloading = state_.stage == WinInstallStage::downloading;
    const bool launching = state_.stage == WinInstallStage::launching;
    const bool failed = state_.stage == WinInstallStage::error;
    // Hiding the bar also stops its animation, through its hide event.
    bar_->setVisible(downloading);
    percent_->setVisible(downloading);
    bar_->setProgress(state_.progress);
    // Rounded to the nearest whole number: 0.426 shows as 43%. At 0 the label reads 0% while the
    // bar shows the running segment.
    percent_->setText(QString::number(std::lround(state_.progress * 100)) + QLatin1Char('%'));
    // The hint chooses its text by the same test as the title, so the two must change together.
    // That test also ensures that the path is read only when it is set.
    hint_->setVisible(launching);
    // Where no installer can run, the sheet says where the verified file lies.
    if (launching)
        hint_->setText(state_.started || !state_.installerPath ? l.ztInstallerStartedHint()
                                                               : l.ztInstallerSavedAt(*state_.installerPath));
    message_->setVisible(failed);
    // A general text stands in when the error carries no message of its own.
    message_->setText(state_.message ? *state_.message : l.ztSomethingWentWrongRetry());
    // Retry and the download page are children of this row, so they appear and vanish with it.
    buttons_->setVisible(failed);
    retry_->setText(l.ztRetry());
    downloadPage_->setText(l.ztOpenDownloadPage());
}

QCoro::Task<void> WinUpdateSheet::openDownloadPage() {
    UpdatesPort* updates = ctx_.ports().updates;
    if (!updates) co_return;
    // The context and the page's address are taken before the wait. The code after it uses just
    // these locals and does not read the sheet again, which may have been closed in the meantime.
    ViewContext& ctx = ctx_;
    const QUrl page = updates->downloadPage();
    auto opening = updates->openDownloadPage();
    const bool opened = co_await std::move(opening);
    // Without a browser the page's address stands ready to copy.
    if (opened) co_return;
    auto telling = showZentorraAddressDialog(ctx, ctx.l10n().ztOpenDownloadPage(),
                                             ctx.l10n().ztDownloadPageNotOpened(), page);
    co_await std::move(telling);
}

QCoro::Task<void> showWinUpdateSheet(ViewContext& ctx, QString downloadUrl, QString version,
                                     std::optional<QString> sha256) {
    // The builder holds its own copy of props, so it does not depend on this coroutine's locals.
    // The context is held by pointer and must outlive the sheet, which keeps a reference to it.
    ViewContext* c = &ctx;
    WinUpdateSheet::Props props{std::move(downloadUrl), std::move(version), std::move(sha256)};
    auto opened = showSheet(ctx, [c, props] { return new WinUpdateSheet(*c, props); });
    co_await std::move(opened);
}

} // namespace qv
