#pragma once

// The settings-row kit: a page bound to one part of the settings (the notifier that holds it) and rows bound
// to one field of that part each. A row shows its field, follows only that field's changes, and writes a copy
// of the part that differs in the field alone; the notifier stores and signals nothing when it is unchanged.
// The rows are ListItems with their delegates; text and number rows check their input with the validation
// texts (emptyTip, numberTip, portTip, urlTip) named after the row.

#include "base/state.h"
#include "l10n/app_localizations.h"
#include "widgets/list_delegates.h"
#include "widgets/list_item.h"
#include "widgets/view_context.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QScrollArea;
class QVBoxLayout;

namespace qv {

// A text of the kit: a catalogue entry or a text made of entries (both read again after a change of
// locale), or a fixed text.
class SettingsText {
public:
    using Key = QString (AppLocalizations::*)() const;
    using Compose = std::function<QString(const AppLocalizations&)>;
    SettingsText(Key key) : text_(key) {}
    SettingsText(QString fixed) : text_(std::move(fixed)) {}
    explicit SettingsText(Compose compose) : text_(std::move(compose)) {}
    QString operator()(const AppLocalizations& l10n) const;

private:
    std::variant<Key, QString, Compose> text_;
};

// How a text row checks its input: any text, not empty, or a URL (http, https or ftp with a host).
enum class TextRule { any, notEmpty, url };
// How a number row checks its input (always not empty and a whole number first): any number, a port of 1024
// to 49151, or such a port or 0 (a listener that is off).
enum class NumberRule { any, port, portOrOff };

// The checks of a text or number field; the messages name label.
InputValidator settingsTextValidator(const ViewContext& ctx, SettingsText label, TextRule rule);
InputValidator settingsNumberValidator(const ViewContext& ctx, SettingsText label, NumberRule rule);

// What a text or number row asks in its input dialog besides the title.
struct SettingsInput {
    std::optional<SettingsText> label; // the name in the validation texts; the row's title when none
    std::optional<SettingsText> suffix;
    std::optional<QString> resetValue;
};

// One field of a part: read it, and set it in a copy. A named field names its row (the object name that tests
// and the screen renderer look the row up by); a row of an unnamed one is "settingsRow".
template <typename Part, typename T> struct SettingsField {
    std::function<T(const Part&)> get;
    std::function<void(Part&, const T&)> set;
    QString name;
};
template <typename Part, typename T>
SettingsField<Part, T> settingsField(T Part::*member, QString name = QString()) {
    return {[member](const Part& p) { return p.*member; }, [member](Part& p, const T& v) { p.*member = v; },
            std::move(name)};
}
template <typename Part, typename Inner, typename T>
SettingsField<Part, T> settingsField(Inner Part::*outer, T Inner::*member) {
    return {[outer, member](const Part& p) { return (p.*outer).*member; },
            [outer, member](Part& p, const T& v) { (p.*outer).*member = v; }};
}
// A field of the part held in outer, under its own name.
template <typename Part, typename Inner, typename T>
SettingsField<Part, T> settingsField(Inner Part::*outer, SettingsField<Inner, T> inner) {
    return {[outer, get = inner.get](const Part& p) { return get(p.*outer); },
            [outer, set = inner.set](Part& p, const T& v) { set(p.*outer, v); }, inner.name};
}

// The field member of Part, named as the member is spelt.
#define QV_SETTINGS_FIELD(Part, member) ::qv::settingsField(&Part::member, QStringLiteral(#member))

// The page without its part: a scrolling column of sections, the rows' texts after a change of locale, and
// the rows that bind no field (links).
class SettingsPageBase : public QWidget {
    Q_OBJECT
public:
    // A section: its header (none: no header) and the rows, zero-height dividers between them.
    void addSection(std::optional<SettingsText> title, const QList<QWidget*>& rows);
    // A row that opens url in the default browser, with an external-link mark at its end.
    ListItem* linkRow(SettingsText title, QUrl url, std::optional<SettingsText> subtitle = std::nullopt);
    QScrollArea* listView() const { return list_; }

    // Without a list: a binder whose rows go into another page's sections (settingsRowsOf), or the binder of
    // one row that stands alone, made without a parent (settingsRowAlone).
    enum class Layout { list, rowsOnly, alone };

protected:
    SettingsPageBase(ViewContext& ctx, QWidget* parent, Layout layout = Layout::list);
    ListItem* makeRow(const QString& objectName);
    // Runs show now and after each change of locale; the texts of a row are set there.
    void onShow(ListItem* row, std::function<void()> show);

    ViewContext& ctx_;

private:
    Layout layout_;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    int sections_ = 0;
};

template <typename N> class SettingsPage : public SettingsPageBase {
public:
    using Part = typename N::State;
    template <typename T> using Field = SettingsField<Part, T>;

    SettingsPage(ViewContext& ctx, const NotifierProvider<N>& part, QWidget* parent = nullptr,
                 Layout layout = Layout::list)
        : SettingsPageBase(ctx, parent, layout), part_(part) {}

    // A switch; a toggle or a tap on the row writes the negated value, or hands it to change when given
    // (which writes it or refuses it), after which the row shows the stored value again.
    ListItem* switchRow(SettingsText title, Field<bool> field,
                        std::optional<SettingsText> subtitle = std::nullopt,
                        std::function<void(bool)> change = {}) {
        return bind<bool>(title, field, [this, field, subtitle, change](ListItem* row, const bool& value) {
            row->setSubtitle(subtitle ? (*subtitle)(ctx_.l10n()) : QString());
            if (change)
                showSwitch(row, value, field, change);
            else
                row->setDelegate(SwitchDelegate{value, [this, field](bool next) { write(field, next); }});
        });
    }

    // One of options in a dialog of radio rows titled as the row; the subtitle shows the current option.
    template <typename T>
    ListItem* choiceRow(SettingsText title, Field<T> field, QList<T> options,
                        std::function<QString(const T&)> text) {
        return bind<T>(title, field, [this, title, field, options, text](ListItem* row, const T& value) {
            row->setSubtitle(text(value));
            row->setDelegate(optionsDelegate<T>(options, title(ctx_.l10n()), value, text,
                                                [this, field](std::optional<T> next) {
                                                    if (next) write(field, *next);
                                                }));
        });
    }

    // A text in the input dialog; the subtitle shows it. The text is stored as entered.
    ListItem* textRow(SettingsText title, Field<QString> field, TextRule rule = TextRule::notEmpty,
                      SettingsInput input = {}) {
        return bind<QString>(
            title, field, [this, title, field, rule, input](ListItem* row, const QString& value) {
                row->setSubtitle(value);
                row->setDelegate(inputDelegate(
                    title, value, settingsTextValidator(ctx_, input.label.value_or(title), rule), input,
                    [this, field](const QString& text) { write(field, text); }));
            });
    }

    // A whole number in the input dialog; the subtitle shows it (with the suffix after a blank).
    template <typename T>
    ListItem* numberRow(SettingsText title, Field<T> field, NumberRule rule = NumberRule::any,
                        SettingsInput input = {}) {
        static_assert(std::is_integral_v<T>);
        return bind<T>(title, field, [this, title, field, rule, input](ListItem* row, const T& value) {
            const QString number = QString::number(value);
            row->setSubtitle(input.suffix ? number + u' ' + (*input.suffix)(ctx_.l10n()) : number);
            row->setDelegate(inputDelegate(title, number,
                                           settingsNumberValidator(ctx_, input.label.value_or(title), rule),
                                           input, [this, field](const QString& text) {
                                               bool ok = false;
                                               const qlonglong n = text.trimmed().toLongLong(&ok);
                                               if (ok) write(field, T(n));
                                           }));
        });
    }

    // Opens a page made from the current value; the value the page closes with is stored (an equal one is
    // not).
    template <typename T>
    ListItem* openRow(SettingsText title, Field<T> field, std::function<QWidget*(const T&)> page,
                      std::function<QString(const T&)> subtitle = {}) {
        return bind<T>(title, field, [this, field, page, subtitle](ListItem* row, const T& value) {
            if (subtitle) row->setSubtitle(subtitle(value));
            OpenDelegate d;
            d.view = [page, value] { return page(value); };
            d.onChanged = [this, field](std::optional<QVariant> result) {
                if (result && result->canConvert<T>()) write(field, result->value<T>());
            };
            row->setDelegate(std::move(d));
        });
    }

    // A list of texts edited on the list page titled as the row.
    ListItem* listRow(SettingsText title, Field<QStringList> field,
                      std::optional<SettingsText> subtitle = std::nullopt) {
        std::function<QString(const QStringList&)> below;
        if (subtitle) below = [this, text = *subtitle](const QStringList&) { return text(ctx_.l10n()); };
        return openRow<QStringList>(
            title, field,
            [this, title](const QStringList& items) -> QWidget* {
                return listPage(title(ctx_.l10n()), items);
            },
            below);
    }

    const NotifierProvider<N>& part() const { return part_; }

    // A row of the page's own kind: show sets its subtitle and delegate now, after a change of locale and
    // whenever the field (only it) changes; the title is set before.
    template <typename T>
    ListItem* fieldRow(SettingsText title, Field<T> field, std::function<void(ListItem*, const T&)> show) {
        return bind<T>(title, std::move(field), std::move(show));
    }
    // Writes value into a copy of the part (the notifier stores nothing when it is unchanged).
    template <typename T> void writeField(const Field<T>& field, T value) { write(field, std::move(value)); }

private:
    // A row that shows its field now, after a change of locale and whenever the field (only it) changes.
    template <typename T>
    ListItem* bind(const SettingsText& title, Field<T> field, std::function<void(ListItem*, const T&)> show) {
        ListItem* row = makeRow(field.name.isEmpty() ? QStringLiteral("settingsRow") : field.name);
        auto last = std::make_shared<T>(field.get(ctx_.state().read(part_)));
        auto refresh = [this, row, title, show, last] {
            row->setTitle(title(ctx_.l10n()));
            show(row, *last);
        };
        onShow(row, refresh);
        auto* hold = new SubscriptionHolder(row);
        hold->subscription = ctx_.state().listen(part_, [field, last, refresh](const Part& next) {
            T value = field.get(next);
            if (*last == value) return;
            *last = std::move(value);
            refresh();
        });
        return row;
    }

    void showSwitch(ListItem* row, bool value, const Field<bool>& field,
                    const std::function<void(bool)>& change) {
        row->setDelegate(SwitchDelegate{
            value, [this, row, field, change](bool next) {
                // A taken change replaces this delegate, and this function with it: what is needed after it
                // is copied first.
                SettingsPage* const page = this;
                ListItem* const shown = row;
                const Field<bool> stored = field;
                const std::function<void(bool)> run = change;
                run(next);
                page->showSwitch(shown, stored.get(page->ctx_.state().read(page->part_)), stored, run);
            }});
    }

    template <typename T> void write(const Field<T>& field, T value) {
        ctx_.state().notifier(part_).update([&field, &value](const Part& old) {
            Part next = old;
            field.set(next, value);
            return next;
        });
    }

    InputDelegate inputDelegate(const SettingsText& title, const QString& value, InputValidator validator,
                                const SettingsInput& input, std::function<void(const QString&)> store) {
        InputDelegate d;
        d.title = title(ctx_.l10n());
        d.value = value;
        if (input.suffix) d.suffixText = (*input.suffix)(ctx_.l10n());
        d.resetValue = input.resetValue;
        d.validator = std::move(validator);
        d.onChanged = [store](std::optional<QString> text) {
            if (text) store(*text);
        };
        return d;
    }

    QWidget* listPage(const QString& title, const QStringList& items);

    const NotifierProvider<N>& part_;
};

// The list page of a list row (out of line: the template needs only its widget).
QWidget* makeSettingsListPage(ViewContext& ctx, const QString& title, const QStringList& items);

template <typename N> QWidget* SettingsPage<N>::listPage(const QString& title, const QStringList& items) {
    return makeSettingsListPage(ctx_, title, items);
}

// The rows of another part on page: a binder without a list of its own, owned (hidden) by page, whose rows
// go into page's sections.
template <typename M>
SettingsPage<M>& settingsRowsOf(SettingsPageBase& page, ViewContext& ctx, const NotifierProvider<M>& part) {
    auto* binder = new SettingsPage<M>(ctx, part, &page, SettingsPage<M>::Layout::rowsOnly);
    binder->hide();
    return *binder;
}

// A row of part that stands alone, outside any settings page (a sheet's): make builds it on a binder of its
// own, which the row then owns (hidden).
template <typename M, typename Make>
ListItem* settingsRowAlone(ViewContext& ctx, const NotifierProvider<M>& part, Make make) {
    auto* binder = new SettingsPage<M>(ctx, part, nullptr, SettingsPage<M>::Layout::alone);
    ListItem* row = make(*binder);
    binder->setParent(row);
    binder->hide();
    return row;
}

} // namespace qv
