#pragma once

// The platform's file dialogs for the few places that open or save a file, and the picture picker that reads
// a subscription link from a QR code. Every file dialog starts in the user's downloads directory (made when
// missing: a dialog asked for a folder that is not there stays where the process runs); the picture picker
// has no start directory. The dialogs themselves are behind FileDialogs so that tests can answer them.

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QImage;

namespace qv {

// The dialogs answer asynchronously: the window's event loop runs on while one is open.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file, none when cancelled.
    virtual QCoro::Task<std::optional<QString>> openFile(QString startDir) = 0;
    // The chosen path for suggestedName, none when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString startDir, QString suggestedName) = 0;
    // The chosen picture, none when cancelled.
    virtual QCoro::Task<std::optional<QString>> openImage() { return openFile(QString()); }
};

// The desktop's dialogs (the native one where the platform has it, Qt's own otherwise), modal to parent's
// window. A dialog whose window goes away answers none.
class PlatformFileDialogs final : public FileDialogs {
public:
    explicit PlatformFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    QCoro::Task<std::optional<QString>> openFile(QString startDir) override;
    QCoro::Task<std::optional<QString>> saveFile(QString startDir, QString suggestedName) override;
    QCoro::Task<std::optional<QString>> openImage() override;

private:
    QPointer<QWidget> parent_;
};

struct PickedLocalFile {
    QString name;
    QString path;
    std::optional<QByteArray> bytes; // read only when asked for
};

class Picker {
public:
    static constexpr qint64 kMaxPickedBytes = 32 * 1024 * 1024; // as a download (RequestLimits::maxBytes)

    Picker(FileDialogs& dialogs, QString startDir) : dialogs_(dialogs), startDir_(std::move(startDir)) {}

    // The first chosen file, with its bytes when withData; none when cancelled. A file that cannot be read
    // throws FileSystemError; one over kMaxPickedBytes (the download cap) is refused unread.
    QCoro::Task<std::optional<PickedLocalFile>> pickerFile(bool withData = true);
    // Writes bytes to the chosen path; the path, none when cancelled.
    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QByteArray bytes);
    // Copies the local file (an empty one when it is missing) to the chosen path, then deletes the local file
    // whether or not a path was chosen or the copy worked, so no temporary archive or log stays behind.
    QCoro::Task<std::optional<QString>> saveFileWithPath(QString suggestedName, QString localPath);
    // The link in the first QR code of a picture the user picks; none when cancelled. A picture without a
    // code, or whose code holds no http, https or ftp address, throws with "Please upload a valid QR code".
    QCoro::Task<std::optional<QString>> pickerConfigQRCode();

private:
    // The start directory, made when it is missing; the home directory when it cannot be made.
    QString startDir() const;

    FileDialogs& dialogs_;
    QString startDir_;
};

// The text of the first QR code found in the picture, none when there is none.
std::optional<QString> decodeQrCode(const QImage& image);

} // namespace qv
