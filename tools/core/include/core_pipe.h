#pragma once

// The core pipe as both ends see it: the pipe name that the client hands the core, where that name lives as a
// local socket here, and how messages are framed on it. Shared by the stand-in core and the client's native
// bridge; Qt Core only.
//
// Framing: every message on the socket is one frame, a 4-byte big-endian length followed by that many bytes;
// those bytes are the type byte and the payload, the same layout that the bridge hands the client. Both ends
// write only data frames; the other types are raised by the bridge itself (listening, a peer came or went, a
// fault).

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QtEndian>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qv::pipe {

inline constexpr char kPipePrefix[] = "\\\\.\\pipe\\ZentorraCore_";
inline constexpr int kMaxNonceLength = 16;
// A frame larger than this is a broken peer, not a message: the reader gives up on the stream.
inline constexpr quint32 kMaxFrameLength = 64u * 1024u * 1024u;

enum class FrameType : quint8 { ready = 0, connected = 1, disconnected = 2, data = 3, error = 4 };

// The prefix followed by 1 to 16 ASCII letters or digits.
inline bool isCorePipeName(const QString& name) {
    const QString prefix = QString::fromLatin1(kPipePrefix);
    if (!name.startsWith(prefix)) return false;
    const QStringView nonce = QStringView(name).mid(prefix.size());
    if (nonce.isEmpty() || nonce.size() > kMaxNonceLength) return false;
    for (QChar c : nonce) {
        const char16_t u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!ok) return false;
    }
    return true;
}

// The directory that holds the pipe sockets of this user: the session's runtime directory when there is one,
// else a per-user directory under the temporary directory. Both ends compute it the same way, so a core
// started with the client's environment finds the client's socket.
inline QString pipeSocketDir() {
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("quorvel"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("quorvel-%1").arg(::geteuid()));
#else
    return QString();
#endif
}

// The local socket path of a pipe name, or an empty text when the name is not a core pipe name (so that a
// name can never point outside the directory).
inline QString pipeNameToLocalPath(const QString& pipeName) {
    if (!isCorePipeName(pipeName)) return QString();
    const QString leaf = pipeName.mid(int(sizeof("\\\\.\\pipe\\")) - 1);
#ifdef Q_OS_UNIX
    return QDir(pipeSocketDir()).filePath(leaf);
#else
    return leaf; // a named pipe of that name
#endif
}

// Whether path is a real directory (not a link) owned by this user with no access for anyone else.
inline bool isPrivateDir(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
#else
    Q_UNUSED(path);
    return true;
#endif
}

// Creates the socket directory with mode 0700 if missing and checks that it is private. On failure returns
// false with the reason.
inline bool ensurePrivatePipeDir(QString* error = nullptr) {
#ifdef Q_OS_UNIX
    const QString dir = pipeSocketDir();
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(dir, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (!isPrivateDir(dir)) {
        if (error) *error = QStringLiteral("%1 is not a private directory of this user").arg(dir);
        return false;
    }
#else
    Q_UNUSED(error);
#endif
    return true;
}

inline QByteArray encodeFrame(FrameType type, const QByteArray& payload) {
    QByteArray out;
    out.reserve(5 + payload.size());
    const quint32 length = quint32(payload.size()) + 1;
    char head[4];
    qToBigEndian(length, head);
    out.append(head, 4);
    out.append(char(type));
    out.append(payload);
    return out;
}

// Cuts a byte stream into frames. Feed it what arrives; take frames while next() gives one. A frame that
// claims more than kMaxFrameLength (or zero bytes) marks the stream broken for good.
class FrameReader {
public:
    struct Frame {
        quint8 type = 0;
        QByteArray payload;
    };

    void feed(const QByteArray& bytes) {
        if (!broken_) buffer_.append(bytes);
    }

    std::optional<Frame> next() {
        if (broken_ || buffer_.size() - pos_ < 4) return std::nullopt;
        const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + pos_);
        if (length == 0 || length > kMaxFrameLength) {
            broken_ = true;
            buffer_.clear();
            pos_ = 0;
            return std::nullopt;
        }
        if (quint64(buffer_.size() - pos_) < 4 + quint64(length)) return std::nullopt;
        Frame frame;
        frame.type = quint8(buffer_.at(pos_ + 4));
        frame.payload = buffer_.mid(pos_ + 5, qsizetype(length) - 1);
        pos_ += 4 + qsizetype(length);
        if (pos_ == buffer_.size()) {
            buffer_.clear();
            pos_ = 0;
        } else if (pos_ > 1 << 20) {
            buffer_.remove(0, pos_);
            pos_ = 0;
        }
        return frame;
    }

    bool broken() const { return broken_; }
    qsizetype pending() const { return buffer_.size() - pos_; }

private:
    QByteArray buffer_;
    qsizetype pos_ = 0;
    bool broken_ = false;
};

} // namespace qv::pipe
