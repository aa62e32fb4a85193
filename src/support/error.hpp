#pragma once

#include <expected>
#include <string>
#include <utility>

namespace velta {

// The error value of every fallible operation: a message meant for a person (or for the page,
// where the operation answers one).
struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error(std::move(text)));
}

// The failure of `result` (which must hold one), passed on as it is: as the failure of another
// Result, or of a command's answer (BridgeAnswer takes it).
template <typename T>
std::unexpected<Error> failure_of(const Result<T>& result) {
    return std::unexpected<Error>(result.error());
}

} // namespace velta
