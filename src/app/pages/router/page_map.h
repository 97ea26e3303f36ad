#pragma once

#include <QHash>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>

namespace mrv {

class PageRoute;

// The page a route opens: a QML file of the App module and the properties it is created with.
struct RoutePage {
  QUrl source;
  QVariantMap properties;
};

// For every route name, the builder that turns the route's arguments into its page.
class PageMap {
 public:
  using Builder = std::function<RoutePage(const PageRoute&)>;

  PageMap();

  bool contains(const QString& routeName) const { return m_builders.contains(routeName); }
  QStringList routeNames() const { return m_builders.keys(); }
  // Throws Error "invalid-argument" for a route without a page, or whose argument record is not
  // the one its page reads (a programming error of the caller).
  RoutePage build(const PageRoute& route) const;

 private:
  QHash<QString, Builder> m_builders;
};

}  // namespace mrv
