/*
 * Writes, copies and deletes files, turning each failure it detects into a FileSystemError that
 * carries the path. The writers and the copy share one route: the parent directory is made, a
 * QSaveFile collects the data, and only its commit replaces the target. An exception on the way
 * leaves the old target as it was.
 */
#include "common/file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qv {

FileSystemError::FileSystemError(const QString& path, const QString& reason)
    : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString()), path_(path) {}

namespace {

void ensureParent(const QString& path) {
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent)) throw FileSystemError(parent, QStringLiteral("cannot create the directory"));
}

// Runs write on a QSaveFile of path and puts the result in place only when everything was written.
template <typename Write> void atomicWrite(const QString& path, Write&& write) {
    // QSaveFile puts its temporary file beside the target, so the directory must exist before
    // open.
    ensureParent(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw FileSystemError(path, file.errorString());
    write(file);
    if (!file.commit()) throw FileSystemError(path, file.errorString());
}

void writeAll(QSaveFile& file, const char* data, qint64 size) {
    // A write may take fewer bytes than asked, so the loop advances by what was taken; a size of 0
    // writes nothing and still commits an empty file.
    while (size > 0) {
        const qint64 n = file.write(data, size);
        if (n <= 0) {
            // Read before cancelWriting, which sets an error text of its own.
            const QString reason = file.errorString();
            file.cancelWriting();
            throw FileSystemError(file.fileName(), reason);
        }
        data += n;
        size -= n;
    }
}

} // namespace

void safeWriteAsBytes(const QString& path, const QByteArray& bytes) {
    atomicWrite(path, [&](QSaveFile& file) { writeAll(file, bytes.constData(), bytes.size()); });
}

void safeWriteAsString(const QString& path, const QString& text) {
    safeWriteAsBytes(path, text.toUtf8());
}

void safeCopy(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.exists()) {
        ensureParent(source);
        // Append keeps WriteOnly from truncating a file that appeared since the check. A missing
        // source thus becomes an empty file, and the target is not touched.
        if (!in.open(QIODevice::WriteOnly | QIODevice::Append))
            throw FileSystemError(source, in.errorString());
        return;
    }
    if (!in.open(QIODevice::ReadOnly)) throw FileSystemError(source, in.errorString());
    atomicWrite(target, [&](QSaveFile& out) {
        char buffer[64 * 1024];
        for (;;) {
            const qint64 n = in.read(buffer, sizeof buffer);
            if (n < 0) {
                out.cancelWriting();
                throw FileSystemError(source, in.errorString());
            }
            if (n == 0) break;
            writeAll(out, buffer, n);
        }
    });
}

void safeDelete(const QString& path, bool recursive) {
    const QFileInfo info(path);
    // exists() follows links, so a dangling link is found only by isSymLink; a path with nothing
    // there counts as deleted.
    if (!info.exists() && !info.isSymLink()) return;
    bool ok = false;
    // A link to a directory is removed as a link, leaving the directory's contents alone. Without
    // recursive, a directory that isn't empty makes rmdir fail and so throws.
    if (info.isDir() && !info.isSymLink())
        ok = recursive ? QDir(path).removeRecursively() : QDir().rmdir(path);
    else
        ok = QFile::remove(path);
    if (!ok) throw FileSystemError(path, QStringLiteral("cannot delete"));
}

} // namespace qv
