/*
 * Edits one profile in a sheet: its fields, and a replacement for its file that waits in pending_
 * until Save. Upload and the file editor both fill pending_. runSave() checks the fields, then
 * stores the record, starts the download of a changed URL, or stores record and bytes together.
 * requestLeave() guards the ways out and asks while bytes wait; busy_ keeps a second save or
 * question from starting, and leaving_ lets the view's own close through. After a wait the
 * coroutines test a QPointer before touching members, since the sheet may be gone.
 */
#include "views/profiles/edit_profile_view.h"

#include "base/clock.h"
#include "l10n/app_localizations.h"
#include "models/utils.h"
#include "providers/ports/profiles_port.h"
#include "providers/state/global_services.h"
#include "views/connection/connection_delegate.h"
#include "widgets/buttons.h"
#include "widgets/floating_action_button.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"
#include "widgets/sheet.h"
#include "widgets/switch_control.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr QChar kGlyphEditSave(0xe161);
constexpr QChar kGlyphEditEdit(0xe3c9);
constexpr QChar kGlyphEditUpload(0xf09b);
// Durations are stored in microseconds and shown in minutes.
constexpr qint64 kMicrosPerMinute = 60'000'000;
constexpr int kEditRowGap = 24;
// Room at the foot of the form, so that its last row can be scrolled clear of the save button
// floating over it.
constexpr int kEditFabRoom = 88;
constexpr qint64 kUrlChangeDelayMs = 300;

// Accepts zero and spaces around the number: " 15 " gives 15. Empty text, "-1", "1.5" and numbers
// too large for qint64 give nothing.
std::optional<qint64> wholeMinutes(const QString& text) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < 0) return std::nullopt;
    return v;
}

// The search starts at w itself and returns the nearest layer, or null when the widget is in none.
OverlayLayer* enclosingLayer(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto* layer = qobject_cast<OverlayLayer*>(p)) return layer;
    return nullptr;
}

} // namespace

std::optional<QString> profileIntervalError(const std::optional<QString>& text,
                                            const AppLocalizations& l10n) {
    if (!text || text->isEmpty()) return l10n.profileAutoUpdateIntervalNullValidationDesc();
    if (!wholeMinutes(*text)) return l10n.profileAutoUpdateIntervalInvalidValidationDesc();
    return std::nullopt;
}

EditProfileView::EditProfileView(ViewContext& ctx, ProfilesPort* port, ProfileEditorHooks hooks,
                                 Profile profile, QWidget* parent)
    : QWidget(parent), ctx_(ctx), port_(port), hooks_(std::move(hooks)), profile_(std::move(profile)) {
    setObjectName(QStringLiteral("editProfileView"));
    const AppLocalizations& l = ctx.l10n();
    area_ = new QScrollArea(this);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setWidgetResizable(true);
    area_->viewport()->setAutoFillBackground(false);
    auto* form = new QWidget;
    form->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(16, 16, 16, kEditFabRoom);
    column->setSpacing(kEditRowGap);

    name_ = new InputField(ctx, form);
    name_->setObjectName(QStringLiteral("editProfileName"));
    name_->setLabel(l.name());
    name_->setText(profile_.label);
    // The validators fetch the texts at each check, so a message comes in the language of that
    // moment.
    name_->setValidator([&ctx](const std::optional<QString>& text) -> std::optional<QString> {
        if (!text || text->isEmpty()) return ctx.l10n().profileNameNullValidationDesc();
        return std::nullopt;
    });
    column->addWidget(name_);

    autoUpdateOn_ = profile_.autoUpdate;
    // A profile without a URL gets no URL field, switch or interval, which is why the other
    // methods test url_ or interval_ first.
    if (!profile_.url.isEmpty()) {
        url_ = new InputField(ctx, form);
        url_->setObjectName(QStringLiteral("editProfileUrl"));
        url_->setLabel(l.url());
        url_->setLines(1, 5);
        url_->setText(profile_.url);
        url_->setValidator([&ctx](const std::optional<QString>& text) -> std::optional<QString> {
            if (!text || text->isEmpty()) return ctx.l10n().profileUrlNullValidationDesc();
            if (!isUrl(*text)) return ctx.l10n().profileUrlInvalidValidationDesc();
            return std::nullopt;
        });
        column->addWidget(url_);

        autoUpdateRow_ = new ListItem(ctx, form);
        autoUpdateRow_->setObjectName(QStringLiteral("editProfileAutoUpdate"));
        autoUpdateRow_->setTitle(l.autoUpdate());
        autoUpdateRow_->setPadding(QMargins(4, 0, 0, 0));
        column->addWidget(autoUpdateRow_);

        interval_ = new InputField(ctx, form);
        interval_->setObjectName(QStringLiteral("editProfileInterval"));
        interval_->setLabel(l.autoUpdateInterval());
        // Integer division drops a part of a minute: 5,400,000,000 microseconds show as 90, and
        // 90,000,000 show as 1.
        interval_->setText(QString::number(profile_.autoUpdateDuration.count() / kMicrosPerMinute));
        interval_->setValidator(
            [&ctx](const std::optional<QString>& text) { return profileIntervalError(text, ctx.l10n()); });
        column->addWidget(interval_);

        // The switch rebuilds with each value; the interval shows only while automatic update is on.
        auto follow = std::make_shared<std::function<void()>>();
        *follow = [this, weak = std::weak_ptr<std::function<void()>>(follow)] {
            // A tap stores the new value and runs the whole closure again, which sets a new
            // delegate, shows or hides the interval and looks the switch up anew. The closure
            // refers to itself weakly, because a shared pointer to itself would keep it alive for
            // good; the connection below holds the strong one.
            autoUpdateRow_->setDelegate(SwitchDelegate{autoUpdateOn_, [this, weak](bool on) {
                                                           autoUpdateOn_ = on;
                                                           if (auto f = weak.lock()) (*f)();
                                                       }});
            interval_->setVisible(autoUpdateOn_);
            autoUpdate_ = autoUpdateRow_->findChild<Switch*>();
        };
        (*follow)();
        // The closure lives as long as the row.
        connect(autoUpdateRow_, &QObject::destroyed, this, [follow] {});
    }

    // The title and the file's size and age, and the two chips under them: beside the text they left it too
    // narrow for a long word or a translation.
    fileBox_ = new QWidget(form);
    auto* fileColumn = new QVBoxLayout(fileBox_);
    fileColumn->setContentsMargins(0, 0, 0, 0);
    fileColumn->setSpacing(8);
    fileRow_ = new ListItem(ctx, fileBox_);
    fileRow_->setObjectName(QStringLiteral("editProfileFile"));
    fileRow_->setTitle(l.profile());
    fileRow_->setPadding(QMargins(4, 0, 0, 0));
    auto* chips = new QWidget(fileBox_);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(4, 0, 0, 0);
    chipRow->setSpacing(8);
    editChip_ = new CommonChip(ctx, l.edit(), ChipType::action, chips);
    editChip_->setObjectName(QStringLiteral("editProfileEditFile"));
    editChip_->setAvatar(QString(kGlyphEditEdit));
    editChip_->setOnPressed([this] { editFile(); });
    uploadChip_ = new CommonChip(ctx, l.upload(), ChipType::action, chips);
    uploadChip_->setObjectName(QStringLiteral("editProfileUpload"));
    uploadChip_->setAvatar(QString(kGlyphEditUpload));
    uploadChip_->setOnPressed([this] { upload(); });
    chipRow->addWidget(editChip_);
    chipRow->addWidget(uploadChip_);
    chipRow->addStretch(1);
    fileColumn->addWidget(fileRow_);
    fileColumn->addWidget(chips);
    fileBox_->hide(); // until the file's size and age are known
    column->addWidget(fileBox_);
    column->addStretch(1);
    area_->setWidget(form);

    save_ = new CommonFloatingActionButton(ctx, QString(kGlyphEditSave), l.save(), this);
    save_->setObjectName(QStringLiteral("editProfileSave"));
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });

    // Started last, since its result is written to fileRow_ and fileBox_, which must exist by
    // then.
    runForView(loadFileInfo(), this, [] {});
}

EditProfileView::~EditProfileView() {
    // However the sheet closed, the current profile is applied again.
    if (port_) port_->autoApplyProfile();
}

// Asks the switch's value rather than the widget's visibility, so the answer does not depend on
// whether the sheet itself is on screen.
bool EditProfileView::showsInterval() const {
    return interval_ && autoUpdateOn_;
}

// The button is a sibling of the scroll area, not part of the form, so it is placed by hand 16 px
// from the right and bottom edges. In a view 400 wide, a button 56 wide starts at x = 400 - 56 -
// 16 = 328. raise() keeps it above the area.
void EditProfileView::resizeEvent(QResizeEvent*) {
    area_->setGeometry(rect());
    const QSize fab = save_->sizeHint();
    save_->setGeometry(width() - fab.width() - 16, height() - fab.height() - 16, fab.width(), fab.height());
    save_->raise();
}

void EditProfileView::showEvent(QShowEvent*) {
    // Leaving by the barrier, Esc, the close button or a page's back asks first while a new file waits.
    QPointer<EditProfileView> self(this);
    // The guard may be asked after the view is gone; it then lets the way out go ahead.
    const auto guard = [self] { return !self || self->requestLeave(); };
    if (OverlayLayer* layer = enclosingLayer(this)) layer->guard = guard;
    // The back guard belongs to the navigator's page, not to this view deep inside it, so the walk
    // stops at the widget whose parent is a Navigator. If there is none, it ends at the top
    // widget, which has no parent, and no back guard is set.
    QWidget* page = this;
    while (page->parentWidget() && !qobject_cast<Navigator*>(page->parentWidget()))
        page = page->parentWidget();
    if (page->parentWidget()) Navigator::setBackGuard(page, guard);
}

QCoro::Task<void> EditProfileView::loadFileInfo() {
    if (!port_) co_return;
    QPointer<EditProfileView> self(this);
    auto reading = port_->profileFileInfo(profile_);
    const FileInfo info = co_await std::move(reading);
    if (!self) co_return;
    fileInfo_ = info;
    showFileInfo();
}

// Does nothing until the file's size and age are known, so the row stays hidden until then.
void EditProfileView::showFileInfo() {
    if (!fileInfo_) return;
    const qint64 now = ctx_.clock().nowMicros();
    const AppLocalizations& l = ctx_.l10n();
    fileRow_->setSubtitle(
        fileInfo_->getDesc([now, &l](const DateTime& t) { return lastUpdateTimeDesc(t, now, l); }));
    fileBox_->show();
}

// leaving_ is set before the pop, so a guard asked during it answers true instead of putting the
// question again.
void EditProfileView::close() {
    leaving_ = true;
    safeNestedPop(this);
}

// True lets the way out go ahead. False refuses this attempt, and the question runs on its own;
// its answer closes the sheet later through close(). While busy_ is set the attempt is refused
// without a second question. Only a waiting file asks: changed fields alone are dropped.
bool EditProfileView::requestLeave() {
    if (leaving_ || !pending_) return true;
    if (!busy_) runForView(askLeave(), this, [] {});
    return false;
}

// Yes goes through the normal save, which closes the sheet itself on success and keeps it open on
// an invalid field or a failed store. No, or a dismissed question, drops the bytes and closes.
// Without services nobody can be asked, and the bytes are dropped too.
QCoro::Task<void> EditProfileView::askLeave() {
    GlobalServices* services = ctx_.services();
    if (!services) {
        pending_.reset();
        close();
        co_return;
    }
    QPointer<EditProfileView> self(this);
    busy_ = true;
    auto asking = services->showMessage(ctx_.l10n().fileIsUpdate());
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self) co_return;
    // Cleared before runSave(), which returns on an invalid field without touching busy_; if it
    // were still set, Save would stay dead.
    busy_ = false;
    if (answer == true) {
        auto saving = runSave();
        co_await std::move(saving);
        co_return;
    }
    pending_.reset();
    close();
}

void EditProfileView::save() {
    if (!busy_) runForView(runSave(), this, [] {});
}

QCoro::Task<void> EditProfileView::runSave() {
    // Every field shows its message; any invalid one stops the save.
    bool valid = name_->validate();
    // validate() stands on the left of && so that it runs even when an earlier field failed. With
    // an empty name and a bad URL, both fields show their messages.
    if (url_) valid = url_->validate() && valid;
    // An interval that is hidden is not checked, so a bad number in it cannot block the save with
    // a message out of sight.
    if (showsInterval()) valid = interval_->validate() && valid;
    if (!valid || !port_) co_return;

    QPointer<EditProfileView> self(this);
    busy_ = true;
    // The edits go into a copy. profile_ keeps the values the sheet opened with, so after a failed
    // store the next Save still compares the URL with the original.
    Profile changed = profile_;
    changed.label = name_->text();
    if (url_) {
        changed.url = url_->text();
        changed.autoUpdate = autoUpdateOn_;
        // A hidden interval that is no number keeps the stored one.
        if (const std::optional<qint64> minutes = wholeMinutes(interval_->text()))
            changed.autoUpdateDuration = Duration(*minutes * kMicrosPerMinute);
    }
    const bool urlChanged = profile_.url != changed.url;
    ProfilesPort* port = port_;
    GlobalServices* services = ctx_.services();

    // A store that fails is shown by the safe run and leaves the sheet as it was, ready for another Save.
    const auto store = [services](std::function<QCoro::Task<void>()> op) -> QCoro::Task<bool> {
        // Gives true when op finished and false when it failed. Without services an exception is
        // caught here and turned into false, with no message.
        if (services) {
            auto storing = services->safeRunVoid(std::move(op));
            co_return co_await std::move(storing);
        }
        try {
            auto storing = op();
            co_await std::move(storing);
            co_return true;
        } catch (...) {
            co_return false;
        }
    };

    // With no new file waiting, a changed URL goes to updateProfile() and is not awaited; any
    // other change is put in the store and awaited, and a failed store keeps the sheet open.
    if (!pending_) {
        if (urlChanged) {
            // The sheet closes at once; the download of the new URL follows a moment later.
            Clock* clock = &ctx_.clock();
            // The closure carries the changed profile, the port and the clock, and nothing of the
            // view, which close() below sends away. For the same reason qApp is the owner, not
            // this.
            std::function<QCoro::Task<void>()> update = [port, changed, clock]() -> QCoro::Task<void> {
                co_await sleepFor(kUrlChangeDelayMs, *clock);
                auto updating = port->updateProfile(changed);
                co_await std::move(updating);
            };
            if (services)
                runForView<bool>(services->safeRunVoid(update), qApp, [](bool) {});
            else
                runForView(update(), qApp, [] {});
        } else {
            auto putting = store([port, changed] { return port->putProfile(changed); });
            const bool stored = co_await std::move(putting);
            if (!self) co_return;
            busy_ = false;
            if (!stored) co_return;
        }
        if (!self) co_return;
        busy_ = false;
        close();
        co_return;
    }

    // From here on a new file waits, so a changed URL is stored with the record and starts no
    // download. For a profile that updates itself the user is asked first, and only yes stores it
    // with automatic update off. A dismissed question does not stop the save, and without services
    // the setting stays as it is.
    if (!changed.url.isEmpty() && changed.autoUpdate && services) {
        auto asking = services->showMessage(ctx_.l10n().profileHasUpdate());
        const std::optional<bool> answer = co_await std::move(asking);
        if (!self) co_return;
        if (answer == true) changed.autoUpdate = false;
    }
    const QByteArray bytes = *pending_;
    // Refused bytes or a record that cannot be stored change nothing; the sheet stays with the bytes.
    auto saving = store([port, changed, bytes] { return port->saveProfileWithFile(changed, bytes); });
    const bool saved = co_await std::move(saving);
    if (!self) co_return;
    busy_ = false;
    if (!saved) co_return;
    // The bytes are let go only after they were stored; before that a failure leaves them for the
    // next Save.
    pending_.reset();
    close();
}

void EditProfileView::upload() {
    runForView(runUpload(), this, [] {});
}

QCoro::Task<void> EditProfileView::runUpload() {
    if (!port_) co_return;
    QPointer<EditProfileView> self(this);
    ProfilesPort* port = port_;
    // The two levels tell two things apart: the outer one is empty when the safe run gave no
    // result, the inner one when no file was picked. In both cases the waiting bytes stay as they
    // were.
    std::optional<std::optional<PickedFile>> picked;
    std::function<QCoro::Task<std::optional<PickedFile>>()> pick = [port] { return port->pickFile(); };
    if (GlobalServices* services = ctx_.services()) {
        auto picking = services->safeRun<std::optional<PickedFile>>(pick);
        picked = co_await std::move(picking);
    } else {
        auto picking = pick();
        picked = co_await std::move(picking);
    }
    if (!self || !picked || !*picked) co_return;
    pending_ = (*picked)->bytes;
    // The row then describes the waiting bytes, not the stored file: 2048 bytes picked now show
    // that size and the present time. Nothing is stored until Save.
    if (fileInfo_) {
        fileInfo_ = FileInfo{qint64(pending_->size()), DateTime::fromMicros(ctx_.clock().nowMicros())};
        showFileInfo();
    }
}

void EditProfileView::editFile() {
    runForView(runEditFile(), this, [] {});
}

QCoro::Task<void> EditProfileView::runEditFile() {
    if (!port_) co_return;
    QPointer<EditProfileView> self(this);
    // The stored file is read once. Later openings start from cached_, which holds the last text
    // the editor gave back, so an edit that is not saved yet is not lost on reopening.
    if (!cached_) {
        auto reading = port_->readProfileText(profile_);
        const QString text = co_await std::move(reading);
        if (!self) co_return;
        cached_ = text;
    }
    if (!hooks_.editFile) co_return;
    ProfileFileEditing editing;
    editing.title = profile_.realLabel();
    editing.content = *cached_;
    // The editor may outlast this view. With the view gone, both callbacks give the answer that
    // does not hold the editor open.
    editing.save = [self](QString text) -> QCoro::Task<bool> {
        if (!self) co_return true;
        auto saving = self->editorSave(text);
        co_return co_await std::move(saving);
    };
    editing.leave = [self](QString text) -> QCoro::Task<EditorLeave> {
        if (!self) co_return EditorLeave::close;
        auto leaving = self->editorLeave(text);
        co_return co_await std::move(leaving);
    };
    auto editingTask = hooks_.editFile(ctx_, this, std::move(editing));
    const std::optional<QString> text = co_await std::move(editingTask);
    // No text means the editor was left without a result, and cached_ and pending_ stay as they
    // were.
    if (!self || !text) co_return;
    cached_ = *text;
    // The size shown is that of the UTF-8 bytes, not the number of characters: "é" counts as 2.
    pending_ = text->toUtf8();
    if (fileInfo_) {
        fileInfo_ = FileInfo{qint64(pending_->size()), DateTime::fromMicros(ctx_.clock().nowMicros())};
        showFileInfo();
    }
}

// Checks the text but stores nothing: true only tells the editor that the text is accepted. No
// complaint and an empty complaint both mean valid. A complaint is shown and waited for, and false
// comes back after its message has closed. Without a port there is no check and the text is
// accepted.
QCoro::Task<bool> EditProfileView::editorSave(QString text) {
    if (!port_) co_return true;
    QPointer<EditProfileView> self(this);
    auto checking = port_->validateConfigText(text);
    const std::optional<QString> complaint = co_await std::move(checking);
    if (!self) co_return false;
    if (!complaint || complaint->isEmpty()) co_return true;
    if (GlobalServices* services = ctx_.services()) {
        auto showing = services->showMessage(*complaint, MessageOptions{.cancelable = false});
        co_await std::move(showing);
    }
    co_return false;
}

// cached_ changes only after the editor has returned, so during editing it is still the text that
// was opened, and equal text closes without a question. Yes checks the text: an accepted one
// closes the editor with it, a refused one keeps the editor open. No, or a dismissed question,
// closes and drops the edit.
QCoro::Task<EditorLeave> EditProfileView::editorLeave(QString text) {
    if (cached_ && text == *cached_) co_return EditorLeave::close;
    GlobalServices* services = ctx_.services();
    if (!services) co_return EditorLeave::close;
    QPointer<EditProfileView> self(this);
    auto asking =
        services->showMessage(ctx_.l10n().hasCacheChange(), MessageOptions{.title = profile_.realLabel()});
    const std::optional<bool> answer = co_await std::move(asking);
    if (!self || answer != true) co_return EditorLeave::close;
    auto saving = editorSave(text);
    const bool accepted = co_await std::move(saving);
    co_return accepted ? EditorLeave::closeWithText : EditorLeave::stay;
}

QWidget* buildEditProfileSheet(ViewContext& ctx, ProfilesPort* port, ProfileEditorHooks hooks,
                               Profile profile) {
    // Destroying the view asks the port to apply the current profile, so this also happens to a
    // sheet that was built but not shown.
    auto* view = new EditProfileView(ctx, port, std::move(hooks), std::move(profile));
    auto* sheet = new AdaptiveSheetScaffold(ctx, ctx.l10n().edit(), view);
    sheet->setObjectName(QStringLiteral("editProfileSheet"));
    return sheet;
}

} // namespace qv
