#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a task to completion and returns its result, rethrowing its exception here.
// (QCoro::waitFor alone never returns when the awaited task throws.)
template <typename T>
T await(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto run = [&]() -> QCoro::Task<> {
            try {
                co_await task;
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(run());
        if (error) std::rethrow_exception(error);
    } else {
        auto run = [&]() -> QCoro::Task<std::optional<T>> {
            try {
                co_return co_await task;
            } catch (...) {
                error = std::current_exception();
            }
            co_return std::nullopt;
        };
        std::optional<T> result = QCoro::waitFor(run());
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}
