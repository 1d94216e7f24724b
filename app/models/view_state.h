#pragma once

// The small derived records that the screens and managers rebuild from: navigation, dashboard, tray, system
// proxy, profiles and proxies views, app bar search, exit-address detection, messages, the value tuples VM to
// VM5 and the editors' carrier records. None is stored.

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

// ---- Navigation -------------------------------------------------------------------------------------------

struct NavigationItem {
    static constexpr std::string_view kTypeName = "NavigationItem";
    QString icon; // the icon's resource name
    PageLabel label = PageLabel::dashboard;
    std::optional<QString> description; // message key of the page's description
    Callback<QWidget*(QWidget* parent)> builder;
    bool keep = true;
    QList<NavigationItemMode> modes;
    bool operator==(const NavigationItem&) const = default;
    static constexpr auto fields() {
        using N = NavigationItem;
        return std::tuple{
            field("icon", &N::icon),       field("label", &N::label), field("description", &N::description),
            field("builder", &N::builder), field("keep", &N::keep),   field("modes", &N::modes)};
    }
};

struct NavigationItemsState {
    static constexpr std::string_view kTypeName = "NavigationItemsState";
    QList<NavigationItem> value;
    bool operator==(const NavigationItemsState&) const = default;
    static constexpr auto fields() { return std::tuple{field("value", &NavigationItemsState::value)}; }
};

struct NavigationState {
    static constexpr std::string_view kTypeName = "NavigationState";
    PageLabel pageLabel = PageLabel::dashboard;
    QList<NavigationItem> navigationItems;
    ViewMode viewMode = ViewMode::desktop;
    std::optional<QString> locale;
    int currentIndex = 0;
    bool operator==(const NavigationState&) const = default;
    static constexpr auto fields() {
        using N = NavigationState;
        return std::tuple{field("pageLabel", &N::pageLabel), field("navigationItems", &N::navigationItems),
                          field("viewMode", &N::viewMode), field("locale", &N::locale),
                          field("currentIndex", &N::currentIndex)};
    }
};

struct MoreToolsSelectorState {
    static constexpr std::string_view kTypeName = "MoreToolsSelectorState";
    QList<NavigationItem> navigationItems;
    bool operator==(const MoreToolsSelectorState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("navigationItems", &MoreToolsSelectorState::navigationItems)};
    }
};

// ---- Screens ----------------------------------------------------------------------------------------------

struct DashboardState {
    static constexpr std::string_view kTypeName = "DashboardState";
    QList<DashboardWidget> dashboardWidgets;
    double contentWidth = 0;
    bool operator==(const DashboardState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("dashboardWidgets", &DashboardState::dashboardWidgets),
                          field("contentWidth", &DashboardState::contentWidth)};
    }
};

struct TrayState {
    static constexpr std::string_view kTypeName = "TrayState";
    Mode mode = Mode::rule;
    qint64 port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    bool isStart = false;
    std::optional<QString> locale;
    std::optional<Brightness> brightness;
    QList<Group> groups;
    OrderedMap<QString, QString> selectedMap;
    bool showTrayTitle = false;
    bool operator==(const TrayState&) const = default;
    static constexpr auto fields() {
        using T = TrayState;
        return std::tuple{field("mode", &T::mode),
                          field("port", &T::port),
                          field("autoLaunch", &T::autoLaunch),
                          field("systemProxy", &T::systemProxy),
                          field("tunEnable", &T::tunEnable),
                          field("isStart", &T::isStart),
                          field("locale", &T::locale),
                          field("brightness", &T::brightness),
                          field("groups", &T::groups),
                          field("selectedMap", &T::selectedMap),
                          field("showTrayTitle", &T::showTrayTitle)};
    }
};

// What the system-proxy manager applies. (The bypass list's name is the system's own.)
struct ProxyState {
    static constexpr std::string_view kTypeName = "ProxyState";
    bool isStart = false;
    bool systemProxy = false;
    QList<QString> bassDomain;
    qint64 port = 0;
    bool operator==(const ProxyState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("isStart", &ProxyState::isStart),
                          field("systemProxy", &ProxyState::systemProxy),
                          field("bassDomain", &ProxyState::bassDomain), field("port", &ProxyState::port)};
    }
};

struct ProfilesState {
    static constexpr std::string_view kTypeName = "ProfilesState";
    QList<Profile> profiles;
    std::optional<ProfileId> currentProfileId;
    int columns = 0;
    bool operator==(const ProfilesState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("profiles", &ProfilesState::profiles),
                          field("currentProfileId", &ProfilesState::currentProfileId),
                          field("columns", &ProfilesState::columns)};
    }
};

struct GroupsState {
    static constexpr std::string_view kTypeName = "GroupsState";
    QList<Group> value;
    bool operator==(const GroupsState&) const = default;
    static constexpr auto fields() { return std::tuple{field("value", &GroupsState::value)}; }
};

struct ProxiesListState {
    static constexpr std::string_view kTypeName = "ProxiesListState";
    QList<Group> groups;
    OrderedSet<QString> currentUnfoldSet;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    int columns = 0;
    bool operator==(const ProxiesListState&) const = default;
    static constexpr auto fields() {
        using P = ProxiesListState;
        return std::tuple{field("groups", &P::groups), field("currentUnfoldSet", &P::currentUnfoldSet),
                          field("proxyCardType", &P::proxyCardType), field("columns", &P::columns)};
    }
};

struct ProxiesTabState {
    static constexpr std::string_view kTypeName = "ProxiesTabState";
    QList<Group> groups;
    std::optional<QString> currentGroupName;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    int columns = 0;
    bool operator==(const ProxiesTabState&) const = default;
    static constexpr auto fields() {
        using P = ProxiesTabState;
        return std::tuple{field("groups", &P::groups), field("currentGroupName", &P::currentGroupName),
                          field("proxyCardType", &P::proxyCardType), field("columns", &P::columns)};
    }
};

struct ProxiesListHeaderSelectorState {
    static constexpr std::string_view kTypeName = "ProxiesListHeaderSelectorState";
    double offset = 0;
    int currentIndex = 0;
    bool operator==(const ProxiesListHeaderSelectorState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("offset", &ProxiesListHeaderSelectorState::offset),
                          field("currentIndex", &ProxiesListHeaderSelectorState::currentIndex)};
    }
};

// The exit-address card; it starts loading, without an address.
struct NetworkDetectionState {
    static constexpr std::string_view kTypeName = "NetworkDetectionState";
    bool isLoading = true;
    std::optional<IpInfo> ipInfo;
    bool operator==(const NetworkDetectionState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("isLoading", &NetworkDetectionState::isLoading),
                          field("ipInfo", &NetworkDetectionState::ipInfo)};
    }
};

// ---- App bar ----------------------------------------------------------------------------------------------

// An absent query: the search field is closed; the empty text: open and empty.
struct AppBarSearchState {
    static constexpr std::string_view kTypeName = "AppBarSearchState";
    Callback<void(const QString& query)> onSearch;
    bool autoAddSearch = true;
    std::optional<QString> query;
    bool operator==(const AppBarSearchState&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("onSearch", &AppBarSearchState::onSearch),
                          field("autoAddSearch", &AppBarSearchState::autoAddSearch),
                          field("query", &AppBarSearchState::query)};
    }
    AppBarSearchState opened() const {
        AppBarSearchState s = *this;
        s.query = QString();
        return s;
    }
    AppBarSearchState closed() const {
        AppBarSearchState s = *this;
        s.query = std::nullopt;
        return s;
    }
};

struct AppBarState {
    static constexpr std::string_view kTypeName = "AppBarState";
    std::optional<AppBarSearchState> searchState;
    bool operator==(const AppBarState&) const = default;
    static constexpr auto fields() { return std::tuple{field("searchState", &AppBarState::searchState)}; }
};

// ---- Messages ---------------------------------------------------------------------------------------------

// A button offered beside a message.
struct MessageAction {
    static constexpr std::string_view kTypeName = "MessageAction";
    QString label;
    Callback<void()> onPressed;
    bool operator==(const MessageAction&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("label", &MessageAction::label),
                          field("onPressed", &MessageAction::onPressed)};
    }
};

struct CommonMessage {
    static constexpr std::string_view kTypeName = "CommonMessage";
    QString id;
    QString text;
    Duration duration{std::chrono::seconds(3)};
    std::optional<MessageAction> actionState;
    bool operator==(const CommonMessage&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("id", &CommonMessage::id), field("text", &CommonMessage::text),
                          field("duration", &CommonMessage::duration),
                          field("actionState", &CommonMessage::actionState)};
    }

    // A message with a fresh random id, shown for 3 seconds.
    static CommonMessage make(const QString& text, std::optional<MessageAction> action = std::nullopt);
};

struct UpdatingMessage {
    static constexpr std::string_view kTypeName = "UpdatingMessage";
    QString label;
    QString message;
    bool operator==(const UpdatingMessage&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("label", &UpdatingMessage::label),
                          field("message", &UpdatingMessage::message)};
    }
};

// ---- Value tuples -----------------------------------------------------------------------------------------

// Several values selected from one state at once; tuples of different type arguments are different types.
template <typename A> struct VM {
    static constexpr std::string_view kTypeName = "VM";
    A a{};
    bool operator==(const VM&) const = default;
    static constexpr auto fields() { return std::tuple{field("a", &VM::a)}; }
};
template <typename A, typename B> struct VM2 {
    static constexpr std::string_view kTypeName = "VM2";
    A a{};
    B b{};
    bool operator==(const VM2&) const = default;
    static constexpr auto fields() { return std::tuple{field("a", &VM2::a), field("b", &VM2::b)}; }
};
template <typename A, typename B, typename C> struct VM3 {
    static constexpr std::string_view kTypeName = "VM3";
    A a{};
    B b{};
    C c{};
    bool operator==(const VM3&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("a", &VM3::a), field("b", &VM3::b), field("c", &VM3::c)};
    }
};
template <typename A, typename B, typename C, typename D> struct VM4 {
    static constexpr std::string_view kTypeName = "VM4";
    A a{};
    B b{};
    C c{};
    D d{};
    bool operator==(const VM4&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("a", &VM4::a), field("b", &VM4::b), field("c", &VM4::c), field("d", &VM4::d)};
    }
};
template <typename A, typename B, typename C, typename D, typename E> struct VM5 {
    static constexpr std::string_view kTypeName = "VM5";
    A a{};
    B b{};
    C c{};
    D d{};
    E e{};
    bool operator==(const VM5&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("a", &VM5::a), field("b", &VM5::b), field("c", &VM5::c), field("d", &VM5::d),
                          field("e", &VM5::e)};
    }
};

// ---- Editor carriers --------------------------------------------------------------------------------------

namespace editor {
// One input of an edit dialog. (In its own namespace: the record machinery has a Field of its own.)
struct Field {
    static constexpr std::string_view kTypeName = "Field";
    QString label;
    QString value;
    // The error text for an input, or none when it is valid.
    std::optional<Callback<std::optional<QString>(const std::optional<QString>& input)>> validator;
    bool operator==(const Field&) const = default;
    static constexpr auto fields() {
        return std::tuple{qv::field("label", &Field::label), qv::field("value", &Field::value),
                          qv::field("validator", &Field::validator)};
    }
};
} // namespace editor

// A profile or geo data file as listed.
struct FileInfo {
    static constexpr std::string_view kTypeName = "FileInfo";
    qint64 size = 0;
    DateTime lastModified;
    bool operator==(const FileInfo&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("size", &FileInfo::size), field("lastModified", &FileInfo::lastModified)};
    }

    // "2KB  ·  3 days ago": the size, then the age that `lastUpdateDesc` gives for the modification time.
    QString getDesc(const std::function<QString(const DateTime&)>& lastUpdateDesc) const;
};

struct IconButtonData {
    static constexpr std::string_view kTypeName = "IconButtonData";
    QString icon; // the icon's resource name
    Callback<void()> onPressed;
    bool operator==(const IconButtonData&) const = default;
    static constexpr auto fields() {
        return std::tuple{field("icon", &IconButtonData::icon),
                          field("onPressed", &IconButtonData::onPressed)};
    }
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

// The text form of the value tuples names their type arguments: "VM2<Mode, int>(a: Mode.rule, b: 1)".
namespace qv::text {
template <typename T> QString toText(const T& v);

template <typename T> QString typeNameOf() {
    auto view = [](std::string_view s) {
        return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    };
    if constexpr (std::is_same_v<T, bool>) {
        return QStringLiteral("bool");
    } else if constexpr (std::is_integral_v<T>) {
        return QStringLiteral("int");
    } else if constexpr (std::is_floating_point_v<T>) {
        return QStringLiteral("double");
    } else if constexpr (std::is_same_v<T, QString>) {
        return QStringLiteral("String");
    } else if constexpr (NamedEnum<T>) {
        return view(EnumInfo<T>::kTypeName);
    } else if constexpr (Record<T>) {
        return view(T::kTypeName);
    } else {
        return QStringLiteral("Object");
    }
}

template <typename R, typename... Args> QString printTuple(const R& r) {
    const QStringList args{typeNameOf<Args>()...};
    QStringList parts;
    forEachField<R>([&](const auto& f) {
        parts.append(QString::fromUtf8(f.name.data(), static_cast<qsizetype>(f.name.size())) +
                     QStringLiteral(": ") + toText(r.*(f.member)));
    });
    const std::string_view name = R::kTypeName;
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + QLatin1Char('<') +
           args.join(QStringLiteral(", ")) + QStringLiteral(">(") + parts.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

template <typename A> struct Printer<VM<A>> {
    static QString print(const VM<A>& v) { return printTuple<VM<A>, A>(v); }
};
template <typename A, typename B> struct Printer<VM2<A, B>> {
    static QString print(const VM2<A, B>& v) { return printTuple<VM2<A, B>, A, B>(v); }
};
template <typename A, typename B, typename C> struct Printer<VM3<A, B, C>> {
    static QString print(const VM3<A, B, C>& v) { return printTuple<VM3<A, B, C>, A, B, C>(v); }
};
template <typename A, typename B, typename C, typename D> struct Printer<VM4<A, B, C, D>> {
    static QString print(const VM4<A, B, C, D>& v) { return printTuple<VM4<A, B, C, D>, A, B, C, D>(v); }
};
template <typename A, typename B, typename C, typename D, typename E> struct Printer<VM5<A, B, C, D, E>> {
    static QString print(const VM5<A, B, C, D, E>& v) {
        return printTuple<VM5<A, B, C, D, E>, A, B, C, D, E>(v);
    }
};
} // namespace qv::text
