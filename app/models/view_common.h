#pragma once

// Small pieces the screen records share: the theme brightness, a size, and operations held by records.

#include "models/core_payloads.h"
#include "models/ip_info.h"

#include <functional>
#include <memory>

class QWidget;

namespace qv {

// The brightness of the system theme.
enum class Brightness { light, dark };
QV_ENUM_INFO(Brightness, "Brightness", {"light", "light"}, {"dark", "dark"});

// A size in logical pixels.
struct Size {
    static constexpr std::string_view kTypeName = "Size";
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("width", &Size::width), field("height", &Size::height)};
    }
};

// An operation held by a record. It equals only itself (and its copies): two callbacks made from the same
// function separately are different operations.
template <typename Signature> class Callback {
public:
    Callback() = default;
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Callback> &&
             std::is_constructible_v<std::function<Signature>, F>) Callback(F&& fn)
        : fn_(std::make_shared<const std::function<Signature>>(std::forward<F>(fn))) {}

    explicit operator bool() const { return fn_ && *fn_; }
    template <typename... Args> decltype(auto) operator()(Args&&... args) const {
        return (*fn_)(std::forward<Args>(args)...);
    }
    bool operator==(const Callback& o) const { return fn_ == o.fn_; }
    size_t identity() const { return reinterpret_cast<size_t>(fn_.get()); }

private:
    std::shared_ptr<const std::function<Signature>> fn_;
};

} // namespace qv

// Callbacks print as their kind and hash by identity, consistent with their equality.
template <typename Signature> struct std::hash<qv::Callback<Signature>> {
    size_t operator()(const qv::Callback<Signature>& c) const noexcept { return c.identity(); }
};

namespace qv::text {
template <typename T> struct Printer;
template <typename Signature> struct Printer<Callback<Signature>> {
    static QString print(const Callback<Signature>& c) {
        return c ? QStringLiteral("Closure") : QStringLiteral("null");
    }
};
} // namespace qv::text
