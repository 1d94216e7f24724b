/*
 * Replaces, copies, deletes and restores files, and keeps what it creates private to the user. The
 * writing functions all pass through atomicWrite, which makes the parent folders, fills a
 * temporary file and renames it over the target at commit. Errors surface as FileSystemError,
 * except in the restore of a saved file, which reports by its result, and in the permission sweep,
 * which collects its problems and carries on.
 */
#include "storage/file.h"

#include "models/print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

FileSystemError::FileSystemError(const QString& path, const QString& reason)
    : AppError(ErrorKind::io, path + QStringLiteral(": ") + reason), path_(path) {}

namespace {

constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kOwnerDir = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

void ensureParent(const QString& path) {
    makePrivateDirs(QFileInfo(path).absolutePath());
}

// Runs write on a QSaveFile of path and puts the result in place only when everything was written.
template <typename Write> void atomicWrite(const QString& path, Write&& write) {
    ensureParent(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw FileSystemError(path, file.errorString());
    // The new file is the user's alone from its first byte, whatever the old one or the umask allowed.
    ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
    // If this throws, commit() is not reached and the temporary file is discarded with the target
    // untouched.
    write(file);
    if (!file.commit()) throw FileSystemError(path, file.errorString());
}

void writeAll(QSaveFile& file, const char* data, qint64 size) {
    // A write may take fewer bytes than offered, so the rest is offered again until nothing is
    // left.
    while (size > 0) {
        const qint64 n = file.write(data, size);
        if (n <= 0) {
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
        // Append keeps the open from truncating, should the file have appeared since the check
        // above.
        if (!in.open(QIODevice::WriteOnly | QIODevice::Append))
            throw FileSystemError(source, in.errorString());
        in.setPermissions(kOwnerFile);
        return;
    }
    if (!in.open(QIODevice::ReadOnly)) throw FileSystemError(source, in.errorString());
    atomicWrite(target, [&](QSaveFile& out) {
        char buffer[64 * 1024];
        // A source of 150 KiB arrives as 65536, 65536 and 22528 bytes, then 0 for the end.
        for (;;) {
            const qint64 n = in.read(buffer, sizeof buffer);
            // The message names the source here, while a failed write names the target.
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
    // exists() follows links, so a link whose target is gone needs the second test to be deleted
    // at all.
    if (!info.exists() && !info.isSymLink()) return;
    bool ok = false;
    // A link to a directory is removed as a link and the directory behind it stays. Without
    // recursive, a directory that still has contents makes rmdir fail, and this throws.
    if (info.isDir() && !info.isSymLink())
        ok = recursive ? QDir(path).removeRecursively() : QDir().rmdir(path);
    else
        ok = QFile::remove(path);
    if (!ok) throw FileSystemError(path, QStringLiteral("cannot delete"));
}

FileBefore::FileBefore(QString path) : path_(std::move(path)) {
    QFile file(path_);
    // bytes_ stays unset for a file that is not there, which differs from the empty array of an
    // empty file: restore() deletes in the first case and writes an empty file in the second.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemError(path_, file.errorString());
    bytes_ = file.readAll();
}

bool FileBefore::restore() const noexcept {
    try {
        if (bytes_)
            safeWriteAsBytes(path_, *bytes_);
        else
            safeDelete(path_);
        return true;
    } catch (const std::exception& e) {
        // Logging can throw as well, and an exception leaving a noexcept function would end the
        // process.
        try {
            commonPrint().log(QStringLiteral("putting back ") + path_ + QStringLiteral(" failed: ") +
                                  QString::fromUtf8(e.what()),
                              LogLevel::error);
        } catch (...) {
        }
        return false;
    }
}

void makePrivateDirs(const QString& path) {
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    // Climbs to the nearest existing ancestor. With only /home/u present, /home/u/a/b gives the
    // list /home/u/a, /home/u/a/b, parents first as mkdir needs them. Directories that already
    // exist keep their mode.
    for (QString at = target; !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).absolutePath();
        if (up == at) break;
        at = up;
    }
    for (const QString& dir : missing) {
        // A failed mkdir is fine if the directory is there by now, for instance made by another
        // process.
        if (!QDir().mkdir(dir, kOwnerDir) && !QFileInfo(dir).isDir())
            throw FileSystemError(dir, QStringLiteral("cannot create the directory"));
    }
    // Catches a target that exists but is a file, where the list above was empty.
    if (!QFileInfo(target).isDir())
        throw FileSystemError(target, QStringLiteral("cannot create the directory"));
}

namespace {

void restrictEntry(const QString& path, QStringList& problems) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // lstat describes a link itself; chmod would follow it to a target that may lie outside the
    // home.
    if (::lstat(native.constData(), &st) != 0) {
        problems << QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    if (S_ISLNK(st.st_mode)) return;
    if (st.st_uid != ::geteuid()) {
        problems << QStringLiteral("%1 belongs to another account").arg(path);
        return;
    }
    // Group and other bits go, the owner's stay: a file of 0755 becomes 0700 and one of 0644
    // becomes 0600. A directory also gains full owner access, so 0555 becomes 0700.
    const mode_t wanted = S_ISDIR(st.st_mode) ? ((st.st_mode & 07700) | S_IRWXU) : (st.st_mode & 07700);
    if ((st.st_mode & 07777) != wanted && ::chmod(native.constData(), wanted) != 0)
        problems << QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    // The directory's own mode is set before this point, so that one the owner could not read can
    // be listed.
    if (!S_ISDIR(st.st_mode)) return;
    const QStringList names =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        restrictEntry(QDir(path).filePath(name), problems);
}

} // namespace

QStringList restrictToOwner(const QString& home) {
    QStringList problems;
    restrictEntry(QDir::cleanPath(home), problems);
    return problems;
}

} // namespace qv
