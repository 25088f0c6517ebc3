#pragma once

#include "platform/Log.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace ov::platform {

// A success that carries no value.
struct NoValue {};

// The outcome of an operation that can fail: its value, or the error that says why. Made by
// `success`/`failure`, or from either type directly when the two differ, so a function can
// `return value;` and `return error;`.
template <typename T, typename E> class Expected {
public:
    using ValueType = T;
    using ErrorType = E;

    static Expected success(T value) { return Expected(std::in_place_index<0>, std::move(value)); }
    static Expected failure(E error) { return Expected(std::in_place_index<1>, std::move(error)); }

    Expected(T value) requires(!std::is_same_v<T, E>) : storage_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) requires(!std::is_same_v<T, E>) : storage_(std::in_place_index<1>, std::move(error)) {}

    bool isSuccess() const { return storage_.index() == 0; }
    explicit operator bool() const { return isSuccess(); }

    // The value, or null on failure.
    const T* value() const { return std::get_if<0>(&storage_); }
    T* value() { return std::get_if<0>(&storage_); }
    // The error, or null on success.
    const E* error() const { return std::get_if<1>(&storage_); }
    E* error() { return std::get_if<1>(&storage_); }

    // The value of a success (the caller has checked).
    const T& operator*() const { return std::get<0>(storage_); }
    T& operator*() { return std::get<0>(storage_); }
    const T* operator->() const { return value(); }
    T* operator->() { return value(); }

private:
    template <std::size_t I, typename V> Expected(std::in_place_index_t<I> index, V&& v)
        : storage_(index, std::forward<V>(v)) {}
    std::variant<T, E> storage_;
};

// A call into a library underneath (SQLite, X11, FFmpeg, curl) that failed: what could not be
// done, in words, and the library's own reason and code, kept so the log and the caller see the
// cause and not only that something failed.
struct Failure {
    std::string message;
    std::string detail{};
    std::int64_t code = 0;

    // "message: detail", or the message alone.
    std::string text() const { return detail.empty() ? message : message + ": " + detail; }
    bool operator==(const Failure&) const = default;
};

// Writes the failure (message and cause) to the log and hands it on.
inline Failure logged(LogLevel level, std::string_view module, Failure failure) {
    log(level, module, failure.text());
    return failure;
}

} // namespace ov::platform
