#pragma once

#include <QtQml/qqmlregistration.h>
#include <QEasingCurve>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "engine/clock.h"

class QPropertyAnimation;
class QQuickItem;

namespace mrv {

// The scrolling of the invitations list that the app does itself: to the top for a new
// invitation, to an expanded card, and back to where the list was once that card collapses. The
// view hands it its list and tells it which card shows which invitation; a card is found again
// through its invitation id, since the list makes and reuses card items as it scrolls. It also
// tells whether a change of the list's offset came from the member's hand or from the app.
class InvitationsListScroll : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the invitations tab's controller")

 public:
  enum class Direction { Idle, Forward, Reverse };

  static constexpr int kTopPasses = 8;
  static constexpr Millis kTopPass{280};
  static constexpr Millis kTopPause{80};
  static constexpr Millis kPositionPoll{16};
  static constexpr Millis kPositionWait{3000};
  static constexpr int kExpandAttempts = 32;
  static constexpr Millis kExpandAttempt{40};
  static constexpr Millis kReveal{400};
  static constexpr Millis kSecondReveal{320};
  static constexpr Millis kRestore{280};

  explicit InvitationsListScroll(QObject* parent = nullptr);
  ~InvitationsListScroll() override;

  // The list of cards (a ListView); null detaches it.
  Q_INVOKABLE void attach(QQuickItem* list);
  // The card item now showing the invitation `id`, or none when it went back to the list's pool.
  Q_INVOKABLE void mountCard(const QString& id, QQuickItem* card);
  Q_INVOKABLE void unmountCard(const QString& id, QQuickItem* card);
  // The invitation the tab shows expanded; a reveal acts only for it.
  void setExpandedIdSource(std::function<QString()> source) { m_expandedId = std::move(source); }

  bool hasPosition() const;
  double offset() const;
  bool cardMounted(const QString& id) const;

  // Drops what a pending expand scroll still had to do.
  void cancelExpandSchedule();
  // Remembers the offset to return to after a collapse.
  void captureBeforeExpand();
  void restoreAfterCollapse();
  // After the next frame, finds the card of `id` (it may not be made yet) and brings its top to
  // the top of the list, then once more a moment later when the card has grown meanwhile.
  void scheduleAfterExpanded(const QString& id);
  void revealExpanded(const QString& id);
  void scrollToTop();
  // Everything pending stops; the list is left where it is.
  void stop();

 signals:
  // The list's offset changed by the member's drag or fling (Forward: towards its start) or by
  // the app's own scrolling (Idle).
  void scrolled(mrv::InvitationsListScroll::Direction direction);
  // A card was brought to the top (the view and tests follow the choreography through it).
  void revealed(const QString& id);

 private slots:
  void onOffsetChanged();
  void onDraggingChanged();

 private:
  double startOffset() const;
  double endOffset() const;
  void animateTo(double target, Millis duration, const QEasingCurve& curve,
                 std::function<void()> done = {});
  void topPass(int left);
  void topWait(int left, Millis waited);
  void findExpanded(const QString& id, quint64 token, int attempt);

  QPointer<QQuickItem> m_list;
  QHash<QString, QPointer<QQuickItem>> m_cards;
  std::function<QString()> m_expandedId;
  QPropertyAnimation* m_animation;
  std::function<void()> m_animationDone;
  quint64 m_expandToken = 0;
  std::optional<double> m_savedOffset;
  double m_lastOffset = 0;
  Timer m_expandTimer;
  Timer m_topTimer;
};

}  // namespace mrv
