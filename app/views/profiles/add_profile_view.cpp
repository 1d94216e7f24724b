/*
 * Shows the three ways to add a profile and hands each to the profiles port. The QR code and file
 * rows call the port directly; the URL row first runs askUrl(), which waits for a checked URL from
 * a dialog and then passes it on. buildAddProfileSheet() puts the view in a scroll area under the
 * sheet's title.
 */
#include "views/profiles/add_profile_view.h"

#include "l10n/app_localizations.h"
#include "models/utils.h"
#include "providers/ports/profiles_port.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"
#include "widgets/sheet.h"
#include "widgets/theme.h"
#include "widgets/view_context.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr QChar kGlyphAddQrCode(0xef6b);
constexpr QChar kGlyphAddFile(0xe24d);
constexpr QChar kGlyphAddUrl(0xe157);

// A glyph of the icon font in the row's leading place.
class AddProfileIcon : public QWidget {
public:
    AddProfileIcon(ViewContext& ctx, QChar glyph) : ctx_(ctx), glyph_(glyph) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(Theme::iconFont(24));
        p.setPen(ctx_.theme().color(SchemeRole::onSurfaceVariant));
        p.drawText(rect(), Qt::AlignCenter, QString(glyph_));
    }

private:
    ViewContext& ctx_;
    QChar glyph_;
};

} // namespace

// Absent and empty text are caught first, so isUrl() sees only real input and an empty field gets
// the "empty" message, not the "URL" one.
std::optional<QString> addProfileUrlError(const std::optional<QString>& text, const AppLocalizations& l10n) {
    if (!text || text->isEmpty()) return l10n.emptyTip(QString()).trimmed();
    if (!isUrl(*text)) return l10n.urlTip(QString()).trimmed();
    return std::nullopt;
}

AddProfileView::AddProfileView(ViewContext& ctx, ProfilesPort* port, QWidget* parent)
    : QWidget(parent), ctx_(ctx), port_(port) {
    setObjectName(QStringLiteral("addProfileView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(0);
    // Makes one row without its texts; those are set only in the onRetranslate callback below,
    // which needs all three row pointers filled.
    const auto row = [&](QChar glyph, const QString& name, std::function<void()> onTap) {
        auto* item = new ListItem(ctx, this);
        item->setObjectName(name);
        item->setLeading(new AddProfileIcon(ctx, glyph));
        item->setOnTap(std::move(onTap));
        column->addWidget(item);
        return item;
    };
    // The tap handlers hold a QPointer, so a tap that outlasts the view does nothing. A null port
    // leaves the QR code and file rows without effect.
    QPointer<AddProfileView> self(this);
    qrCode_ = row(kGlyphAddQrCode, QStringLiteral("addProfileQrCode"), [self] {
        if (self && self->port_) runForView(self->port_->addProfileFromQrCode(), self, [] {});
    });
    file_ = row(kGlyphAddFile, QStringLiteral("addProfileFile"), [self] {
        if (self && self->port_) runForView(self->port_->addProfileFromFile(), self, [] {});
    });
    url_ = row(kGlyphAddUrl, QStringLiteral("addProfileUrl"), [self] {
        if (self) self->addFromUrl();
    });
    column->addStretch(1);
    onRetranslate(ctx, this, [this] {
        const AppLocalizations& l = ctx_.l10n();
        qrCode_->setTitle(l.qrcode());
        qrCode_->setSubtitle(l.qrcodeDesc());
        file_->setTitle(l.file());
        file_->setSubtitle(l.fileDesc());
        url_->setTitle(l.url());
        url_->setSubtitle(l.urlDesc());
    });
}

// The context and the port are copied to locals before the first wait, because members cannot be
// read once the view is destroyed.
QCoro::Task<void> AddProfileView::askUrl() {
    QPointer<AddProfileView> self(this);
    ViewContext& ctx = ctx_;
    ProfilesPort* port = port_;
    const AppLocalizations& l = ctx.l10n();
    InputDialogProps props;
    props.title = l.importFromURL();
    props.labelText = l.url();
    props.autovalidateMode = AutovalidateMode::onUnfocus;
    // The validator outlives this call's first step, so it captures the context and asks for the
    // texts at each check.
    props.validator = [&ctx](const std::optional<QString>& text) {
        return addProfileUrlError(text, ctx.l10n());
    };
    auto asking = InputDialog::open(ctx, std::move(props));
    const std::optional<QString> url = co_await std::move(asking);
    // No URL means the dialog was left without one. The port is tested only here, so without it
    // the dialog still opens but its URL goes nowhere.
    if (!url || !port) co_return;
    // The action closes the sheet, shows the page and downloads; the sheet may be gone by then.
    auto adding = port->addProfileFromUrl(*url);
    co_await std::move(adding);
}

void AddProfileView::addFromUrl() {
    runForView(askUrl(), this, [] {});
}

QWidget* buildAddProfileSheet(ViewContext& ctx, ProfilesPort* port) {
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(new AddProfileView(ctx, port));
    // Neither the viewport nor the view fills its background, so the sheet's own surface shows
    // through.
    area->viewport()->setAutoFillBackground(false);
    area->widget()->setAutoFillBackground(false);
    auto* sheet = new AdaptiveSheetScaffold(ctx, ctx.l10n().addProfile(), area);
    sheet->setObjectName(QStringLiteral("addProfileSheet"));
    return sheet;
}

} // namespace qv
