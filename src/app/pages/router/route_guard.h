#pragma once

#include <QString>
#include <optional>

#include "app/navigation/page_route.h"

namespace mrv {

enum class RedirectMode {
  Push,     // the target goes on top of the stack
  Replace,  // the target takes the place of the current top page
};

// What a guard decides about one navigation. A guard either lets it go on (`next`) or sends it
// elsewhere (`redirect`); after a redirect the navigation stays unresolved, so the asked route
// does not open. A guard that does neither holds the navigation, which then does not open either.
class NavigationResolver {
 public:
  enum class Outcome { Pending, Next, Redirect };
  struct Redirection {
    PageRoute target;
    RedirectMode mode;
  };

  explicit NavigationResolver(PageRoute route) : m_route(std::move(route)) {}

  // The route asked for.
  const PageRoute& route() const { return m_route; }

  void next() { m_outcome = Outcome::Next; }
  void redirect(PageRoute target, RedirectMode mode) {
    m_outcome = Outcome::Redirect;
    m_redirection.emplace(Redirection{std::move(target), mode});
  }

  Outcome outcome() const { return m_outcome; }
  const std::optional<Redirection>& redirection() const { return m_redirection; }

 private:
  PageRoute m_route;
  Outcome m_outcome = Outcome::Pending;
  std::optional<Redirection> m_redirection;
};

// Runs every time the router is about to open a route that carries it.
class RouteGuard {
 public:
  virtual ~RouteGuard() = default;
  virtual QString name() const = 0;
  virtual void onNavigation(NavigationResolver& resolver) const = 0;
};

}  // namespace mrv
