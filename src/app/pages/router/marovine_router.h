#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/navigation/navigator.h"
#include "app/navigation/page_route.h"
#include "app/pages/router/page_map.h"
#include "app/pages/router/route_config.h"
#include "engine/completer.h"
#include "engine/service_registry.h"

namespace mrv {

class GuardSession;
class TabsRouter;

// The app's one root stack router: its route list with the guards of each route, the page map,
// and the stack of open pages as a list model (top page last) that RouterView shows. Every screen
// that navigates finds it in the service registry. Navigation runs each guard of the asked route
// in order; a redirect opens the guard's target instead, and the asked route stays unopened.
class MarovineRouter : public QAbstractListModel, public Service, public Navigator {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The router is made at start-up")
  Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
  Q_PROPERTY(QString topRouteName READ topRouteName NOTIFY depthChanged)

 public:
  enum Role {
    RouteNameRole = Qt::UserRole + 1,
    PageSourceRole,
    PagePropertiesRole,
    TabsRole,
    EntryKeyRole
  };

  // The root route's tabs in tab index order, as the root view shows them.
  static const QStringList kRootTabs;

  // Opens the initial route of the list. The guards read `session` at each decision.
  explicit MarovineRouter(std::shared_ptr<GuardSession> session, QObject* parent = nullptr);
  ~MarovineRouter() override;

  // The route list, in order (a new list on each call).
  std::vector<RouteConfig> routes() const;
  const PageMap& pageMap() const { return m_pageMap; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Each returns whether the asked route opened.
  bool push(const PageRoute& route) override;
  // Replaces the top page.
  bool replace(const PageRoute& route);
  // Opens `route` and waits until its page is closed: with the result it was popped with, or with
  // no result when it was replaced or removed, or when it did not open at all.
  QCoro::Task<QVariant> pushAndAwaitClose(PageRoute route) override;
  // Resets the stack to `routes`, opened in order; a route that does not open ends the list there.
  void replaceAll(const QList<PageRoute>& routes) override;
  // Closes the top page with `result`; the last page is never popped.
  Q_INVOKABLE bool pop(const QVariant& result = QVariant()) override;
  Q_INVOKABLE bool canPop() const;

  int depth() const override { return static_cast<int>(m_stack.size()); }
  QString topRouteName() const override;
  QStringList stackNames() const override;
  const PageRoute& routeAt(int row) const override;
  // The tabs of an open page whose route has children; null for other pages.
  TabsRouter* tabsAt(int row) const;

 signals:
  void depthChanged();
  // A page was opened on top of the stack (not in place of the top page).
  void routePushed(const QString& routeName);

 private:
  struct Entry;
  enum class Operation { Push, Replace };

  std::optional<Completer<QVariant>> navigate(const PageRoute& route, Operation operation);
  void open(const PageRoute& route, const RouteConfig& config, Operation operation);
  // Removes rows [first, end) and then tells their waiters, so a waiter that navigates again
  // sees the stack already changed.
  void closeRows(int first, int end, const QVariant& result = QVariant());
  const RouteConfig* configOf(const QString& name) const;

  std::shared_ptr<GuardSession> m_session;
  PageMap m_pageMap;
  std::vector<RouteConfig> m_routes;
  std::vector<std::unique_ptr<Entry>> m_stack;
  int m_nextKey = 1;
};

}  // namespace mrv
