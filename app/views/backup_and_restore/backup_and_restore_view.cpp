/*
 * Builds the page as rows on one settings page and lets the stored WebDAV binding decide which of
 * them show. A change of the binding reaches the callback at the end of the constructor, which
 * swaps the bind row for the account rows and hands the binding to follow(). That pings through
 * the backup port, and the answer travels by setConnectivity() and its signal to the status mark.
 * Taps start coroutines that read the port, and where needed the binding, at that moment. What
 * they start may outlive the page, so code that touches the page after a wait checks a QPointer
 * first.
 */
#include "views/backup_and_restore/backup_and_restore_view.h"

#include "corelink/dav_client.h"
#include "enum/enum_ops.h"
#include "providers/backup/backup_port.h"
#include "providers/state/app_state_busy.h"
#include "providers/state/config_state.h"
#include "views/backup_and_restore/backup_dialogs.h"
#include "widgets/buttons.h"
#include "widgets/list_item.h"
#include "widgets/scaffold.h"
#include "widgets/settings_rows.h"
#include "widgets/theme.h"
#include "widgets/tooltip_text.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace qv {

namespace {

using L = AppLocalizations;
using DavPage = SettingsPage<DavSetting>;

constexpr char16_t kBackupGlyphAccount = 0xe853;

// Green turned towards the primary colour by at most 15 degrees of hue, so that it sits with the scheme.
QColor backupHarmonisedGreen(const QColor& primary) {
    // Worked through: this green has hue 122. A primary of hue 220 gives a difference of 98, half
    // of it 49, held to 15, so the result is hue 137. A primary of hue 130 gives 8, half of it 4,
    // so hue 126.
    const QColor green(0x4C, 0xAF, 0x50);
    const int from = green.hslHue();
    const int to = primary.hslHue();
    // Qt reports hue -1 for a colour without one, such as a grey, and there is then nothing to
    // turn towards.
    if (to < 0) return green;
    int diff = to - from;
    // The turn takes the shorter way round the wheel: for a primary of hue 350 the difference of
    // 228 becomes -132, and the green moves down to hue 107 instead of up.
    if (diff > 180) diff -= 360;
    if (diff < -180) diff += 360;
    const int step = std::clamp(diff / 2, -15, 15);
    return QColor::fromHsl((from + step + 360) % 360, green.hslSaturation(), green.lightness());
}

// The 12 by 12 mark after "Connectivity：": a thin turning arc while pending, then a green or error dot.
class BackupStatusMark : public QWidget {
public:
    BackupStatusMark(ViewContext& ctx, QWidget* parent = nullptr) : QWidget(parent), ctx_(ctx) {
        setObjectName(QStringLiteral("connectivityMark"));
        setFixedSize(12, 12);
        spin_.setStartValue(0.0);
        spin_.setEndValue(360.0);
        spin_.setDuration(1000);
        // A loop count of -1 turns until stop() is called, so sync() and hideEvent() have to end
        // it.
        spin_.setLoopCount(-1);
        // The animation moves nothing itself: each step asks for a repaint, and paintEvent() reads
        // the current angle.
        connect(&spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }
    // The explicit update() is needed because a dot has no running animation to cause the repaint.
    void setState(BackupAndRestore::Connectivity state) {
        state_ = state;
        sync();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = ctx_.theme();
        // The inset of one pixel leaves room for the pen: a stroke 1.5 wide reaches 0.75 beyond
        // the 10 by 10 circle and still fits the widget.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (state_ == BackupAndRestore::Connectivity::pending) {
            p.setPen(QPen(t.color(SchemeRole::primary), 1.5, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated
            // start makes the arc turn clockwise. At 90 degrees the start is -1440; the span stays
            // 4320, three quarters of the circle.
            p.drawArc(r, int(-spin_.currentValue().toDouble() * 16), 270 * 16);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(state_ == BackupAndRestore::Connectivity::reachable
                       ? backupHarmonisedGreen(t.color(SchemeRole::primary))
                       : t.color(SchemeRole::error));
        p.drawEllipse(r);
    }
    void showEvent(QShowEvent*) override { sync(); }
    void hideEvent(QHideEvent*) override { spin_.stop(); }

private:
    // Keeps one rule: the animation runs just while the state is pending and the widget is
    // visible. It is called from both sides of that rule, on a change of state and on being shown,
    // so a mark set to pending while hidden starts turning once it appears.
    void sync() {
        const bool turning = state_ == BackupAndRestore::Connectivity::pending && isVisible();
        if (turning && spin_.state() != QAbstractAnimation::Running) spin_.start();
        if (!turning) spin_.stop();
    }
    ViewContext& ctx_;
    QVariantAnimation spin_;
    // Must match the initial value of the page's connectivity_, since setConnectivity() stays
    // silent when the value does not change and the mark would not hear of a difference.
    BackupAndRestore::Connectivity state_ = BackupAndRestore::Connectivity::pending;
};

// Draws one glyph of the icon font as a row's leading widget. The colour is read from the theme at
// paint time, so a theme change needs no more than a repaint.
class BackupLeadingIcon : public QWidget {
public:
    BackupLeadingIcon(ViewContext& ctx, char16_t glyph) : ctx_(ctx), glyph_(glyph) {
        setFixedSize(24, 24);
        // Mouse events pass through to the row underneath, as if the icon were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(&ctx.theme(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(Theme::iconFont(22));
        p.setPen(ctx_.theme().color(SchemeRole::onSurfaceVariant));
        p.drawText(rect(), Qt::AlignCenter, QString(QChar(glyph_)));
    }

private:
    ViewContext& ctx_;
    char16_t glyph_;
};

// Builds a named row from functions for its texts, so that a change of language can ask for them
// again. An empty subtitle function gives an empty subtitle, and an empty tap leaves the row
// without a tap handler, as for the rows that act through a trailing button.
ListItem* backupRow(ViewContext& ctx, const char* name, std::function<QString()> title,
                    std::function<QString()> subtitle, std::function<void()> tap) {
    auto* row = new ListItem(ctx);
    row->setObjectName(QString::fromLatin1(name));
    // A row without texts of its own (the account) is titled by its owner.
    if (title)
        onRetranslate(ctx, row, [row, title, subtitle] {
            row->setTitle(title());
            row->setSubtitle(subtitle ? subtitle() : QString());
        });
    if (tap) row->setOnTap(std::move(tap));
    return row;
}

// The label function is called once for the construction and again at each retranslation, so it
// must stay callable as long as the button lives; the press handler is dropped together with the
// button.
CommonButton* backupTonal(ViewContext& ctx, const char* name, std::function<QString()> label,
                          std::function<void()> press) {
    auto* button = new CommonButton(ctx, CommonButton::Kind::tonal, label());
    button->setObjectName(QString::fromLatin1(name));
    onRetranslate(ctx, button, [button, label] { button->setText(label()); });
    QObject::connect(button, &QAbstractButton::clicked, button, std::move(press));
    return button;
}

// The divider the section put above row, if any.
QWidget* backupDividerAbove(QWidget* row) {
    QWidget* column = row->parentWidget();
    QLayout* layout = column ? column->layout() : nullptr;
    // The index is -1 for a row that is not in the layout and 0 for the first one; neither has
    // anything above it.
    const int at = layout ? layout->indexOf(row) : -1;
    if (at <= 0) return nullptr;
    QWidget* above = layout->itemAt(at - 1)->widget();
    // A spacer or a nested layout has no widget, hence the null test. A divider is known just by
    // its object name, so renaming it in the section would leave stray lines beside hidden rows.
    return above && above->objectName() == QLatin1String("divider") ? above : nullptr;
}

// Lets the file name be edited as a field of the optional binding. Without a binding it reads as
// empty and a write does nothing, so editing the name cannot create an account.
SettingsField<std::optional<DAVProps>, QString> davFileNameField() {
    return {[](const std::optional<DAVProps>& p) { return p ? p->fileName : QString(); },
            [](std::optional<DAVProps>& p, const QString& name) {
                if (p) p->fileName = name;
            }};
}

} // namespace

// The rows and the scaffold are created first and the state bindings come after them, because the
// callbacks use both. The rows' lambdas keep a pointer to ctx, which therefore has to outlive the
// page.
BackupAndRestore::BackupAndRestore(ViewContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
    setObjectName(QStringLiteral("backupAndRestoreView"));
    auto* page = new DavPage(ctx, davSettingProvider);
    SettingsPage<AppSetting>& app = settingsRowsOf(*page, ctx, appSettingProvider);
    ViewContext* c = &ctx;
    // Turns a member coroutine into a plain callback. The task is dropped at once, which does not
    // cancel the work: a QCoro coroutine starts when called and goes on without its task.
    const auto run = [this](QCoro::Task<void> (BackupAndRestore::*op)()) {
        return [this, op] { auto running = (this->*op)(); };
    };

    // Without a binding: the one row that offers to bind.
    ListItem* bind = backupRow(
        ctx, "bindItem", [c] { return c->l10n().noInfo(); }, [c] { return c->l10n().pleaseBindWebDAV(); },
        {});
    bind->setLeading(new BackupLeadingIcon(ctx, kBackupGlyphAccount));
    bind->setTrailing(backupTonal(
        ctx, "bindButton", [c] { return c->l10n().bind(); }, run(&BackupAndRestore::editAccount)));

    // With one: the account and its connectivity, the file name, backup and restore.
    ListItem* account = backupRow(ctx, "accountItem", {}, {}, {});
    // A long account name is one line cut with an ellipsis, not wrapped or clipped.
    auto* accountTitle = new TooltipText(ctx, QString(), TextStyle::bodyLarge);
    accountTitle->setObjectName(QStringLiteral("accountTitle"));
    account->setTitleWidget(accountTitle);
    auto* status = new QWidget;
    auto* statusBox = new QHBoxLayout(status);
    statusBox->setContentsMargins(0, 0, 0, 0);
    statusBox->setSpacing(4);
    auto* statusText = new QLabel;
    statusText->setObjectName(QStringLiteral("connectivityText"));
    statusText->setTextFormat(Qt::PlainText);
    auto* mark = new BackupStatusMark(ctx);
    statusBox->addWidget(statusText);
    statusBox->addWidget(mark);
    statusBox->addStretch(1);
    account->setSubtitleWidget(status);
    onRetranslate(ctx, statusText, [c, statusText] {
        statusText->setText(c->l10n().connectivity());
        statusText->setFont(c->theme().font(TextStyle::bodyMedium));
        QPalette pal = statusText->palette();
        pal.setColor(QPalette::WindowText, c->theme().color(SchemeRole::onSurfaceVariant));
        statusText->setPalette(pal);
    });
    // Connected before the binding below is followed, so that the mark misses no change of state.
    connect(this, &BackupAndRestore::connectivityChanged, mark,
            [this, mark] { mark->setState(connectivity_); });
    account->setTrailing(backupTonal(
        ctx, "editButton", [c] { return c->l10n().edit(); }, run(&BackupAndRestore::editAccount)));

    // The callback receives the row with the current name and builds the input delegate anew, so
    // the dialog opens with the stored value.
    ListItem* file =
        page->fieldRow<QString>(&L::file, davFileNameField(), [c, page](ListItem* row, const QString& name) {
            row->setSubtitle(name);
            InputDelegate d;
            d.title = c->l10n().file();
            d.value = name;
            d.resetValue = QStringLiteral("backup.zip");
            d.validator = [c](const std::optional<QString>& text) -> std::optional<QString> {
                // A missing text is checked as an empty one.
                if (davFileNameProblem(text.value_or(QString()))) return c->l10n().davFileNameTip();
                return std::nullopt;
            };
            d.onChanged = [page](std::optional<QString> text) {
                // An answer without text leaves the stored name alone; otherwise the name goes
                // through the field's setter into the binding.
                if (text) page->writeField(davFileNameField(), *text);
            };
            row->setDelegate(std::move(d));
        });
    file->setObjectName(QStringLiteral("fileItem"));
    ListItem* remoteBackup = backupRow(
        ctx, "remoteBackupItem", [c] { return c->l10n().backup(); },
        [c] { return c->l10n().remoteBackupDesc(); }, run(&BackupAndRestore::backupOnWebDav));
    ListItem* remoteRestore = backupRow(
        ctx, "remoteRestoreItem", [c] { return c->l10n().restore(); },
        [c] { return c->l10n().restoreFromWebDAVDesc(); }, run(&BackupAndRestore::restoreOnWebDav));
    // Both forms of the section, the bind row and the four account rows, are always created; the
    // callback on the binding shows one form and hides the other.
    page->addSection(SettingsText(&L::remote), {bind, account, file, remoteBackup, remoteRestore});

    page->addSection(
        SettingsText(&L::local),
        {backupRow(
             ctx, "localBackupItem", [c] { return c->l10n().backup(); },
             [c] { return c->l10n().localBackupDesc(); }, run(&BackupAndRestore::backupOnLocal)),
         backupRow(
             ctx, "localRestoreItem", [c] { return c->l10n().restore(); },
             [c] { return c->l10n().restoreFromFileDesc(); }, run(&BackupAndRestore::restoreOnLocal))});

    // This row edits the app settings, not the WebDAV binding, so it comes from the second set of
    // rows made on the same page.
    ListItem* strategy = app.choiceRow<RestoreStrategy>(
        &L::restoreStrategy, settingsField(&AppSettingProps::restoreStrategy),
        {RestoreStrategy::compatible, RestoreStrategy::override}, [c](const RestoreStrategy& s) {
            return c->l10n().forRestoreStrategy(QString::fromLatin1(enumName(s)));
        });
    strategy->setObjectName(QStringLiteral("strategyItem"));
    page->addSection(SettingsText(&L::options), {strategy});

    scaffold_ = CommonScaffold::base(ctx, ctx.l10n().backupAndRestore(), {}, page, this);
    onRetranslate(ctx, scaffold_, [c, this] { scaffold_->setTitle(c->l10n().backupAndRestore()); });
    bindState(ctx, loadingProvider(LoadingTag::backup_restore), this,
              [this](const bool& loading) { scaffold_->setLoading(loading); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold_);

    // With a binding, the bind row hides, the other four rows show, and the dividers above file,
    // backup and restore show with them. Without one, the bind row stands alone and all four
    // dividers are hidden. follow() is called in both cases, so that removing the account also
    // ends a check still running for it.
    bindState(ctx, davSettingProvider, this,
              [this, bind, account, accountTitle, file, remoteBackup,
               remoteRestore](const std::optional<DAVProps>& binding) {
                  bind->setVisible(!binding);
                  for (ListItem* r : {account, file, remoteBackup, remoteRestore}) {
                      r->setVisible(binding.has_value());
                      // The divider above a hidden row goes with it; the one between the two forms never
                      // shows, as only one of them is there at a time.
                      if (QWidget* divider = backupDividerAbove(r))
                          divider->setVisible(binding && r != account);
                  }
                  if (binding) {
                      account->setTitle(binding->user);
                      accountTitle->setText(binding->user);
                      account->setToolTip(binding->user);
                  }
                  follow(binding);
              });
    // A check made while the stored password was still to come asked nothing; once the store has answered
    // (also with nothing, which leaves the account as it was) the page asks again.
    bindState(ctx, davPasswordPendingProvider, this, [this](const bool& pending) {
        if (pending || !checkedBeforePassword_) return;
        // Forgetting the last check is what lets follow() ask again: if the binding did not
        // change, it would otherwise count as already checked.
        checked_.reset();
        follow(ctx_.state().read(davSettingProvider));
    });
}

ListItem* BackupAndRestore::row(const QString& name) const {
    return findChild<ListItem*>(name);
}

void BackupAndRestore::setConnectivity(Connectivity c) {
    if (connectivity_ == c) return;
    connectivity_ = c;
    emit connectivityChanged();
}

// Starts a connectivity check when anything but the file name differs from the last one. In
// checked_ the outer optional says whether a check was made at all, the inner one whether there
// was a binding, so the first call without an account still gets through.
void BackupAndRestore::follow(const std::optional<DAVProps>& binding) {
    // A change of the file name alone asks the server nothing.
    std::optional<DAVProps> blanked = binding;
    if (blanked) blanked->fileName.clear();
    if (checked_ && *checked_ == blanked) return;
    checked_ = blanked;
    checkedBeforePassword_ =
        binding && binding->password.isEmpty() && ctx_.state().read(davPasswordPendingProvider);
    // Counted up before the early return, so that losing the binding also outdates a ping under
    // way. If round 1 is still running when an edit starts round 2, the late answer of round 1
    // finds 2 in the counter and is dropped.
    const int round = ++*pingRound_;
    BackupPort* port = ctx_.ports().backup;
    if (!binding || !port) {
        setConnectivity(Connectivity::unreachable);
        return;
    }
    QPointer<BackupAndRestore> self(this);
    // The weak pointer does not keep the counter alive, so it can no longer be locked once the
    // page is gone.
    std::weak_ptr<int> rounds = pingRound_;
    runForView<bool>(port->ping(*binding), this, [self, rounds, round](bool ok) {
        const auto live = rounds.lock();
        // Only the newest check sets the mark.
        if (!self || !live || *live != round) return;
        self->setConnectivity(ok ? Connectivity::reachable : Connectivity::unreachable);
    });
}

QCoro::Task<void> BackupAndRestore::editAccount() {
    auto opening = WebDAVFormDialog::open(ctx_, ctx_.state().read(davSettingProvider), ctx_.ports().backup);
    co_await std::move(opening);
}

QCoro::Task<void> BackupAndRestore::backupOnWebDav() {
    BackupPort* port = ctx_.ports().backup;
    const std::optional<DAVProps> binding = ctx_.state().read(davSettingProvider);
    if (!port || !binding) co_return;
    auto running = port->backupToDav(*binding);
    co_await std::move(running);
}

// Asks first what to restore, then starts the work. The local reference to the context is taken
// before the wait because members must not be touched if the page was destroyed meanwhile.
QCoro::Task<void> BackupAndRestore::restoreOnWebDav() {
    QPointer<BackupAndRestore> self(this);
    ViewContext& ctx = ctx_;
    auto asking = RestoreOptionsDialog::open(ctx);
    const std::optional<RestoreOption> option = co_await std::move(asking);
    // Nothing is restored when the question was dismissed, or when the page was destroyed or
    // hidden while it was open.
    if (!option || !self || !self->isVisible()) co_return;
    BackupPort* port = ctx.ports().backup;
    // Read after the question, so an account changed or removed in the meantime is used as it is
    // now.
    const std::optional<DAVProps> binding = ctx.state().read(davSettingProvider);
    if (!port || !binding) co_return;
    auto running = port->restoreFromDav(*binding, *option);
    co_await std::move(running);
}

QCoro::Task<void> BackupAndRestore::backupOnLocal() {
    BackupPort* port = ctx_.ports().backup;
    if (!port) co_return;
    auto running = port->backupToFile();
    co_await std::move(running);
}

// Follows the same steps as restoreOnWebDav() but needs no binding, so it also works without an
// account.
QCoro::Task<void> BackupAndRestore::restoreOnLocal() {
    QPointer<BackupAndRestore> self(this);
    ViewContext& ctx = ctx_;
    auto asking = RestoreOptionsDialog::open(ctx);
    const std::optional<RestoreOption> option = co_await std::move(asking);
    if (!option || !self || !self->isVisible()) co_return;
    BackupPort* port = ctx.ports().backup;
    if (!port) co_return;
    auto running = port->restoreFromFile(*option);
    co_await std::move(running);
}

} // namespace qv
