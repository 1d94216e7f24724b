#pragma once

// What a process has mapped and which processes lie below it, read from /proc: the checks that the client's
// own process keeps no web engine and no OpenGL driver while a web page is open, and none of the engine's
// processes once it is closed.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <unistd.h>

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

// Web renderers below this process (through a page program): the engine starts them from its zygote, so they
// are engine helper processes whose parent is an engine helper. A killed page program's renderers count
// until the program has ended (they are handed to another parent then).
inline int webRenderers() {
    QHash<QString, QString> parentOf;
    QSet<QString> helpers;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[0] == "Z") continue;
        parentOf.insert(pid, QString::fromLatin1(fields[1]));
        QFile cmd(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains("QtWebEngineProcess"))
            helpers.insert(pid);
    }
    const QString me = QString::number(::getpid());
    int n = 0;
    for (const QString& pid : helpers) {
        const QString parent = parentOf.value(pid);
        if (!helpers.contains(parent)) continue;
        QString p = parent;
        for (int depth = 0; depth < 8 && !p.isEmpty() && p != me && p != QLatin1String("0"); ++depth)
            p = parentOf.value(p);
        n += p == me;
    }
    return n;
}

} // namespace qvtest
