#pragma once

#include <QList>
#include <functional>
#include <memory>
#include <utility>

#include "engine/subscription.h"

namespace mrv {

// Events told to any number of listeners, in the order they listened. A stream made with
// Unheard::Keep holds the events told while nobody listens and hands them to the next listener, so
// what arrives during start-up (a link, a push) is not lost.
template <class T>
class EventStream {
 public:
  using Listener = std::function<void(const T&)>;
  enum class Unheard { Drop, Keep };

  explicit EventStream(Unheard unheard = Unheard::Drop)
      : m_state(std::make_shared<State>()), m_unheard(unheard) {}
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  [[nodiscard]] Subscription listen(Listener listener) {
    const quint64 id = m_state->nextId++;
    m_state->listeners.append({id, listener});
    for (const T& event : std::exchange(m_state->unheard, {})) listener(event);
    return Subscription([weak = std::weak_ptr<State>(m_state), id] {
      if (auto state = weak.lock())
        state->listeners.removeIf([id](const auto& entry) { return entry.first == id; });
    });
  }

  // Listeners added or cancelled while an event is being told take effect from the next one.
  void tell(const T& event) {
    if (m_state->listeners.isEmpty()) {
      if (m_unheard == Unheard::Keep) m_state->unheard.append(event);
      return;
    }
    const auto snapshot = m_state->listeners;
    for (const auto& entry : snapshot) entry.second(event);
  }

 private:
  struct State {
    quint64 nextId = 1;
    QList<std::pair<quint64, Listener>> listeners;
    QList<T> unheard;
  };

  std::shared_ptr<State> m_state;
  Unheard m_unheard;
};

}  // namespace mrv
