#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

namespace velloria {

namespace detail {
template <typename T>
QCoro::Task<std::optional<T>> capture(QCoro::Task<T> task, std::exception_ptr* error)
{
    try {
        co_return std::optional<T>(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> capture(QCoro::Task<> task, std::exception_ptr* error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}
} // namespace detail

// Runs the task to its end on a nested event loop, then gives its result or throws its error.
// For start-up and tests only. (QCoro::waitFor alone never returns when the task throws.)
template <typename T> T awaitTask(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    auto result = QCoro::waitFor(detail::capture(std::move(task), &error));
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

} // namespace velloria
