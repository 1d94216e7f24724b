#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>

#include <memory>
#include <utility>

namespace screen_gallery_tasks {

// Runs a gallery's task (a database write, say) to its end, turning the event loop meanwhile (the database
// answers on its own thread), for at most 30 s. The flag the task sets is shared with it: on a loaded
// machine the task may end after the wait gave up, and then writes into no frame that has returned.
template <typename T> void finishGalleryTask(QCoro::Task<T> task) {
    auto done = std::make_shared<bool>(false);
    auto wait = [](QCoro::Task<T> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
        *flag = true;
    };
    auto running = wait(std::move(task), done);
    QElapsedTimer clock;
    clock.start();
    while (!*done && clock.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace screen_gallery_tasks
