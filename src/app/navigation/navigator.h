#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "app/navigation/page_route.h"

namespace mrv {

// The page stack as services see it: routes in, routes out, no pages. The router implements it;
// a service that opens a page reaches it through registeredNavigator() and so never depends on
// the pages themselves.
class Navigator {
 public:
  virtual ~Navigator() = default;

  // Each returns whether the asked route opened.
  virtual bool push(const PageRoute& route) = 0;
  // Opens `route` and waits until its page is closed, with the result it was popped with.
  virtual QCoro::Task<QVariant> pushAndAwaitClose(PageRoute route) = 0;
  // Resets the stack to `routes`, opened in order.
  virtual void replaceAll(const QList<PageRoute>& routes) = 0;
  // Closes the top page with `result`; the last page is never popped.
  virtual bool pop(const QVariant& result = QVariant()) = 0;

  virtual int depth() const = 0;
  virtual QString topRouteName() const = 0;
  virtual QStringList stackNames() const = 0;
  virtual const PageRoute& routeAt(int row) const = 0;
};

// The router of the service registry; none until start-up (or a test) has put one.
Navigator* registeredNavigator();

}  // namespace mrv
