/*
 * Holds the parts of the settings kit that need no template: resolving texts, checking input, and
 * building the page column and its link rows. Rows are made first, hidden under the page, and
 * addSection() then places and shows them. Texts are resolved when used rather than when stored,
 * so a change of locale reaches titles, subtitles and validation messages.
 */
#include "widgets/settings_rows.h"
#include "widgets/scroll_bar.h"

#include "models/utils.h"
#include "widgets/card_icon.h"
#include "widgets/icons.h"
#include "widgets/input_page.h"
#include "widgets/list_section.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {
// The lowest and highest port a listener may take.
constexpr qlonglong kSettingsPortLow = 1024;
constexpr qlonglong kSettingsPortHigh = 49151;
} // namespace

QString SettingsText::operator()(const AppLocalizations& l10n) const {
    // get_if returns a pointer to the stored member pointer, hence the double star: one reaches
    // the member pointer, the other belongs to the call on l10n.
    if (const auto* key = std::get_if<Key>(&text_)) return (l10n.**key)();
    if (const auto* compose = std::get_if<Compose>(&text_)) return (*compose)(l10n);
    return std::get<QString>(text_);
}

InputValidator settingsTextValidator(const ViewContext& ctx, SettingsText label, TextRule rule) {
    if (rule == TextRule::any) return {};
    // The label is copied but ctx is held by reference, so it must outlive the validator. Messages
    // use the locale in force when the check runs.
    return [&ctx, label, rule](const std::optional<QString>& text) -> std::optional<QString> {
        const AppLocalizations& l10n = ctx.l10n();
        // The text is not trimmed, so one made of blanks counts as not empty.
        if (!text || text->isEmpty()) return l10n.emptyTip(label(l10n));
        if (rule == TextRule::url && !isUrl(*text)) return l10n.urlTip(label(l10n));
        return std::nullopt;
    };
}

InputValidator settingsNumberValidator(const ViewContext& ctx, SettingsText label, NumberRule rule) {
    return [&ctx, label, rule](const std::optional<QString>& text) -> std::optional<QString> {
        const AppLocalizations& l10n = ctx.l10n();
        if (!text || text->isEmpty()) return l10n.emptyTip(label(l10n));
        bool ok = false;
        // Blanks around the number are accepted, as in " 8080 ". Letters, blanks alone or a value
        // beyond 64 bits clear ok and give the number message.
        const qlonglong n = text->trimmed().toLongLong(&ok);
        if (!ok) return l10n.numberTip(label(l10n));
        // Must come before the range check: 0 passes here for portOrOff, while under port it falls
        // below 1024 and gets the port message.
        if (rule == NumberRule::any || (rule == NumberRule::portOrOff && n == 0)) return std::nullopt;
        if (n < kSettingsPortLow || n > kSettingsPortHigh) return l10n.portTip(label(l10n));
        return std::nullopt;
    };
}

SettingsPageBase::SettingsPageBase(ViewContext& ctx, QWidget* parent, Layout layout)
    : QWidget(parent), ctx_(ctx), layout_(layout) {
    // The other layouts leave list_ and column_ null, so addSection() may be called only on a page
    // with Layout::list.
    if (layout != Layout::list) return;
    setObjectName(QStringLiteral("settingsPage"));
    list_ = generateListView({});
    CommonScrollBar::attach(list_, ctx.theme());
    column_ = static_cast<QVBoxLayout*>(list_->widget()->layout());
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(list_);
}

ListItem* SettingsPageBase::makeRow(const QString& objectName) {
    // The row gets no parent because settingsRowAlone() later makes this binder the row's child.
    if (layout_ == Layout::alone) {
        // Shown by whoever takes it, as any new widget.
        auto* row = new ListItem(ctx_);
        row->setObjectName(objectName);
        return row;
    }
    // Owned by the page until a section takes it.
    auto* row = new ListItem(ctx_, this);
    row->setObjectName(objectName);
    // Without this a row not yet in a section would appear with the page, outside the column.
    row->hide();
    return row;
}

void SettingsPageBase::onShow(ListItem* row, std::function<void()> show) {
    onRetranslate(ctx_, row, std::move(show));
}

void SettingsPageBase::addSection(std::optional<SettingsText> title, const QList<QWidget*>& rows) {
    const std::optional<QString> text = title ? std::optional<QString>((*title)(ctx_.l10n())) : std::nullopt;
    const QList<QWidget*> widgets = generateSection(ctx_, rows, sections_ == 0, true, text);
    ++sections_;
    // Before the stretch that ends the column.
    int at = column_->count() - 1;
    // Inserting at a rising index keeps the order: with only the stretch in the column the first
    // widget goes to 0, the next to 1, and the stretch stays last.
    for (QWidget* w : widgets) {
        column_->insertWidget(at++, w);
        w->show();
        if (auto* header = qobject_cast<ListHeader*>(w); header && title)
            onRetranslate(ctx_, header, [this, header, t = *title] { header->setTitle(t(ctx_.l10n())); });
    }
}

ListItem* SettingsPageBase::linkRow(SettingsText title, QUrl url, std::optional<SettingsText> subtitle) {
    ListItem* row = makeRow(QStringLiteral("settingsLinkRow"));
    row->setTrailing(new CardIcon(ctx_, icons::glyph(icons::openInNew)));
    row->setOnTap([this, url] { ctx_.elements().openUrl(url); });
    onShow(row, [this, row, title, subtitle] {
        row->setTitle(title(ctx_.l10n()));
        // A missing subtitle is set as an empty string.
        row->setSubtitle(subtitle ? (*subtitle)(ctx_.l10n()) : QString());
    });
    return row;
}

QWidget* makeSettingsListPage(ViewContext& ctx, const QString& title, const QStringList& items) {
    // No parent is passed, so placing and owning the page is left to the caller.
    return new ListInputPage(ctx, title, items);
}

} // namespace qv
