#pragma once

// Colour schemes generated from one seed colour: the tonal-palette library runs in the embedded script engine
// (its modules are built into the client), and each scheme it gives is kept, so a seed, brightness and
// variant are computed once per process; with a cache file, once per library version, since a start that
// reads its schemes from the file need not start the engine. Value types only: no widgets.

#include "models/config_parts.h"
#include "models/error.h"

#include <QColor>
#include <QRgb>
#include <QString>

#include <array>
#include <stdexcept>

namespace qv {

// The roles of a colour scheme, in the library's order: X(member, library name).
#define QV_SCHEME_ROLES(X)                                                                                   \
    X(primary, "primary")                                                                                    \
    X(onPrimary, "onPrimary")                                                                                \
    X(primaryContainer, "primaryContainer")                                                                  \
    X(onPrimaryContainer, "onPrimaryContainer")                                                              \
    X(primaryFixed, "primaryFixed")                                                                          \
    X(primaryFixedDim, "primaryFixedDim")                                                                    \
    X(onPrimaryFixed, "onPrimaryFixed")                                                                      \
    X(onPrimaryFixedVariant, "onPrimaryFixedVariant")                                                        \
    X(secondary, "secondary")                                                                                \
    X(onSecondary, "onSecondary")                                                                            \
    X(secondaryContainer, "secondaryContainer")                                                              \
    X(onSecondaryContainer, "onSecondaryContainer")                                                          \
    X(secondaryFixed, "secondaryFixed")                                                                      \
    X(secondaryFixedDim, "secondaryFixedDim")                                                                \
    X(onSecondaryFixed, "onSecondaryFixed")                                                                  \
    X(onSecondaryFixedVariant, "onSecondaryFixedVariant")                                                    \
    X(tertiary, "tertiary")                                                                                  \
    X(onTertiary, "onTertiary")                                                                              \
    X(tertiaryContainer, "tertiaryContainer")                                                                \
    X(onTertiaryContainer, "onTertiaryContainer")                                                            \
    X(tertiaryFixed, "tertiaryFixed")                                                                        \
    X(tertiaryFixedDim, "tertiaryFixedDim")                                                                  \
    X(onTertiaryFixed, "onTertiaryFixed")                                                                    \
    X(onTertiaryFixedVariant, "onTertiaryFixedVariant")                                                      \
    X(error, "error")                                                                                        \
    X(onError, "onError")                                                                                    \
    X(errorContainer, "errorContainer")                                                                      \
    X(onErrorContainer, "onErrorContainer")                                                                  \
    X(surface, "surface")                                                                                    \
    X(onSurface, "onSurface")                                                                                \
    X(surfaceDim, "surfaceDim")                                                                              \
    X(surfaceBright, "surfaceBright")                                                                        \
    X(surfaceContainerLowest, "surfaceContainerLowest")                                                      \
    X(surfaceContainerLow, "surfaceContainerLow")                                                            \
    X(surfaceContainer, "surfaceContainer")                                                                  \
    X(surfaceContainerHigh, "surfaceContainerHigh")                                                          \
    X(surfaceContainerHighest, "surfaceContainerHighest")                                                    \
    X(onSurfaceVariant, "onSurfaceVariant")                                                                  \
    X(outline, "outline")                                                                                    \
    X(outlineVariant, "outlineVariant")                                                                      \
    X(shadow, "shadow")                                                                                      \
    X(scrim, "scrim")                                                                                        \
    X(inverseSurface, "inverseSurface")                                                                      \
    X(onInverseSurface, "inverseOnSurface")                                                                  \
    X(inversePrimary, "inversePrimary")                                                                      \
    X(surfaceTint, "surfaceTint")

enum class SchemeRole {
#define QV_ROLE_ENUM(member, name) member,
    QV_SCHEME_ROLES(QV_ROLE_ENUM)
#undef QV_ROLE_ENUM
};
#define QV_ROLE_COUNT(member, name) +1
constexpr int kSchemeRoleCount = 0 QV_SCHEME_ROLES(QV_ROLE_COUNT);
#undef QV_ROLE_COUNT

// A colour scheme. A role left invalid (QColor()) is unset; get() then answers its fall-back role, as a
// scheme made by hand (the start-up error page's plain light theme) leaves most roles unset. Generated
// schemes set every role.
struct SchemeRoles {
    bool dark = false;
#define QV_ROLE_MEMBER(member, name) QColor member;
    QV_SCHEME_ROLES(QV_ROLE_MEMBER)
#undef QV_ROLE_MEMBER

    bool operator==(const SchemeRoles&) const = default;

    // The role's own colour, invalid when unset.
    const QColor& raw(SchemeRole role) const;
    QColor& raw(SchemeRole role);
    // The role's colour, or its fall-back's when unset (containers fall back to their base role, the
    // surface family to surface, outline and variants to on-surface, shadow and scrim to black).
    QColor get(SchemeRole role) const;

    static QString roleName(SchemeRole role);
    // A plain scheme with only the base roles and the error containers set, for screens that must not depend
    // on the generator (the start-up error page).
    static SchemeRoles baseline(bool dark);
};

class DynamicColorError : public AppError {
public:
    explicit DynamicColorError(const std::string& message) : AppError(ErrorKind::internal, message) {}
    explicit DynamicColorError(const char* message) : AppError(ErrorKind::internal, message) {}
};

// The scheme of seed (ARGB; alpha ignored) for a brightness and variant, at standard contrast. Cached per
// (seed, dark, variant); safe to call from any thread. Throws DynamicColorError when the library fails.
SchemeRoles buildScheme(QRgb seed, bool dark, ColorSchemeVariant variant);

// Whether buildScheme would answer from the kept schemes (in memory or in the cache file), without the
// engine.
bool hasScheme(QRgb seed, bool dark, ColorSchemeVariant variant);

// How many schemes were computed (not taken from the cache) so far, for tests of the cache.
int dynamicColorComputations();

// Keeps computed schemes in the file at path across runs (the latest few; an empty path: in this process
// only). The file is read when a scheme is first asked for; one that does not parse, or was written by
// another version of the library or of this computation, counts as empty and is written anew with the next
// scheme.
void setSchemeCacheFile(const QString& path);
// Drops the schemes kept in memory (as a new run starts): later ones come from the cache file again.
void forgetColorSchemes();
// Ends the calling thread's script engine and its heap; a scheme that must be computed starts a new one.
void releaseColorEngine();

// The colour with its HSL lightness lowered by 0.05, not below 0 (alpha kept).
QColor darken(const QColor& color);

// With pureBlack false, the scheme unchanged; with true, a copy whose surface is black and whose surface
// container is the old surface container (surface when unset) darkened.
SchemeRoles toPureBlack(const SchemeRoles& scheme, bool pureBlack);

} // namespace qv
