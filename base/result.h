// The one way an expected failure travels: a value, or an error carrying a readable text.
// Faults (what cannot happen in a sound process) go through `fault` in fault.h instead.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace pavaro::base {

struct Error {
  std::string text;
  int code = 0;  // the errno value, for failures the system reported
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// For operations that give nothing but success or an error.
struct Done {};

inline Error error(std::string text) {
  return Error{std::move(text)};
}

}  // namespace pavaro::base
