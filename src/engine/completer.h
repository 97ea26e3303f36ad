#pragma once

#include <QCoro/QCoroTask>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace mrv {

// A result that is produced later by a callback and awaited by coroutines: the bridge between
// callback-style sources (timers, platform replies, streams) and QCoro tasks. Completing it
// resumes every waiter at once, in the completer's caller. Only the first completion counts.
template <class T = void>
class Completer {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  struct State {
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
    bool done() const { return value.has_value() || error; }
  };

 public:
  Completer() = default;

  template <class U = T>
  requires(!std::is_void_v<U>) bool complete(U value) {
    if (m_state->done()) return false;
    m_state->value.emplace(std::move(value));
    resumeAll();
    return true;
  }
  template <class U = T>
  requires std::is_void_v<U>
  bool complete() {
    if (m_state->done()) return false;
    m_state->value.emplace();
    resumeAll();
    return true;
  }
  bool fail(std::exception_ptr error) {
    if (m_state->done()) return false;
    m_state->error = std::move(error);
    resumeAll();
    return true;
  }
  template <class E>
  bool fail(E error) {
    return fail(std::make_exception_ptr(std::move(error)));
  }

  bool isCompleted() const { return m_state->done(); }

  auto operator co_await() const noexcept {
    struct Awaiter {
      std::shared_ptr<State> state;
      bool await_ready() const noexcept { return state->done(); }
      void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
      T await_resume() {
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return *state->value;
      }
    };
    return Awaiter{m_state};
  }

  // The result as a task, for APIs that hand out QCoro::Task.
  QCoro::Task<T> task() const {
    auto state = m_state;  // keep the state alive for as long as the task waits
    co_return co_await Completer(state);
  }

 private:
  explicit Completer(std::shared_ptr<State> state) : m_state(std::move(state)) {}

  void resumeAll() {
    auto keep = m_state;  // a waiter may drop the last Completer copy
    auto waiters = std::exchange(keep->waiters, {});
    for (auto waiter : waiters) waiter.resume();
  }

  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace mrv
