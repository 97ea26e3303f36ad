#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include <QString>

#include "engine/error.h"

namespace mrv::test {

// Runs the event loop until the task ends and gives its result, or throws its error. A task that
// has not ended after `limitMs` of real time fails the wait, so a broken test cannot hang. (A task
// that waits on the fake clock needs the test to advance the clock first.)
template <class T>
T await(QCoro::Task<T>&& task, int limitMs = 10000) {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  QEventLoop loop;
  std::optional<Stored> value;
  std::exception_ptr error;
  bool done = false;
  auto runner = [](QCoro::Task<T> work, std::optional<Stored>& out, std::exception_ptr& err,
                   bool& finished, QEventLoop& l) -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(work);
        out.emplace();
      } else {
        out.emplace(co_await std::move(work));
      }
    } catch (...) {
      err = std::current_exception();
    }
    finished = true;
    l.quit();
  }(std::move(task), value, error, done, loop);
  if (!done) {
    QTimer::singleShot(limitMs, &loop, [&loop] { loop.quit(); });
    loop.exec();
  }
  if (!done) throw std::runtime_error("the task did not finish in time");
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

template <class T>
T await(QCoro::Task<T>& task, int limitMs = 10000) {
  return await(std::move(task), limitMs);
}

// For fixtures: `run(task)` for its result, `errorOf(task)` for the code of the mrv::Error it
// fails with and `messageOf(task)` for its message ("" when it succeeds).
struct TaskHelpers {
  template <class T>
  static T run(QCoro::Task<T>&& task) {
    return await(std::move(task));
  }
  template <class T>
  static QString errorOf(QCoro::Task<T>&& task) {
    const std::optional<Error> failure = caught(std::move(task));
    return failure ? failure->code() : QString();
  }
  template <class T>
  static QString messageOf(QCoro::Task<T>&& task) {
    const std::optional<Error> failure = caught(std::move(task));
    return failure ? failure->message() : QString();
  }

 private:
  template <class T>
  static std::optional<Error> caught(QCoro::Task<T>&& task) {
    try {
      await(std::move(task));
    } catch (const Error& e) {
      return e;
    }
    return std::nullopt;
  }
};

}  // namespace mrv::test
