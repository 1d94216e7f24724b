/*
 * Turns a seed colour, a brightness and a variant into a set of scheme roles by running a
 * JavaScript colour library in QuickJS, and keeps the results in memory and in a JSON file.
 * buildScheme asks the shared cache first, which reads its file on the first lookup; on a miss it
 * computes with the calling thread's own engine, outside the lock, then stores the result and
 * rewrites the file. One mutex guards the cache, while engines belong to one thread each. Roles
 * left unset are resolved when they are read, by a fallback chain that ends in a built-in
 * baseline.
 */
#include "color/dynamic_color.h"

#include "storage/file.h"

#include <color_utilities_version.h>
#include <nlohmann/json.hpp>
#include <quickjs.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace qv {

namespace {

using MemberPtr = QColor SchemeRoles::*;

// Indexed by a role's number, so SchemeRole has to follow the order of the QV_SCHEME_ROLES list.
// The cache file stores roles by this position too.
constexpr std::array<MemberPtr, kSchemeRoleCount> kMembers = {
#define QV_ROLE_PTR(member, name) &SchemeRoles::member,
    QV_SCHEME_ROLES(QV_ROLE_PTR)
#undef QV_ROLE_PTR
};

// These names double as the property names that the entry module reads from a scheme object. One
// that the library lacks raises no error: undefined >>> 0 is 0, a fully transparent black.
constexpr std::array<const char*, kSchemeRoleCount> kNames = {
#define QV_ROLE_NAME(member, name) name,
    QV_SCHEME_ROLES(QV_ROLE_NAME)
#undef QV_ROLE_NAME
};

// The role that stands in for an unset one; a base role stands for itself.
SchemeRole fallbackOf(SchemeRole role) {
    using R = SchemeRole;
    // Gives a single step; get() repeats it until a role stands for itself. An unset tertiaryFixed
    // goes to tertiary and from there to secondary.
    switch (role) {
    case R::primaryContainer:
    case R::primaryFixed:
    case R::primaryFixedDim:
    case R::surfaceTint:
        return R::primary;
    case R::onPrimaryContainer:
    case R::onPrimaryFixed:
    case R::onPrimaryFixedVariant:
    case R::inversePrimary:
        return R::onPrimary;
    case R::secondaryContainer:
    case R::secondaryFixed:
    case R::secondaryFixedDim:
    case R::tertiary:
        return R::secondary;
    case R::onSecondaryContainer:
    case R::onSecondaryFixed:
    case R::onSecondaryFixedVariant:
    case R::onTertiary:
        return R::onSecondary;
    case R::tertiaryContainer:
    case R::tertiaryFixed:
    case R::tertiaryFixedDim:
        return R::tertiary;
    case R::onTertiaryContainer:
    case R::onTertiaryFixed:
    case R::onTertiaryFixedVariant:
        return R::onTertiary;
    case R::errorContainer:
        return R::error;
    case R::onErrorContainer:
        return R::onError;
    case R::surfaceDim:
    case R::surfaceBright:
    case R::surfaceContainerLowest:
    case R::surfaceContainerLow:
    case R::surfaceContainer:
    case R::surfaceContainerHigh:
    case R::surfaceContainerHighest:
    case R::onInverseSurface:
        return R::surface;
    case R::onSurfaceVariant:
    case R::outline:
    case R::outlineVariant:
    case R::inverseSurface:
        return R::onSurface;
    // A new role that lands here needs a colour in baseline(), or get() returns an invalid colour
    // when the scheme leaves it unset.
    default:
        return role;
    }
}

// The scheme library's class per variant.
const char* variantClass(ColorSchemeVariant v) {
    // These strings are used three ways: as keys of the script's table, as the variant in the
    // cache file, and backwards by variantNamed. They have to stay distinct and equal to the names
    // in entryModule.
    switch (v) {
    case ColorSchemeVariant::tonalSpot:
        return "SchemeTonalSpot";
    case ColorSchemeVariant::fidelity:
        return "SchemeFidelity";
    case ColorSchemeVariant::monochrome:
        return "SchemeMonochrome";
    case ColorSchemeVariant::neutral:
        return "SchemeNeutral";
    case ColorSchemeVariant::vibrant:
        return "SchemeVibrant";
    case ColorSchemeVariant::expressive:
        return "SchemeExpressive";
    case ColorSchemeVariant::content:
        return "SchemeContent";
    case ColorSchemeVariant::rainbow:
        return "SchemeRainbow";
    case ColorSchemeVariant::fruitSalad:
        return "SchemeFruitSalad";
    }
    return "SchemeTonalSpot";
}

// The entry module: imports the nine scheme classes and leaves one function on the global object that gives
// the roles of a scheme as an array, in SchemeRoles' order.
std::string entryModule() {
    // The first column must match variantClass, since the script picks the class by that string. A
    // variant missing here makes "new" fail in the script, which scheme() reports as an exception.
    static const char* const kFiles[][2] = {
        {"SchemeTonalSpot", "scheme_tonal_spot"},  {"SchemeFidelity", "scheme_fidelity"},
        {"SchemeMonochrome", "scheme_monochrome"}, {"SchemeNeutral", "scheme_neutral"},
        {"SchemeVibrant", "scheme_vibrant"},       {"SchemeExpressive", "scheme_expressive"},
        {"SchemeContent", "scheme_content"},       {"SchemeRainbow", "scheme_rainbow"},
        {"SchemeFruitSalad", "scheme_fruit_salad"}};
    std::string src = "import { Hct } from './hct/hct';\n";
    std::string table = "const kinds = {";
    for (const auto& f : kFiles) {
        src += std::string("import { ") + f[0] + " } from './scheme/" + f[1] + "';\n";
        table += std::string(f[0]) + ", ";
    }
    table += "};\n";
    std::string roles = "const roles = [";
    for (const char* n : kNames)
        roles += std::string("'") + n + "', ";
    roles += "];\n";
    // The 0.0 is the contrast and has to agree with kSchemeContrast, which labels the stored
    // entries. The >>> 0 makes each colour an unsigned 32-bit number, as an opaque one such as
    // 0xFF6750A4 would be negative when read as signed.
    return src + table + roles +
           "globalThis.__qvScheme = (seed, dark, kind) => {\n"
           "  const s = new kinds[kind](Hct.fromInt(seed), dark, 0.0);\n"
           "  return roles.map((r) => s[r] >>> 0);\n"
           "};\n";
}

// Takes the pending exception out of the context, so it can be asked once per failure. The text is
// null when the exception itself cannot be turned into a string.
QString jsError(JSContext* ctx) {
    JSValue e = JS_GetException(ctx);
    const char* text = JS_ToCString(ctx, e);
    QString out = text ? QString::fromUtf8(text) : QStringLiteral("unknown script error");
    if (text) JS_FreeCString(ctx, text);
    JS_FreeValue(ctx, e);
    return out;
}

// Resolves "./x" and "../x" against the importing module and adds the ".js" that the library's own imports
// sometimes leave out, so that both spellings name one module.
char* normalizeModule(JSContext* ctx, const char* base, const char* name, void*) {
    QString n = QString::fromUtf8(name);
    QString path;
    if (n.startsWith(QLatin1String("./")) || n.startsWith(QLatin1String("../"))) {
        QString b = QString::fromUtf8(base);
        // The importer's own file name goes, its directory stays. From "scheme/a.js", "../hct/hct"
        // starts at [scheme], drops it and ends as "hct/hct.js"; from "entry.js", "./hct/hct"
        // gives the same name, so the module is loaded once.
        QStringList dir = b.split(QLatin1Char('/'));
        dir.removeLast();
        for (const QString& part : n.split(QLatin1Char('/'))) {
            if (part == QLatin1String(".")) continue;
            if (part == QLatin1String("..")) {
                // A ".." at the top is ignored, so a relative import cannot climb above the
                // library's root.
                if (!dir.isEmpty()) dir.removeLast();
                continue;
            }
            dir.append(part);
        }
        path = dir.join(QLatin1Char('/'));
    } else {
        path = n;
    }
    if (!path.endsWith(QLatin1String(".js"))) path += QLatin1String(".js");
    const QByteArray utf8 = path.toUtf8();
    // QuickJS frees the returned name with its own allocator, so it must come from js_strdup.
    return js_strdup(ctx, utf8.constData());
}

// Reads the module from the Qt resources. A null return has to leave an exception pending in the
// context: thrown here for a missing file, left by JS_Eval for a syntax error.
JSModuleDef* loadModule(JSContext* ctx, const char* name, void*) {
    QFile file(QStringLiteral(":/color_utilities/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) {
        JS_ThrowReferenceError(ctx, "module not found: %s", name);
        return nullptr;
    }
    const QByteArray src = file.readAll();
    // Only compiles: QuickJS links and runs the module itself once the modules it imports are
    // loaded.
    JSValue fn = JS_Eval(ctx, src.constData(), size_t(src.size()), name,
                         JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
    if (JS_IsException(fn)) return nullptr;
    auto* module = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(fn));
    // The context keeps its own hold on a compiled module, so this reference is given back while
    // the pointer stays valid.
    JS_FreeValue(ctx, fn);
    return module;
}

// One engine per thread with the library loaded; made on first use.
class ColorEngine {
public:
    // The destructor does not run when a constructor throws, so each failing path here frees what
    // has been made so far.
    ColorEngine() : rt_(JS_NewRuntime()) {
        if (!rt_) throw DynamicColorError("the colour engine could not start");
        // Limits scripts to 1 MiB of stack, so that runaway recursion ends as a script exception,
        // given a thread stack larger than that.
        JS_SetMaxStackSize(rt_, 1024 * 1024);
        ctx_ = JS_NewContext(rt_);
        if (!ctx_) {
            JS_FreeRuntime(rt_);
            throw DynamicColorError("the colour engine could not start");
        }
        // Has to come before the entry module is evaluated, because its imports are resolved
        // during that call.
        JS_SetModuleLoaderFunc(rt_, normalizeModule, loadModule, nullptr);
        const std::string src = entryModule();
        JSValue r = JS_Eval(ctx_, src.data(), src.size(), "entry.js", JS_EVAL_TYPE_MODULE);
        if (JS_IsException(r)) {
            const QString why = jsError(ctx_);
            release();
            throw DynamicColorError("the colour library did not load: " + why.toStdString());
        }
        JS_FreeValue(ctx_, r);
        JSValue global = JS_GetGlobalObject(ctx_);
        // Looked up once and kept as an owned reference, which release() gives back.
        fn_ = JS_GetPropertyStr(ctx_, global, "__qvScheme");
        JS_FreeValue(ctx_, global);
    }
    ~ColorEngine() { release(); }
    ColorEngine(const ColorEngine&) = delete;
    ColorEngine& operator=(const ColorEngine&) = delete;

    SchemeRoles scheme(QRgb seed, bool dark, ColorSchemeVariant variant) {
        JSValue args[3] = {JS_NewUint32(ctx_, seed | 0xFF000000u), JS_NewBool(ctx_, dark),
                           JS_NewString(ctx_, variantClass(variant))};
        JSValue result = JS_Call(ctx_, fn_, JS_UNDEFINED, 3, args);
        // JS_Call leaves its arguments to the caller, so they are freed before the result is
        // checked, on success and failure alike.
        for (JSValue& a : args)
            JS_FreeValue(ctx_, a);
        if (JS_IsException(result)) throw DynamicColorError("scheme failed: " + jsError(ctx_).toStdString());
        SchemeRoles out;
        out.dark = dark;
        for (int i = 0; i < kSchemeRoleCount; ++i) {
            JSValue v = JS_GetPropertyUint32(ctx_, result, uint32_t(i));
            uint32_t argb = 0;
            const bool ok = JS_ToUint32(ctx_, &argb, v) == 0;
            // Freed before the check, so that the failing path has only the result array left to
            // free.
            JS_FreeValue(ctx_, v);
            if (!ok) {
                JS_FreeValue(ctx_, result);
                throw DynamicColorError("scheme failed: a role is not a colour");
            }
            // fromRgba keeps the alpha byte, which the QColor constructor from a QRgb would drop.
            out.*kMembers[size_t(i)] = QColor::fromRgba(argb);
        }
        JS_FreeValue(ctx_, result);
        return out;
    }

private:
    // The order matters: values before their context, the context before its runtime, as QuickJS
    // expects nothing left alive when a runtime goes. The null pointers make a second call do
    // nothing.
    void release() {
        if (ctx_) {
            JS_FreeValue(ctx_, fn_);
            JS_FreeContext(ctx_);
        }
        if (rt_) JS_FreeRuntime(rt_);
        ctx_ = nullptr;
        rt_ = nullptr;
    }
    JSRuntime* rt_ = nullptr;
    JSContext* ctx_ = nullptr;
    JSValue fn_ = JS_UNDEFINED;
};

// Standard contrast: the one level the client asks for, written into the cache file's entries.
constexpr double kSchemeContrast = 0.0;
// How many schemes the cache file keeps, the latest last: the presets at both brightnesses and a few more.
constexpr int kSchemeFileLimit = 48;
// The version of what the file holds: the library's and this computation's (raise the number when the
// entry module or the roles' reading change).
const std::string& schemeFileVersion() {
    // The role count drops old files when a role is added or removed. Reordering roles keeps the
    // count, so it needs the middle number raised, since stored roles are told apart by position
    // alone.
    static const std::string v =
        std::string(QUORVEL_COLOR_UTILITIES_VERSION) + "/1/" + std::to_string(kSchemeRoleCount);
    return v;
}

using Key = quint64; // seed, brightness and variant packed

// Bits 16 to 47 hold the seed, bit 8 the brightness and the low byte the variant, whose number
// must stay below 256. Seed 0x6750A4, dark, with variant number 2 gives 0xFF6750A40102. Alpha is
// forced to opaque, so seeds that differ only in alpha share one entry.
Key schemeKey(QRgb seed, bool dark, ColorSchemeVariant variant) {
    return (Key(seed | 0xFF000000u) << 16) | (Key(dark) << 8) | Key(int(variant));
}

// All fields are read and written under the mutex. The schemes can outnumber fileOrder, because
// trimming the file does not remove them from memory.
struct Cache {
    QMutex mutex;
    QHash<Key, SchemeRoles> schemes;
    int computed = 0;
    QString file;
    bool fileRead = false;
    // What the file holds, oldest first.
    QList<Key> fileOrder;
};

Cache& cache() {
    static Cache c;
    return c;
}

// The reverse of variantClass; a name that no variant has gives nullopt, and the reader skips that
// entry.
std::optional<ColorSchemeVariant> variantNamed(const std::string& name) {
    for (auto v : enumValues<ColorSchemeVariant>())
        if (name == variantClass(v)) return v;
    return std::nullopt;
}

// Fills the cache from its file (under the cache's lock). Entries that are not whole schemes of this version
// at standard contrast are left out, so that they are computed again.
void readSchemeFile(Cache& c) {
    // Set before anything can fail, so that a missing or broken file is not opened again at each
    // lookup.
    c.fileRead = true;
    if (c.file.isEmpty()) return;
    QFile f(c.file);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = f.readAll();
    // The last argument turns off parse exceptions: broken text yields a discarded value, which
    // fails the object test below.
    const nlohmann::json doc =
        nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!doc.is_object()) return;
    const auto version = doc.find("version");
    if (version == doc.end() || !version->is_string() || version->get<std::string>() != schemeFileVersion())
        return;
    const auto entries = doc.find("schemes");
    if (entries == doc.end() || !entries->is_array()) return;
    for (const nlohmann::json& e : *entries) {
        if (!e.is_object()) continue;
        const auto seed = e.find("seed"), dark = e.find("dark"), variant = e.find("variant"),
                   contrast = e.find("contrast"), roles = e.find("roles");
        // The parser stores non-negative integers as unsigned, so a negative or fractional seed is
        // turned away here.
        if (seed == e.end() || !seed->is_number_unsigned() || dark == e.end() || !dark->is_boolean() ||
            variant == e.end() || !variant->is_string() || contrast == e.end() || !contrast->is_number() ||
            contrast->get<double>() != kSchemeContrast || roles == e.end() || !roles->is_array() ||
            roles->size() != size_t(kSchemeRoleCount))
            continue;
        const std::optional<ColorSchemeVariant> v = variantNamed(variant->get<std::string>());
        // Checked at 64 bits, before the narrowing to QRgb could wrap a larger number into a
        // valid-looking seed.
        if (!v || seed->get<quint64>() > 0xFFFFFFFFu) continue;
        SchemeRoles out;
        out.dark = dark->get<bool>();
        bool whole = true;
        for (int i = 0; i < kSchemeRoleCount && whole; ++i) {
            const nlohmann::json& r = (*roles)[size_t(i)];
            whole = r.is_number_unsigned() && r.get<quint64>() <= 0xFFFFFFFFu;
            if (whole) out.*kMembers[size_t(i)] = QColor::fromRgba(QRgb(r.get<quint64>()));
        }
        if (!whole) continue;
        const Key key = schemeKey(QRgb(seed->get<quint64>()), out.dark, *v);
        // Of two entries with the same key the first wins, and fileOrder keeps each key once.
        if (c.fileOrder.contains(key)) continue;
        c.schemes.insert(key, out);
        c.fileOrder.append(key);
    }
}

// Writes the schemes of fileOrder, the latest kept when there are too many (under the cache's lock). A file
// that cannot be written leaves this process's schemes as they are.
void writeSchemeFile(Cache& c) {
    if (c.file.isEmpty()) return;
    // With 49 keys the oldest one leaves the file, but its scheme still answers lookups in this
    // process.
    while (c.fileOrder.size() > kSchemeFileLimit)
        c.fileOrder.removeFirst();
    nlohmann::json entries = nlohmann::json::array();
    for (const Key key : c.fileOrder) {
        const auto it = c.schemes.constFind(key);
        if (it == c.schemes.constEnd()) continue;
        nlohmann::json roles = nlohmann::json::array();
        for (const MemberPtr m : kMembers)
            roles.push_back(quint32(((*it).*m).rgba()));
        // Unpacks schemeKey: 0xFF6750A40102 >> 16 is the seed 0xFF6750A4, and the low byte 2 is
        // the variant's number.
        entries.push_back({{"seed", quint32(key >> 16)},
                           {"dark", it->dark},
                           {"variant", variantClass(ColorSchemeVariant(int(key & 0xFF)))},
                           {"contrast", kSchemeContrast},
                           {"roles", std::move(roles)}});
    }
    const nlohmann::json doc = {{"version", schemeFileVersion()}, {"schemes", std::move(entries)}};
    const std::string bytes = doc.dump();
    // Replaced whole by a rename but not synced to the disk (a first start would wait for that): a file that
    // a crash loses or cuts is only computed again.
    try {
        makePrivateDirs(QFileInfo(c.file).absolutePath());
    } catch (const FileSystemError&) {
        return;
    }
    // Made beside the target so that the rename stays within one file system. The early returns
    // below leave auto-remove on, which deletes the unfinished file.
    QTemporaryFile next(c.file + QStringLiteral(".XXXXXX"));
    if (!next.open() || next.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
        !next.flush())
        return;
    next.close();
    // A rename over the old file where the system allows it (POSIX), else the old one goes first.
    if (std::rename(QFile::encodeName(next.fileName()).constData(), QFile::encodeName(c.file).constData()) !=
        0) {
        QFile::remove(c.file);
        if (!next.rename(c.file)) return;
    }
    // After QTemporaryFile's own rename the object carries the cache file's name, and auto-remove
    // would delete the file just written.
    next.setAutoRemove(false);
}

// Each thread has its own slot, empty until that thread first has to compute; the engine goes with
// the thread or through releaseColorEngine.
std::unique_ptr<ColorEngine>& threadEngine() {
    thread_local std::unique_ptr<ColorEngine> engine;
    return engine;
}

} // namespace

// Gives the stored colour as it is, which is invalid for an unset role; get() adds the fallbacks.
const QColor& SchemeRoles::raw(SchemeRole role) const {
    return this->*kMembers[size_t(role)];
}
QColor& SchemeRoles::raw(SchemeRole role) {
    return this->*kMembers[size_t(role)];
}

QColor SchemeRoles::get(SchemeRole role) const {
    SchemeRole r = role;
    // The longest chain has three roles, such as tertiaryContainer, tertiary, secondary, so four
    // rounds suffice; the limit also ends the loop should fallbackOf ever form a circle.
    for (int guard = 0; guard < 4; ++guard) {
        const QColor& c = raw(r);
        if (c.isValid()) return c;
        // The baseline sets no colour for these two, so they end in black here.
        if (r == SchemeRole::shadow || r == SchemeRole::scrim) return QColor(0, 0, 0);
        const SchemeRole next = fallbackOf(r);
        if (next == r) break;
        r = next;
    }
    // Uses the role where the chain ended, not the one asked for: an unset errorContainer over an
    // unset error gives the baseline's error colour.
    return baseline(dark).raw(r);
}

QString SchemeRoles::roleName(SchemeRole role) {
    return QString::fromLatin1(kNames[size_t(role)]);
}

// Sets the base roles and the two error containers; the others stay invalid and are resolved by
// get(). The numbers are read as 0xAARRGGBB.
SchemeRoles SchemeRoles::baseline(bool dark) {
    SchemeRoles s;
    s.dark = dark;
    if (dark) {
        s.primary = QColor::fromRgba(0xFFD0BCFF);
        s.onPrimary = QColor::fromRgba(0xFF381E72);
        s.secondary = QColor::fromRgba(0xFFCCC2DC);
        s.onSecondary = QColor::fromRgba(0xFF332D41);
        s.error = QColor::fromRgba(0xFFF2B8B5);
        s.onError = QColor::fromRgba(0xFF601410);
        s.errorContainer = QColor::fromRgba(0xFF8C1D18);
        s.onErrorContainer = QColor::fromRgba(0xFFF9DEDC);
        s.surface = QColor::fromRgba(0xFF141218);
        s.onSurface = QColor::fromRgba(0xFFE6E0E9);
    } else {
        s.primary = QColor::fromRgba(0xFF6750A4);
        s.onPrimary = QColor::fromRgba(0xFFFFFFFF);
        s.secondary = QColor::fromRgba(0xFF625B71);
        s.onSecondary = QColor::fromRgba(0xFFFFFFFF);
        s.error = QColor::fromRgba(0xFFB3261E);
        s.onError = QColor::fromRgba(0xFFFFFFFF);
        s.errorContainer = QColor::fromRgba(0xFFF9DEDC);
        s.onErrorContainer = QColor::fromRgba(0xFF410E0B);
        s.surface = QColor::fromRgba(0xFFFEF7FF);
        s.onSurface = QColor::fromRgba(0xFF1D1B20);
    }
    return s;
}

// The lock is not held while computing, so two threads that miss the same key may both compute it;
// the later result replaces the earlier and both are counted. A failure throws and caches nothing.
SchemeRoles buildScheme(QRgb seed, bool dark, ColorSchemeVariant variant) {
    const Key key = schemeKey(seed, dark, variant);
    Cache& c = cache();
    {
        QMutexLocker lock(&c.mutex);
        if (!c.fileRead) readSchemeFile(c);
        auto it = c.schemes.constFind(key);
        if (it != c.schemes.constEnd()) return *it;
    }
    std::unique_ptr<ColorEngine>& engine = threadEngine();
    // If the constructor throws, the slot stays empty and the thread's next miss tries again.
    if (!engine) engine = std::make_unique<ColorEngine>();
    SchemeRoles roles = engine->scheme(seed, dark, variant);
    QMutexLocker lock(&c.mutex);
    c.schemes.insert(key, roles);
    ++c.computed;
    // Removing the key first moves it to the latest place without listing it twice.
    c.fileOrder.removeOne(key);
    c.fileOrder.append(key);
    // Runs under the lock, so writers cannot overlap, and other threads' lookups wait for the
    // disk.
    writeSchemeFile(c);
    return roles;
}

// True means that buildScheme can answer without the script engine, as long as the cache is not
// cleared in between. The first call may read the file.
bool hasScheme(QRgb seed, bool dark, ColorSchemeVariant variant) {
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (!c.fileRead) readSchemeFile(c);
    return c.schemes.contains(schemeKey(seed, dark, variant));
}

// Counts engine runs, not cache hits; neither clearing the cache nor changing its file resets it.
int dynamicColorComputations() {
    QMutexLocker lock(&cache().mutex);
    return cache().computed;
}

// The new file is read at the next lookup, not here. Schemes already in memory keep answering, but
// they are not listed for the new file; an empty path turns reading and writing off.
void setSchemeCacheFile(const QString& path) {
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (path == c.file) return;
    c.file = path;
    c.fileRead = false;
    c.fileOrder.clear();
}

// Clears memory only: the file stays on disk and the next lookup reads it again.
void forgetColorSchemes() {
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    c.schemes.clear();
    c.fileOrder.clear();
    c.fileRead = false;
}

// Affects the calling thread's engine alone; cached schemes stay, and the next miss on this thread
// builds a new engine.
void releaseColorEngine() {
    threadEngine().reset();
}

QColor darken(const QColor& color) {
    float h = 0, s = 0, l = 0, a = 0;
    color.getHslF(&h, &s, &l, &a);
    // Takes 0.05 off the HSL lightness, so 0.12 becomes 0.07 and 0.03 stops at 0, since fromHslF
    // rejects negative lightness.
    l = std::max(0.0f, l - 0.05f);
    return QColor::fromHslF(h, s, l, a);
}

SchemeRoles toPureBlack(const SchemeRoles& scheme, bool pureBlack) {
    if (!pureBlack) return scheme;
    SchemeRoles out = scheme;
    // Read through get() on the untouched input, so an unset surfaceContainer is derived from the
    // scheme's real surface and not from the black set below.
    out.surfaceContainer = darken(scheme.get(SchemeRole::surfaceContainer));
    out.surface = QColor(0, 0, 0);
    return out;
}

} // namespace qv
