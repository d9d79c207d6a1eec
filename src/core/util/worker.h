#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>

namespace velloria {

// What work run on a worker thread gave: its value, or the exception it threw (a QFuture carries
// only QException across threads).
template <typename T> struct Worked {
    std::optional<T> value;
    std::exception_ptr failure;

    // The value, or the worker's exception thrown again here.
    T take()
    {
        if (failure) std::rethrow_exception(failure);
        return std::move(*value);
    }
};

// Runs `work` on Qt's thread pool. A coroutine awaits the future held in a variable of its own
// (`auto f = onWorker(...); auto r = co_await f;`): g++ 12 mishandles temporaries inside an
// awaited expression.
template <typename Work, typename T = std::invoke_result_t<Work>>
QFuture<Worked<T>> onWorker(Work work)
{
    return QtConcurrent::run([work = std::move(work)]() -> Worked<T> {
        try {
            return {work(), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
}

// `work` run on Qt's thread pool and awaited: what it returns, or what it threw thrown here.
template <typename Work, typename T = std::invoke_result_t<Work>>
QCoro::Task<T> offThread(Work work)
{
    QFuture<Worked<T>> running = onWorker(std::move(work));
    Worked<T> done = co_await running;
    co_return done.take();
}

} // namespace velloria
