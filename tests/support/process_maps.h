#pragma once

// What a process has mapped, read from /proc: the check that the client's own process keeps no web engine
// and no OpenGL driver while a web page is open.

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace qvtest {

// The web engine's and the OpenGL drivers' libraries that a process ("self" or a pid) has mapped (the GL
// dispatch stubs that Qt Gui links are not drivers and stay out).
inline QStringList heavyLibraries(const QString& pid) {
    static const QRegularExpression heavy(
        QStringLiteral(R"(libQt6WebEngine|libQt6Quick|libQt6Qml|libLLVM|_dri\.so|libgallium|libGLX_mesa|)"
                       R"(libEGL_mesa|libglapi|libvulkan)"));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("<no map of %1>").arg(pid)};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
        if (line.contains('/') && heavy.match(path).hasMatch() && !found.contains(path)) found << path;
    }
    return found;
}

} // namespace qvtest
