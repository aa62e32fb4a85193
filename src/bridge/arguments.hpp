#pragma once

// Reading a command's arguments in one step:
//
//     auto args = bridge::read_arguments(call, bridge::arg<std::string>("path"),
//                                        bridge::optional_arg<bool>("recursive"));
//     if (!args) {
//         return failure_of(args);
//     }
//     auto [path, recursive] = std::move(*args);
//
// Each reader is anything callable with the call that gives a Result: the readers below, or a
// family's own function (`Result<MenuKind> kind_argument(const Invocation&)`). They run in the
// order given and the first failure is the answer, with the text that reader gives alone.

#include "bridge/command.hpp"
#include "support/error.hpp"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace velta::bridge {

// A required argument `name` of type T (required_argument).
template <typename T>
struct RequiredArgument {
    std::string_view name;
    Result<T> operator()(const Invocation& call) const { return required_argument<T>(call, name); }
};

// An optional argument `name` of type T: absent or null gives nullopt (optional_argument).
template <typename T>
struct OptionalArgument {
    std::string_view name;
    Result<std::optional<T>> operator()(const Invocation& call) const {
        return optional_argument<T>(call, name);
    }
};

// A required channel argument `name`: the page callback id (channel_argument).
struct ChannelArgument {
    std::string_view name;
    Result<std::uint32_t> operator()(const Invocation& call) const {
        return channel_argument(call, name);
    }
};

template <typename T>
RequiredArgument<T> arg(std::string_view name) {
    return {name};
}

template <typename T>
OptionalArgument<T> optional_arg(std::string_view name) {
    return {name};
}

inline ChannelArgument channel_arg(std::string_view name) {
    return {name};
}

namespace detail {

template <typename R>
struct ResultValue;
template <typename T>
struct ResultValue<Result<T>> {
    using type = T;
};

template <typename Reader>
using read_value_t = typename ResultValue<
    std::remove_cvref_t<std::invoke_result_t<const Reader&, const Invocation&>>>::type;

} // namespace detail

template <typename Reader>
concept ArgumentReader = requires(const Reader& reader, const Invocation& call) {
    typename detail::read_value_t<Reader>;
};

// Every reader's value, in order; or the failure of the first reader that failed (the readers
// after it do not run).
template <ArgumentReader... Readers>
Result<std::tuple<detail::read_value_t<Readers>...>> read_arguments(const Invocation& call,
                                                                    const Readers&... readers) {
    std::tuple<std::optional<detail::read_value_t<Readers>>...> values;
    std::optional<Error> failure;
    const auto read_into = [&](const auto& reader, auto& slot) {
        auto value = reader(call);
        if (!value) {
            failure = std::move(value.error());
            return false;
        }
        slot.emplace(std::move(*value));
        return true;
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        const auto all = std::forward_as_tuple(readers...);
        (void)(read_into(std::get<I>(all), std::get<I>(values)) && ...);
    }
    (std::index_sequence_for<Readers...>{});
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return std::apply(
        [](auto&... slot) {
            return std::tuple<detail::read_value_t<Readers>...>(std::move(*slot)...);
        },
        values);
}

} // namespace velta::bridge
