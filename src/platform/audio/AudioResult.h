#pragma once

#include "platform/Error.h"

#include <optional>
#include <utility>
#include <variant>

namespace kb {

// A value or the Error that prevented it. The audio layer's fallible operations return
// one instead of throwing.
template <typename T>
class AudioResult {
public:
    AudioResult(T value) : state_(std::in_place_index<0>, std::move(value)) {} // NOLINT(google-explicit-constructor)
    AudioResult(Error error) : state_(std::in_place_index<1>, std::move(error)) {} // NOLINT(google-explicit-constructor)

    bool hasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const T& value() const& { return std::get<0>(state_); }
    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

} // namespace kb
