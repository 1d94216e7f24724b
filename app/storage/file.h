#pragma once

#include "models/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace qv {

// A file-system operation that failed; the message names the path and the system's reason.
class FileSystemError : public AppError {
public:
    FileSystemError(const QString& path, const QString& reason);
    const QString& path() const { return path_; }
    QString message() const { return QString::fromStdString(what()); }

private:
    QString path_;
};

// Writes are atomic: the content goes to a new file beside the target that replaces it only once it is
// complete, so a crash or a full disk leaves the previous content whole. Missing parent directories are
// created first. Failures throw FileSystemError.

// Writes text as UTF-8, replacing any previous content.
void safeWriteAsString(const QString& path, const QString& text);
void safeWriteAsBytes(const QString& path, const QByteArray& bytes);
// Copies source over target (parents created). A missing source copies nothing and is created as an empty
// file instead.
void safeCopy(const QString& source, const QString& target);
// Deletes a file, link or directory (with its contents when recursive); a missing entry is no error.
void safeDelete(const QString& path, bool recursive = false);

// What a file held before it is replaced, so that it goes back when the record naming it is refused (a file
// and its record change together or not at all); a file that was not there goes again. Reading it fails
// with FileSystemError.
class FileBefore {
public:
    explicit FileBefore(QString path);
    // Puts the file back. It runs while the failure that made it undo is on its way: its own failure is
    // logged (the path and why), not thrown over that one, and gives false.
    bool restore() const noexcept;

private:
    QString path_;
    std::optional<QByteArray> bytes_;
};

// Everything the client creates is for the user alone: directories are made 0700 and files 0600 as they are
// created (the files above, the directories they need). Creates the missing directories of path so.
void makePrivateDirs(const QString& path);

// The start-up check of the home directory: it and everything in it become the user's alone (0700
// directories, 0600 files; links are left as they are). Returns what could not be made so, one line each.
QStringList restrictToOwner(const QString& home);

} // namespace qv
