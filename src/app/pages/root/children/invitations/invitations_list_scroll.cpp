/*
 * Moves the list by animating its contentY, with one animation shared by the scrolls to the top,
 * to an expanded card and back after a collapse. Starting one of them replaces the one in
 * progress. Work that must wait for cards or layout is retried on timers, and a token makes older
 * expand requests give up. Changes of contentY come back through onOffsetChanged, which sorts them
 * into the member's scrolling, the app's own and mere layout.
 */
#include "invitations_list_scroll.h"

#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/service_registry.h"

namespace mrv {

namespace {

double number(const QObject* object, const char* name) {
  return object->property(name).toDouble();
}

// The platform's ease-in-out curve: slow at both ends, as the rest of the app's motion.
QEasingCurve easeInOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
  return curve;
}

QEasingCurve easeOutCubic() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1.0, 1.0));
  return curve;
}

}  // namespace

InvitationsListScroll::InvitationsListScroll(QObject* parent)
    : QObject(parent), m_animation(new QPropertyAnimation(this)) {
  m_animation->setPropertyName("contentY");
  connect(m_animation, &QAbstractAnimation::finished, this, [this] {
    // The slot is emptied before the call, so the callback can set a new one without destroying
    // itself while it runs.
    if (auto done = std::exchange(m_animationDone, {})) done();
  });
}

InvitationsListScroll::~InvitationsListScroll() = default;

// Stops before retargeting, so a running animation never carries over to another list. The last
// offset is taken before connecting, which makes the first reported change a true difference.
void InvitationsListScroll::attach(QQuickItem* list) {
  if (m_list == list) return;
  stop();
  if (m_list) disconnect(m_list, nullptr, this, nullptr);
  m_list = list;
  m_animation->setTargetObject(list);
  if (!list) return;
  m_lastOffset = offset();
  connect(list, SIGNAL(contentYChanged()), this, SLOT(onOffsetChanged()));
  // The member's hand takes over from the app's scrolling.
  connect(list, SIGNAL(draggingChanged()), this, SLOT(onDraggingChanged()));
}

void InvitationsListScroll::onDraggingChanged() {
  if (m_list && m_list->property("dragging").toBool()) {
    // The callback goes first: it would arm the next pass of scrollToTop and pull the list away
    // from the member's hand.
    m_animationDone = {};
    m_animation->stop();
  }
}

void InvitationsListScroll::mountCard(const QString& id, QQuickItem* card) {
  if (id.isEmpty() || !card) return;
  m_cards.insert(id, card);
}

void InvitationsListScroll::unmountCard(const QString& id, QQuickItem* card) {
  const auto it = m_cards.constFind(id);
  // A new card may take over an id before the old one is released. If B mounted it after A, A's
  // late unmount must leave B in place.
  if (it != m_cards.constEnd() && it->data() == card) m_cards.remove(id);
}

bool InvitationsListScroll::hasPosition() const {
  return m_list && m_list->window() && m_list->isVisible() && m_list->height() > 0;
}

double InvitationsListScroll::offset() const {
  return m_list ? number(m_list, "contentY") : 0;
}

// Needs an attached list, as endOffset does; callers check this first. With originY 0 and a top
// margin of 16, the start is -16.
double InvitationsListScroll::startOffset() const {
  return number(m_list, "originY") - number(m_list, "topMargin");
}

double InvitationsListScroll::endOffset() const {
  const double end = number(m_list, "originY") + number(m_list, "contentHeight") +
                     number(m_list, "bottomMargin") - m_list->height();
  // Content of 1000, a bottom margin of 20 and a height of 600 end at 420. Content shorter than
  // the list would end before the start, so the start is used and the range stays valid for
  // std::clamp.
  return std::max(startOffset(), end);
}

bool InvitationsListScroll::cardMounted(const QString& id) const {
  const QPointer<QQuickItem> card = m_cards.value(id);
  // A reused card item may show another invitation by now.
  return card && card->window() && card->property("activityId").toString() == id;
}

// Starts from the present offset, so replacing a scroll midway causes no jump. The old callback is
// dropped before the stop and the new one set after it, so neither runs for the wrong animation.
void InvitationsListScroll::animateTo(double target, Millis duration, const QEasingCurve& curve,
                                      std::function<void()> done) {
  m_animationDone = {};
  m_animation->stop();
  m_animation->setStartValue(offset());
  m_animation->setEndValue(target);
  m_animation->setDuration(static_cast<int>(duration.count()));
  m_animation->setEasingCurve(curve);
  m_animationDone = std::move(done);
  m_animation->start();
}

void InvitationsListScroll::onOffsetChanged() {
  const double now = offset();
  const double delta = now - m_lastOffset;
  // Updated before the returns below, so movement past an end is not added to the next change.
  m_lastOffset = now;
  if (delta == 0 || !m_list) return;
  // Pulled past an end and springing back: the list itself has not scrolled.
  if (now < startOffset() - 0.5 || now > endOffset() + 0.5) return;
  if (m_list->property("moving").toBool()) {
    emit scrolled(delta < 0 ? Direction::Forward : Direction::Reverse);
  } else if (m_animation->state() == QAbstractAnimation::Running) {
    emit scrolled(Direction::Idle);
  }
  // Anything else is the list laying out its cards, which scrolls nothing.
}

void InvitationsListScroll::cancelExpandSchedule() {
  // A callback already handed to afterNextFrame is not cancelled here; it finds its token outdated
  // and does nothing. The timer covers the later steps.
  ++m_expandToken;
  m_expandTimer.cancel();
}

void InvitationsListScroll::captureBeforeExpand() {
  if (hasPosition()) m_savedOffset = offset();
}

void InvitationsListScroll::restoreAfterCollapse() {
  // Taken out at once, so one capture serves one collapse, even when the list has no position now.
  const std::optional<double> saved = std::exchange(m_savedOffset, std::nullopt);
  if (!saved || !hasPosition()) return;
  // The list may have become shorter meanwhile: a saved 900 with an end of 420 returns to 420.
  const double target = std::clamp(*saved, startOffset(), endOffset());
  if (std::abs(target - offset()) < 1) return;
  animateTo(target, kRestore, easeInOut());
}

void InvitationsListScroll::scheduleAfterExpanded(const QString& id) {
  cancelExpandSchedule();
  // Read after the cancel has raised it, or this request would count as outdated itself.
  const quint64 token = m_expandToken;
  const QPointer<InvitationsListScroll> alive(this);
  ServiceRegistry::instance().afterNextFrame([alive, id, token] {
    if (alive) alive->findExpanded(id, token, 0);
  });
}

void InvitationsListScroll::findExpanded(const QString& id, quint64 token, int attempt) {
  const auto current = [this, id, token] {
    return token == m_expandToken && m_expandedId && m_expandedId() == id;
  };
  if (!current()) return;
  if (!cardMounted(id)) {
    // Looks up to 32 times, 40 ms apart, so it gives up after about 1.2 seconds. Another expanded
    // card or a newer request ends the search sooner.
    if (attempt + 1 >= kExpandAttempts) return;
    m_expandTimer = clock().singleShot(
        kExpandAttempt, [this, id, token, attempt] { findExpanded(id, token, attempt + 1); });
    return;
  }
  revealExpanded(id);
  // The card may still be growing into its expanded face: bring its top up once more.
  m_expandTimer = clock().singleShot(kSecondReveal, [this, id, current] {
    if (current() && cardMounted(id)) revealExpanded(id);
  });
}

void InvitationsListScroll::revealExpanded(const QString& id) {
  if (!m_expandedId || m_expandedId() != id || !cardMounted(id) || !hasPosition()) return;
  auto* content = m_list->property("contentItem").value<QQuickItem*>();
  if (!content) return;
  // Measured in the content item, the card's y is on the same scale as contentY. A card near the
  // end may not reach the top, as the target is limited to the end offset.
  const double top = m_cards.value(id)->mapToItem(content, QPointF(0, 0)).y();
  animateTo(std::clamp(top, startOffset(), endOffset()), kReveal, easeInOut());
  emit revealed(id);
}

void InvitationsListScroll::scrollToTop() {
  m_topTimer.cancel();
  topPass(kTopPasses);
}

// One pass scrolls, pauses 80 ms and hands over to the next, which measures the start again
// because layout may have moved it. The chain ends once the list is at the top, or after eight
// passes.
void InvitationsListScroll::topPass(int left) {
  if (left <= 0) return;
  topWait(left, Millis(0));
}

void InvitationsListScroll::topWait(int left, Millis waited) {
  const auto pause = [this, left] {
    m_topTimer = clock().singleShot(kTopPause, [this, left] { topPass(left - 1); });
  };
  if (hasPosition()) {
    const double start = startOffset();
    // At the top: nothing more to do.
    if (std::abs(offset() - start) <= 0.5) return;
    animateTo(start, kTopPass, easeOutCubic(), pause);
    return;
  }
  // Without a position it polls every 16 ms; after 3 seconds the wait uses up this pass and the
  // next begins counting from zero.
  if (waited >= kPositionWait) {
    pause();
    return;
  }
  m_topTimer = clock().singleShot(kPositionPoll,
                                  [this, left, waited] { topWait(left, waited + kPositionPoll); });
}

// The offset saved for a collapse is kept; only timers, callbacks and the animation end.
void InvitationsListScroll::stop() {
  cancelExpandSchedule();
  m_topTimer.cancel();
  m_animationDone = {};
  m_animation->stop();
}

}  // namespace mrv
