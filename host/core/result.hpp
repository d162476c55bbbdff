// Result types for operations whose failure is expected: a value, or an error. The error is an
// error text unless the operation names its own kind of error, for callers that act on why it
// failed. Command handlers return these; exceptions are reserved for broken invariants.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace murmuro {

/// An error text, as passed unchanged to the page.
struct Error {
  std::string text;
};

/// Either a value of type T or an error of type E. error() is the text itself for an Error.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : data_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  const auto& error() const {
    if constexpr (std::is_same_v<E, Error>) {
      return std::get<1>(data_).text;
    } else {
      return std::get<1>(data_);
    }
  }

 private:
  std::variant<T, E> data_;
};

/// Success without a value, or an error of type E.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const auto& error() const {
    if constexpr (std::is_same_v<E, Error>) {
      return error_->text;
    } else {
      return *error_;
    }
  }

 private:
  std::optional<E> error_;
};

using Status = Result<void>;

}  // namespace murmuro
