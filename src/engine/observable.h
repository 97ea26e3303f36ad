#pragma once

#include <QVector>
#include <functional>
#include <memory>
#include <utility>

#include "engine/subscription.h"

namespace mrv {

// A value that tells its listeners when it changes; setting an equal value tells nobody.
template <class T>
class Observable {
 public:
  using Listener = std::function<void(const T&)>;

  Observable() = default;
  explicit Observable(T initial) : m_value(std::move(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  const T& get() const { return m_value; }
  const T& operator()() const { return m_value; }

  // Returns whether the value changed.
  bool set(T value) {
    if (value == m_value) return false;
    m_value = std::move(value);
    notify();
    return true;
  }

  // Tells the listeners the value again, for when what it stands for changed behind it.
  void notifyAgain() { notify(); }

  // Listeners added or cancelled while a change is being told take effect from the next change.
  [[nodiscard]] Subscription listen(Listener listener) {
    const quint64 id = m_state->nextId++;
    m_state->listeners.append({id, std::make_shared<Listener>(std::move(listener))});
    return Subscription([weak = std::weak_ptr<State>(m_state), id] {
      if (auto state = weak.lock()) {
        state->listeners.removeIf([id](const auto& entry) { return entry.first == id; });
      }
    });
  }

 private:
  struct State {
    quint64 nextId = 1;
    QVector<std::pair<quint64, std::shared_ptr<Listener>>> listeners;
  };

  void notify() {
    const auto snapshot = m_state->listeners;
    const T value = m_value;
    for (const auto& entry : snapshot) (*entry.second)(value);
  }

  T m_value{};
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

}  // namespace mrv
