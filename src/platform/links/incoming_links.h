#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "engine/event_stream.h"
#include "engine/subscription.h"

namespace mrv::platform {

// The stream of links the operating system hands the app: the ones it was started with, and the
// ones that arrive later (a second start of the same profile forwards its links here).
class IncomingLinks {
 public:
  static constexpr const char* kInterfaceId = "marovine.incoming_links";

  explicit IncomingLinks(QStringList initialLinks = {});

  const QStringList& initialLinks() const { return m_initial; }
  // A link that arrived while nobody listened (a second start during the app's own start-up) is
  // handed to the first listener, so no link is lost.
  [[nodiscard]] Subscription listen(std::function<void(const QString&)> onLink);
  // Called by the host for each link that arrives while the app runs.
  void deliver(const QString& link);

 private:
  QStringList m_initial;
  EventStream<QString> m_links{EventStream<QString>::Unheard::Keep};
};

}  // namespace mrv::platform
