#pragma once

// What a tap on a settings row does: open a one-field input dialog, a choice of options or a page, toggle a
// switch, or pick a radio choice.

#include "widgets/input_dialog.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

namespace qv {

class ScreenRegistry;

// A plain row: a tap runs the row's onTap.
struct Delegate {};

struct InputDelegate {
    QString title;
    QString value;
    std::optional<QString> suffixText;
    // The entered text, or none when the dialog was dismissed (callers treat none as no change).
    std::function<void(std::optional<QString>)> onChanged;
    InputValidator validator;
    std::optional<QString> resetValue;
};

// Options of any type, carried as QVariant (see optionsDelegate below for a typed form).
struct OptionsDelegate {
    QList<QVariant> options;
    QString title;
    QVariant value;
    std::function<QString(const QVariant&)> textBuilder;
    std::function<void(std::optional<QVariant>)> onChanged;
};

struct OpenDelegate {
    // Makes the page to open.
    std::function<QWidget*()> view;
    // Or, in view's place, a registered screen: a tap opens route by screens' open() (its page even for a
    // main page when asPage), whose page comes as view's would.
    const ScreenRegistry* screens = nullptr;
    QString route;
    bool asPage = false;
    std::optional<qreal> maxWidth;
    bool blur = true;
    // The page's result, when set.
    std::function<void(std::optional<QVariant>)> onChanged;
};

struct SwitchDelegate {
    bool value = false;
    std::function<void(bool)> onChanged;
};

struct RadioDelegate {
    QVariant value;
    std::function<void()> onTap;
};

using ListDelegate =
    std::variant<Delegate, InputDelegate, OptionsDelegate, OpenDelegate, SwitchDelegate, RadioDelegate>;

template <typename T>
OptionsDelegate optionsDelegate(QList<T> options, QString title, T value,
                                std::function<QString(const T&)> text,
                                std::function<void(std::optional<T>)> onChanged) {
    OptionsDelegate d;
    for (const T& o : options)
        d.options << QVariant::fromValue(o);
    d.title = std::move(title);
    d.value = QVariant::fromValue(value);
    d.textBuilder = [text](const QVariant& v) { return text(v.value<T>()); };
    d.onChanged = [onChanged](std::optional<QVariant> v) {
        if (!onChanged) return;
        if (v && v->canConvert<T>())
            onChanged(v->value<T>());
        else
            onChanged(std::nullopt);
    };
    return d;
}

} // namespace qv
