#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs a task to its end on a local event loop and returns its value or rethrows its error.
// QCoro::waitFor alone never returns when the task throws, so tests go through this.
namespace TestSupport {

namespace detail {

template <typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> capture(QCoro::Task<T> task)
{
    try {
        co_return std::make_pair(std::optional<T>(co_await std::move(task)), std::exception_ptr());
    } catch (...) {
        co_return std::make_pair(std::optional<T>(), std::current_exception());
    }
}

// A task cannot carry an exception_ptr as its value, so it travels wrapped.
struct Failure {
    std::exception_ptr error;
};

inline QCoro::Task<Failure> captureVoid(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Failure{std::current_exception()};
    }
    co_return Failure{};
}

} // namespace detail

template <typename T>
T blockingWait(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        const detail::Failure failure = QCoro::waitFor(detail::captureVoid(std::move(task)));
        if (failure.error) std::rethrow_exception(failure.error);
    } else {
        auto [value, error] = QCoro::waitFor(detail::capture<T>(std::move(task)));
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
}

} // namespace TestSupport
