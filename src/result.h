// SPDX-License-Identifier: MIT
// What a call of the seam gives back: its value, or why the system refused
// it. The error travels with the answer of the call that failed, so that no
// call made in between (a cleanup, a message) can put another in its place.
#pragma once

#include <utility>
#include <variant>

#include "internal_error.h"
#include "system_error.h"

namespace platform {

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : answer_(std::move(value)) {}
    Result(SystemError error) : answer_(error) {}

    bool ok() const { return std::holds_alternative<T>(answer_); }
    explicit operator bool() const { return ok(); }

    // The value of a call that succeeded; asking for that of one that
    // failed is a programming error.
    T& operator*() { return std::get<T>(checked()); }
    const T& operator*() const { return std::get<T>(checked()); }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }

    // Why the call failed; code 0 for one that did not.
    SystemError error() const { return ok() ? SystemError{} : std::get<SystemError>(answer_); }

  private:
    std::variant<T, SystemError>& checked() {
        if (!ok()) {
            QXTIDY_BUG("the value of a call that failed");
        }
        return answer_;
    }
    const std::variant<T, SystemError>& checked() const {
        if (!ok()) {
            QXTIDY_BUG("the value of a call that failed");
        }
        return answer_;
    }

    std::variant<T, SystemError> answer_;
};

// A call that gives nothing back but whether it worked.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(SystemError error) : failed_(true), error_(error) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    SystemError error() const { return error_; }

  private:
    bool failed_ = false;
    SystemError error_;
};

using Status = Result<void>;

}  // namespace platform
