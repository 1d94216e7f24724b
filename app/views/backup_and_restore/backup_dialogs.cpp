/*
 * Builds the account form and the restore question and turns their buttons into results. The form
 * takes a copy of the binding at opening; submit() validates the fields, asks for consent where a
 * password would travel in clear, and writes the new binding to the state, through which the page
 * learns of it. The restore question gives its answer as the dialog's result instead. Each static
 * open() creates its dialog and waits until it has closed.
 */
#include "views/backup_and_restore/backup_dialogs.h"

#include "corelink/http.h"
#include "providers/backup/backup_port.h"
#include "providers/state/config_state.h"
#include "views/config/config_dialogs.h"
#include "views/service/zentorra_text_field.h"
#include "widgets/buttons.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/view_context.h"

#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr char16_t kDavFormLock = 0xe897;

// True just for plain http to a host that is not loopback; https, and http to the machine itself,
// need no question. The text is trimmed as in webDavAddressProblem(), so both judge the same
// address.
bool davAddressInClear(const QString& text) {
    const QUrl url(text.trimmed());
    return url.scheme().toLower() == QLatin1String("http") && !isLoopbackHost(url.host());
}

} // namespace

std::optional<QString> webDavAddressProblem(const AppLocalizations& l10n, const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host test catches text typed without a scheme, which parses as a mere path. Plain http
    // passes here for any host, as the question of consent belongs to submit().
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return l10n.addressTip();
    return std::nullopt;
}

WebDAVFormDialog::WebDAVFormDialog(ViewContext& ctx, std::optional<DAVProps> props, BackupPort* port)
    : CommonDialog(ctx, ctx.l10n().webDAVConfiguration(), nullptr), ctx_(ctx), port_(port) {
    setObjectName(QStringLiteral("webDavFormDialog"));
    const AppLocalizations& l = ctx.l10n();
    const DAVProps start = props.value_or(DAVProps{});
    auto* body = new QWidget;
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(0, 8, 0, 0);
    box->setSpacing(16);

    address_ = new InputField(ctx, body);
    address_->setObjectName(QStringLiteral("davAddress"));
    address_->setLabel(l.address());
    address_->setHint(l.addressHelp());
    address_->setLines(1, 5);
    address_->setText(start.uri);
    // The validators fetch their messages when they run, so ctx has to outlive the dialog.
    address_->setValidator([&ctx](const std::optional<QString>& text) {
        return webDavAddressProblem(ctx.l10n(), text.value_or(QString()));
    });
    box->addWidget(address_);

    account_ = new InputField(ctx, body);
    account_->setObjectName(QStringLiteral("davAccount"));
    account_->setLabel(l.account());
    account_->setText(start.user);
    account_->setValidator([&ctx](const std::optional<QString>& text) -> std::optional<QString> {
        if (text.value_or(QString()).isEmpty()) return ctx.l10n().emptyTip(ctx.l10n().account());
        return std::nullopt;
    });
    box->addWidget(account_);

    password_ = new ZentorraTextField(ctx, QString(QChar(kDavFormLock)), body);
    password_->setObjectName(QStringLiteral("davPassword"));
    password_->setHint(l.password());
    password_->setPasswordMode(true);
    password_->setText(start.password);
    password_->setValidator([&ctx](const QString& text) -> std::optional<QString> {
        if (text.isEmpty()) return ctx.l10n().emptyTip(ctx.l10n().password());
        return std::nullopt;
    });
    box->addWidget(password_);
    setChild(body);
    // Giving the dialog the focus puts the cursor in the address field.
    setFocusProxy(address_);

    QList<QWidget*> actions;
    if (props) {
        auto* remove = new CommonButton(ctx, CommonButton::Kind::text, l.delete_());
        remove->setObjectName(QStringLiteral("deleteButton"));
        connect(remove, &QAbstractButton::clicked, this, [this] {
            if (isClosing()) return;
            // Storing no value is the deletion itself; whatever follows the provider then sees an
            // absent binding.
            ctx_.state().notifier(davSettingProvider).setValue(std::nullopt);
            close(QVariant(true));
        });
        actions.append(remove);
    }
    auto* save = new CommonButton(ctx, CommonButton::Kind::text, l.save());
    save->setObjectName(QStringLiteral("saveButton"));
    connect(save, &QAbstractButton::clicked, this, [this] { auto saving = submit(); });
    actions.append(save);
    setActions(actions);
}

// Does nothing while the dialog is closing or an earlier submit still waits for its answer, so a
// second press of Save cannot ask or store twice.
QCoro::Task<void> WebDAVFormDialog::submit() {
    if (isClosing() || submitting_) co_return;
    bool valid = address_->validate();
    // validate() stands before the && so that it runs even after an earlier failure. With a bad
    // address and an empty account, both fields are checked in one go; the other order would stop
    // at the address.
    valid = account_->validate() && valid;
    valid = password_->validate() && valid;
    if (!valid) co_return;
    DAVProps next;
    next.uri = address_->text();
    next.user = account_->text();
    next.password = password_->text();
    next.fileName = QStringLiteral("backup.zip");
    // Taken before the wait, since the dialog may be destroyed while the question is open and its
    // members with it.
    QPointer<WebDAVFormDialog> self(this);
    ViewContext& ctx = ctx_;
    BackupPort* port = port_;
    if (davAddressInClear(next.uri)) {
        // The warning before a password goes out unencrypted; agreeing lets it go to that host this run.
        submitting_ = true;
        const QString host = QUrl(next.uri.trimmed()).host();
        auto asking = askToConfirm(ctx, ctx.l10n().davCleartextTip(host));
        const bool agreed = co_await std::move(asking);
        if (!self) co_return;
        submitting_ = false;
        if (!agreed || isClosing()) co_return;
        // Has to come before the binding is stored: storing it makes the page ping the host, and
        // that request already needs the permission.
        if (port) port->allowCleartext(host);
    }
    ctx.state().notifier(davSettingProvider).setValue(next);
    close(QVariant(true));
}

// The dialog's result is not passed on; callers see a save or a deletion through the state.
QCoro::Task<void> WebDAVFormDialog::open(ViewContext& ctx, std::optional<DAVProps> props, BackupPort* port) {
    auto shown = CommonDialog::show<bool>(ctx, new WebDAVFormDialog(ctx, std::move(props), port));
    co_await std::move(shown);
}

RestoreOptionsDialog::RestoreOptionsDialog(ViewContext& ctx)
    : CommonDialog(ctx, ctx.l10n().restore(), nullptr) {
    const AppLocalizations& l = ctx.l10n();
    setObjectName(QStringLiteral("restoreOptionsDialog"));
    auto* body = new QWidget;
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // Adds a row that closes the dialog with its option as an int, which open() turns back into
    // the enum. The lambda captures the constructor's locals by reference and may be called just
    // there, while the tap handler holds its own copies.
    const auto option = [&](const char* name, const QString& title, RestoreOption value) {
        auto* row = new ListItem(ctx);
        row->setObjectName(QString::fromLatin1(name));
        row->setTitle(title);
        QPointer<RestoreOptionsDialog> d(this);
        row->setOnTap([d, value] {
            if (d && !d->isClosing()) d->close(QVariant(int(value)));
        });
        box->addWidget(row);
    };
    option("restoreOnlyConfig", l.restoreOnlyConfig(), RestoreOption::onlyProfiles);
    option("restoreAllData", l.restoreAllData(), RestoreOption::all);
    setChild(body);
}

QCoro::Task<std::optional<RestoreOption>> RestoreOptionsDialog::open(ViewContext& ctx) {
    auto shown = CommonDialog::show<int>(ctx, new RestoreOptionsDialog(ctx));
    const std::optional<int> answer = co_await std::move(shown);
    // A dialog closed without a choice gives no answer, and the caller must then restore nothing.
    if (!answer) co_return std::nullopt;
    co_return RestoreOption(*answer);
}

} // namespace qv
