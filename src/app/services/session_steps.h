#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/subscription.h"

namespace mrv {

// The steps other services add to one moment of the member session (signed in, signing out, ...).
// The session awaits them one after another in the order they were added (or, for a moment whose
// steps are independent, all at once), so a later subsystem takes part by adding a step rather
// than by editing the session; a step's failure stops the rest (or, run together, follows their
// end) and reaches the session's caller, as if the session had done the step itself.
template <class Event>
class SessionSteps {
 public:
  using Step = std::function<QCoro::Task<>(const Event&)>;

  SessionSteps() : m_state(std::make_shared<State>()) {}
  SessionSteps(const SessionSteps&) = delete;
  SessionSteps& operator=(const SessionSteps&) = delete;

  [[nodiscard]] Subscription add(Step step) {
    const quint64 id = m_state->nextId++;
    m_state->steps.append({id, std::move(step)});
    return Subscription([weak = std::weak_ptr<State>(m_state), id] {
      if (auto state = weak.lock())
        state->steps.removeIf([id](const auto& entry) { return entry.first == id; });
    });
  }

  // Steps added or removed while the moment runs take part from the next one.
  QCoro::Task<> run(Event event) const {
    const auto steps = m_state->steps;
    for (const auto& entry : steps) {
      auto step = entry.second(event);
      co_await std::move(step);
    }
  }

  // For a moment whose steps do not depend on one another: all of them start at once, so the
  // moment lasts as long as its longest step rather than the sum of all. Each runs to its end;
  // then the failure of the first one added (if any) reaches the caller.
  QCoro::Task<> runTogether(Event event) const {
    const auto steps = m_state->steps;
    std::vector<QCoro::Task<>> running;
    running.reserve(static_cast<std::size_t>(steps.size()));
    for (const auto& entry : steps) running.push_back(entry.second(event));
    std::exception_ptr failure;
    for (auto& step : running) {
      try {
        co_await std::move(step);
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }

 private:
  struct State {
    quint64 nextId = 1;
    QList<std::pair<quint64, Step>> steps;
  };
  std::shared_ptr<State> m_state;
};

}  // namespace mrv
