#pragma once

#include <memory>

namespace mrv {

// Lets a continuation find out whether its owner (a controller, a page) still exists before it
// touches it. The owner holds an AliveFlag as a member; a continuation captures a guard.
class AliveFlag {
 public:
  class Guard {
   public:
    bool alive() const { return !m_token.expired(); }
    explicit operator bool() const { return alive(); }

   private:
    friend class AliveFlag;
    explicit Guard(std::weak_ptr<const int> token) : m_token(std::move(token)) {}
    std::weak_ptr<const int> m_token;
  };

  AliveFlag() = default;
  // A copy is a new owner with a life of its own.
  AliveFlag(const AliveFlag&) : AliveFlag() {}
  // Keeps its own life, so assigning itself is harmless.
  AliveFlag& operator=(const AliveFlag&) {  // NOLINT(bugprone-unhandled-self-assignment)
    return *this;
  }

  Guard guard() const { return Guard(m_token); }
  // Ends the life early (for owners that close before they are destroyed).
  void kill() { m_token.reset(); }

 private:
  std::shared_ptr<const int> m_token = std::make_shared<const int>(0);
};

}  // namespace mrv
