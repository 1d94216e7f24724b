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

// The directory under which this user's pipe sockets live: the session's runtime directory when there is one,
// else a directory in the user's own home (never the shared temporary directory, where another account could
// take the name first). Both ends compute it the same way, so a core started with the client's environment
// finds the client's socket.
inline QString pipeSocketRoot() {
#ifdef Q_OS_UNIX
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("quorvel"));
    return QDir(QDir::homePath()).filePath(QStringLiteral(".cache/quorvel-pipes"));
#else
    return QString();
#endif
}

// Each run's pipe gets a fresh directory of its own below the root, named after the pipe's random nonce, so
// both ends find it from the pipe name alone.
inline QString pipeSocketDir(const QString& pipeName) {
    if (!isCorePipeName(pipeName)) return QString();
    return QDir(pipeSocketRoot()).filePath(pipeName.mid(int(sizeof(kPipePrefix)) - 1));
}

// The local socket path of a pipe name, or an empty text when the name is not a core pipe name (so that a
// name can never point outside the directory).
inline QString pipeNameToLocalPath(const QString& pipeName) {
    if (!isCorePipeName(pipeName)) return QString();
    const QString leaf = pipeName.mid(int(sizeof("\\\\.\\pipe\\")) - 1);
#ifdef Q_OS_UNIX
    return QDir(pipeSocketDir(pipeName)).filePath(leaf);
#else
    return leaf; // a named pipe of that name
#endif
}

#ifdef Q_OS_UNIX
// Why path is not a real directory (not a link) owned by this user with no access for anyone else; empty when
// it is.
inline QString privateDirProblem(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a directory").arg(path);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another account (user id %2)").arg(path).arg(st.st_uid);
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("%1 is open to other accounts (mode %2)")
            .arg(path)
            .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
    return QString();
}

// Creates dir with mode 0700, or finds it there already, and checks that it is private.
inline bool makePrivateDir(const QString& dir, QString* error) {
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(dir, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const QString problem = privateDirProblem(dir);
    if (!problem.isEmpty() && error) *error = QStringLiteral("refusing the pipe directory: ") + problem;
    return problem.isEmpty();
}
#endif

// Whether path is a real directory (not a link) owned by this user with no access for anyone else.
inline bool isPrivateDir(const QString& path) {
#ifdef Q_OS_UNIX
    return privateDirProblem(path).isEmpty();
#else
    Q_UNUSED(path);
    return true;
#endif
}

// Creates the root of the pipe directories (mode 0700, its missing parents too) and checks that it is
// private. On failure returns false with the reason.
inline bool ensurePrivatePipeDir(QString* error = nullptr) {
#ifdef Q_OS_UNIX
    const QString root = pipeSocketRoot();
    QDir().mkpath(QFileInfo(root).absolutePath());
    return makePrivateDir(root, error);
#else
    Q_UNUSED(error);
    return true;
#endif
}

// Creates the fresh directory of one pipe below the private root. A directory of that name that is private to
// this user can only be one that an earlier run of this user left; anything else is refused.
inline bool ensurePipeRunDir(const QString& pipeName, QString* error = nullptr) {
#ifdef Q_OS_UNIX
    if (!ensurePrivatePipeDir(error)) return false;
    const QString dir = pipeSocketDir(pipeName);
    if (dir.isEmpty()) {
        if (error) *error = QStringLiteral("not a core pipe name: %1").arg(pipeName);
        return false;
    }
    return makePrivateDir(dir, error);
#else
    Q_UNUSED(pipeName);
    Q_UNUSED(error);
    return true;
#endif
}

// Removes the directory of one pipe once its socket is gone.
inline void removePipeRunDir(const QString& pipeName) {
#ifdef Q_OS_UNIX
    const QString dir = pipeSocketDir(pipeName);
    if (!dir.isEmpty()) ::rmdir(QFile::encodeName(dir).constData());
#else
    Q_UNUSED(pipeName);
#endif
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
