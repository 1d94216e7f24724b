/*
 * Builds one row per geo item and keeps it in step with the stored config. An edited address
 * travels from the dialog in updateUrl() into patchClashConfigProvider and comes back through the
 * binding made in ResourcesView, which calls setUrl(). refresh() is where both text lines are
 * filled, with the file info read anew from the geo port. updateGeoData() runs the port's download
 * through the global services, while updating_ swaps the Sync chip for the spinner. Both
 * coroutines can outlive the row, so they hold it by QPointer and check it after waiting.
 */
#include "views/resources/resources_view.h"

#include "models/utils.h"
#include "providers/state/config_state.h"
#include "providers/state/global_services.h"
#include "widgets/buttons.h"
#include "widgets/input_dialog.h"
#include "widgets/progress.h"
#include "widgets/scaffold.h"
#include "widgets/settings_rows.h"
#include "widgets/theme.h"
#include "widgets/tick_builder.h"
#include "widgets/view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr char16_t kGeoGlyphEdit = 0xe3c9;
constexpr char16_t kGeoGlyphSync = 0xe627;
constexpr int kGeoSpinnerSide = 30;

// A long address without blanks wraps after its separators instead of widening the page.
QString geoWrappableUrl(const QString& url) {
    // The reserve leaves an eighth extra for the break marks: 80 characters reserve 90. More
    // separators than that just make the string grow.
    QString out;
    out.reserve(url.size() + url.size() / 8);
    for (QChar c : url) {
        out += c;
        // The zero-width space goes after the separator, so "a.b/c" keeps its look but has 7
        // characters instead of 5. The result is for display; url_ keeps the address without the
        // marks.
        if (c == u'/' || c == u'.' || c == u'-' || c == u'?' || c == u'&' || c == u'=' || c == u'_')
            out += QChar(0x200B);
    }
    return out;
}

QLabel* geoLabel(const char* name) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    // Plain text shows an address or file line literally, even if it contains markup characters.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

GeoDataListItem::GeoDataListItem(ViewContext& ctx, GeoItem item, QWidget* parent)
    : ListItem(ctx, parent), ctx_(ctx), item_(std::move(item)) {
    setObjectName(QStringLiteral("geoItem_") + item_.label);
    setTitle(item_.label);
    details_ = new QWidget;
    auto* column = new QVBoxLayout(details_);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(4);
    file_ = geoLabel("geoFileLine");
    address_ = geoLabel("geoUrl");
    column->addWidget(file_);
    column->addWidget(address_);
    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(0, 4, 0, 0);
    chips->setSpacing(8);
    edit_ = new CommonChip(ctx, ctx.l10n().edit());
    edit_->setObjectName(QStringLiteral("geoEdit"));
    edit_->setAvatar(QString(QChar(kGeoGlyphEdit)));
    // A QCoro task starts at once and runs on after its Task object is dropped, so letting the
    // local go at the end of the handler does not cancel the dialog. The Sync handler below relies
    // on the same.
    edit_->setOnPressed([this] { auto editing = updateUrl(); });
    sync_ = new CommonChip(ctx, ctx.l10n().sync());
    sync_->setObjectName(QStringLiteral("geoSync"));
    sync_->setAvatar(QString(QChar(kGeoGlyphSync)));
    sync_->setOnPressed([this] { auto syncing = updateGeoData(); });
    spinner_ = new CommonCircularProgress(ctx, kGeoSpinnerSide, 4);
    spinner_->setObjectName(QStringLiteral("geoUpdating"));
    spinner_->hide();
    chips->addWidget(edit_);
    chips->addWidget(sync_);
    chips->addWidget(spinner_);
    chips->addStretch(1);
    column->addLayout(chips);
    setSubtitleWidget(details_);
    // Registered after the labels and chips exist, since the callback uses their pointers
    // unchecked. It ends in refresh() because the age in the file line is worded in the current
    // language.
    onRetranslate(ctx, this, [this] {
        edit_->setLabel(ctx_.l10n().edit());
        sync_->setLabel(ctx_.l10n().sync());
        const Theme& t = ctx_.theme();
        file_->setFont(t.font(TextStyle::bodyMedium));
        address_->setFont(t.font(TextStyle::bodySmall));
        QPalette pal = file_->palette();
        pal.setColor(QPalette::WindowText, t.color(SchemeRole::onSurfaceVariant));
        file_->setPalette(pal);
        pal.setColor(QPalette::WindowText, opacity60(t.color(SchemeRole::onSurfaceVariant)));
        address_->setPalette(pal);
        refresh();
    });
    // A theme change resets the two colours and needs no refresh(), as neither text depends on the
    // theme.
    connect(&ctx.theme(), &Theme::changed, this, [this] {
        const Theme& t = ctx_.theme();
        QPalette pal = file_->palette();
        pal.setColor(QPalette::WindowText, t.color(SchemeRole::onSurfaceVariant));
        file_->setPalette(pal);
        pal.setColor(QPalette::WindowText, opacity60(t.color(SchemeRole::onSurfaceVariant)));
        address_->setPalette(pal);
    });
    // "3 hours ago" moves on while the row is shown.
    new TickBuilder(ctx, this, [this](int) { refresh(); });
}

QString GeoDataListItem::fileLine() const {
    return file_->text();
}

void GeoDataListItem::setUrl(const QString& url) {
    url_ = url;
    refresh();
}

void GeoDataListItem::refresh() {
    // An empty address hides the whole details block, chips included, so such a row offers neither
    // Edit nor Sync.
    details_->setVisible(!url_.isEmpty());
    address_->setText(geoWrappableUrl(url_));
    GeoPort* port = ctx_.ports().geo;
    // Without a geo port the row is treated like one whose file is missing.
    const std::optional<FileInfo> info = port ? port->geoFileInfo(item_) : std::nullopt;
    const qint64 now = ctx_.clock().nowMicros();
    // A missing file keeps the line's height, empty.
    file_->setText(info ? info->getDesc([this, now](const DateTime& t) {
        return getLastUpdateTimeDesc(t, now, ctx_.l10n());
    })
                        : QStringLiteral(" "));
    // The wrapped lines may now need another height, so the surrounding layout is told to ask
    // again.
    updateGeometry();
}

void GeoDataListItem::showUpdating(bool updating) {
    updating_ = updating;
    sync_->setVisible(!updating);
    spinner_->setVisible(updating);
}

QCoro::Task<void> GeoDataListItem::updateGeoData() {
    GeoPort* port = ctx_.ports().geo;
    GlobalServices* services = ctx_.services();
    // A second call during a download returns here. showUpdating(true) runs before the first
    // co_await, so two downloads started from one row cannot overlap.
    if (updating_ || !port || !services) co_return;
    QPointer<GeoDataListItem> self(this);
    const GeoItem item = item_;
    showUpdating(true);
    // The lambda captures the port and a copy of the item, not the row, so the download does not
    // depend on the row staying alive.
    auto running =
        services->safeRunVoid([port, item]() -> QCoro::Task<void> { return port->updateGeoData(item); },
                              SafeRunOptions{.silence = false});
    co_await std::move(running);
    // The row may have been deleted during the download; from here on members are touched, so this
    // check must stay directly after the wait.
    if (!self) co_return;
    showUpdating(false);
    refresh();
}

QCoro::Task<void> GeoDataListItem::updateUrl() {
    QPointer<GeoDataListItem> self(this);
    ViewContext& ctx = ctx_;
    const GeoItem item = item_;
    const QString current = url_;
    const AppLocalizations& l = ctx.l10n();
    InputDialogProps props;
    props.title = item.label;
    props.value = current;
    // item.url is a pointer to member that picks this item's field out of the address struct. The
    // same pointer reads the default here, writes the new value below and selects the bound value
    // in ResourcesView.
    props.resetValue = defaultGeoXUrl().*item.url;
    // The dialog itself refuses just an empty text; the form of the address is checked by isUrl()
    // after the dialog has closed.
    props.validator = [&ctx](const std::optional<QString>& text) -> std::optional<QString> {
        if (text.value_or(QString()).isEmpty()) return ctx.l10n().emptyTip(ctx.l10n().url());
        return std::nullopt;
    };
    props.autovalidateMode = AutovalidateMode::disabled;
    auto asking = InputDialog::open(ctx, std::move(props));
    const std::optional<QString> answer = co_await std::move(asking);
    // Ends without a change when the dialog was cancelled, the text is the same as before, or the
    // row is gone.
    if (!answer || *answer == current || !self) co_return;
    if (!isUrl(*answer)) {
        if (GlobalServices* services = ctx.services()) {
            auto telling = services->showMessage(l.invalidUrl(), MessageOptions{.title = item.label});
            co_await std::move(telling);
        }
        co_return;
    }
    const QString next = *answer;
    // Copies the old config and replaces one address, so the other settings survive. The row is
    // not updated here; the new value reaches it through its binding.
    ctx.state().notifier(patchClashConfigProvider).update([&item, &next](const PatchClashConfig& old) {
        PatchClashConfig changed = old;
        changed.geoXUrl.*item.url = next;
        return changed;
    });
}

ResourcesView::ResourcesView(ViewContext& ctx, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("resourcesView"));
    auto* page = new SettingsPage<PatchClashConfigSetting>(ctx, patchClashConfigProvider);
    QList<QWidget*> rows;
    for (const GeoItem& item : geoItems()) {
        auto* row = new GeoDataListItem(ctx, item);
        // The row follows its own address only.
        bindState(ctx, patchClashConfigProvider, row, [row, url = item.url](const PatchClashConfig& c) {
            // The comparison keeps changes to other parts of the config from causing a needless
            // reread of the file info.
            if (row->url() != c.geoXUrl.*url) row->setUrl(c.geoXUrl.*url);
        });
        rows.append(row);
    }
    page->addSection(std::nullopt, rows);
    auto* scaffold = CommonScaffold::base(ctx, ctx.l10n().resources(), {}, page, this);
    onRetranslate(ctx, scaffold, [&ctx, scaffold] { scaffold->setTitle(ctx.l10n().resources()); });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(scaffold);
}

QList<GeoDataListItem*> ResourcesView::rows() const {
    // The search is recursive, which finds the rows although they sit inside the scaffold and page
    // rather than directly under this widget.
    return findChildren<GeoDataListItem*>();
}

} // namespace qv
