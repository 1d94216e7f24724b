// A second process for the storage tests.
//   storage_probe lock <path>          takes the single-instance lock; prints "acquired", "held" or
//                                      "failed: <reason>"; holds an acquired lock until stdin closes.
//                                      Exits like the client: 0 when another instance holds it, 2 on failure.
//   storage_probe crash-write <path> <bytes>
//                                      dies (SIGXFSZ) in the middle of writing <bytes> bytes to path.
//   storage_probe full-write <path> <bytes>
//                                      writes with a file-size limit, as on a full disk; prints the error.
#include "storage/file.h"
#include "storage/lock.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

void limitFileSize(rlim_t bytes) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    rlimit size{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &size);
}

int lock(const QString& path) {
    qv::SingleInstanceLock lock;
    const auto result = lock.acquire(path);
    QTextStream out(stdout);
    switch (result.outcome) {
    case qv::SingleInstanceLock::Outcome::acquired: {
        out << "acquired" << Qt::endl;
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) return 3;
        while (!in.read(1024).isEmpty()) {
        }
        return 0;
    }
    case qv::SingleInstanceLock::Outcome::heldElsewhere:
        out << "held" << Qt::endl;
        return 0;
    case qv::SingleInstanceLock::Outcome::failed:
        out << "failed: " << result.error << Qt::endl;
        return 2;
    }
    return 2;
}

int write(const QString& path, qsizetype bytes, bool crash) {
    std::signal(SIGXFSZ, crash ? SIG_DFL : SIG_IGN);
    limitFileSize(4096);
    try {
        qv::safeWriteAsBytes(path, QByteArray(bytes, 'n'));
    } catch (const qv::FileSystemError& e) {
        std::printf("error: %s\n", e.what());
        return 3;
    }
    std::printf("written\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("lock")) return lock(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("crash-write"))
        return write(args[2], args[3].toLongLong(), true);
    if (args.size() == 4 && args[1] == QLatin1String("full-write"))
        return write(args[2], args[3].toLongLong(), false);
    std::fprintf(
        stderr,
        "usage: storage_probe lock <path> | crash-write <path> <bytes> | full-write <path> <bytes>\n");
    return 64;
}
