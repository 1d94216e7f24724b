#pragma once
// Layer: gui.

// The platform's file dialogs for the few places that open or save a file. Every dialog starts in the user's
// downloads directory. The dialogs themselves are behind FileDialogs so that tests can answer them.

#include <QByteArray>
#include <QString>

#include <optional>

class QWidget;

namespace qv {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file, none when cancelled.
    virtual std::optional<QString> openFile(const QString& startDir) = 0;
    // The chosen path for suggestedName, none when cancelled.
    virtual std::optional<QString> saveFile(const QString& startDir, const QString& suggestedName) = 0;
};

// The desktop's dialogs, over parent.
class PlatformFileDialogs final : public FileDialogs {
public:
    explicit PlatformFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<QString> openFile(const QString& startDir) override;
    std::optional<QString> saveFile(const QString& startDir, const QString& suggestedName) override;

private:
    QWidget* parent_;
};

struct PickedLocalFile {
    QString name;
    QString path;
    std::optional<QByteArray> bytes; // read only when asked for
};

class Picker {
public:
    Picker(FileDialogs& dialogs, QString startDir) : dialogs_(dialogs), startDir_(std::move(startDir)) {}

    // The first chosen file, with its bytes when withData; none when cancelled. A file that cannot be read
    // throws FileSystemError.
    std::optional<PickedLocalFile> pickerFile(bool withData = true);
    // Writes bytes to the chosen path; the path, none when cancelled.
    std::optional<QString> saveFile(const QString& suggestedName, const QByteArray& bytes);
    // Copies the local file (an empty one when it is missing) to the chosen path, then deletes the local file
    // whether or not a path was chosen or the copy worked, so no temporary archive or log stays behind.
    std::optional<QString> saveFileWithPath(const QString& suggestedName, const QString& localPath);

private:
    FileDialogs& dialogs_;
    QString startDir_;
};

} // namespace qv
