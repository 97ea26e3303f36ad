#pragma once

#include <concepts>
#include <optional>
#include <utility>

namespace mrv::models {

// A named argument of `copyWith` and `update`: absent unless the caller gives it. For a field that
// may be null the value type is itself a std::optional, so "given as null" (`.birthday =
// std::nullopt`) and "not given" stay apart; for a field that may not be null, null does not
// compile.
template <class T>
class Opt {
 public:
  Opt() = default;
  // The requires clause keeps copies and moves of Opt itself out, which the check cannot see.
  // NOLINTBEGIN(bugprone-forwarding-reference-overload)
  template <class U>
  requires std::constructible_from<T, U&&> &&
      (!std::same_as<std::remove_cvref_t<U>, Opt>)Opt(U&& value)
      : m_value(std::in_place, std::forward<U>(value)) {}
  // NOLINTEND(bugprone-forwarding-reference-overload)

  bool isPresent() const { return m_value.has_value(); }
  const T& value() const { return *m_value; }

 private:
  std::optional<T> m_value;
};

}  // namespace mrv::models
