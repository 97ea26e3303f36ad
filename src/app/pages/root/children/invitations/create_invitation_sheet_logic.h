#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "app/components/invitation_card/venue_details.h"
#include "app/models/venue.h"
#include "app/pages/root/children/invitations/invitations_logic.h"
#include "engine/clock.h"

namespace mrv {

// The sheet on which a member starts an invitation: catalogue icons and venues chosen in the
// matrix (one tab at a time), shown as a carousel in the order they were first chosen, a name,
// and create. The name lives in the tab's controller, so it survives closing the sheet; the
// choices do not. Creating is the tab controller's work.
class CreateInvitationSheetLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mrv::InvitationsLogic* tabLogic READ tabLogic WRITE setTabLogic NOTIFY tabLogicChanged)
  Q_PROPERTY(QStringList selectedIcons READ selectedIcons NOTIFY selectionChanged)
  Q_PROPERTY(QStringList selectedVenues READ selectedVenues NOTIFY selectionChanged)
  Q_PROPERTY(QStringList savedVenues READ savedVenues NOTIFY selectionChanged)
  Q_PROPERTY(QString mainTag READ mainTag NOTIFY selectionChanged)
  Q_PROPERTY(QVariantList playlist READ playlist NOTIFY playlistChanged)
  Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
  // The tab switch's thumb while it is dragged: its left edge, or -1 at rest.
  Q_PROPERTY(double thumbDragLeft READ thumbDragLeft NOTIFY thumbChanged)
  // The half shown as active: the tab nearest to the thumb, also during a drag.
  Q_PROPERTY(int shownTab READ shownTab NOTIFY thumbChanged)
  Q_PROPERTY(QString nameError READ nameError NOTIFY nameErrorChanged)
  // The name's limit, in characters as a reader counts them.
  Q_PROPERTY(int nameMaxLength READ nameMaxLength CONSTANT)
  // The indicator strip's current item, and whether it follows a dragged carousel (it then
  // switches and scrolls without animations). A change of both tells the mode first, so that the
  // strip knows how to show the new item.
  Q_PROPERTY(int indicatorIndex READ indicatorIndex NOTIFY indicatorIndexChanged)
  Q_PROPERTY(bool indicatorScrubbing READ indicatorScrubbing NOTIFY indicatorScrubbingChanged)
  // The desktop asks for reduced motion: the strip does not advance by itself.
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

 public:
  static constexpr int kNameMaxLength = 20;
  static constexpr double kSwipeDistance = 36;
  static constexpr double kFlingVelocity = 300;
  static constexpr Millis kAutoAdvance{4200};
  // The thumb's inset in the switch, on every side.
  static constexpr double kThumbInset = 3;

  explicit CreateInvitationSheetLogic(QObject* parent = nullptr);
  ~CreateInvitationSheetLogic() override;

  InvitationsLogic* tabLogic() const { return m_tab; }
  void setTabLogic(InvitationsLogic* tab);
  QStringList selectedIcons() const { return m_icons; }
  QStringList selectedVenues() const { return m_venues; }
  QStringList savedVenues() const { return m_saved; }
  QString mainTag() const { return m_icons.value(0); }
  // {key, identity, title, subtitle, glyph, image, venueId, slot}, in carousel order.
  QVariantList playlist() const;
  int tab() const { return m_tab_index; }
  void setTab(int tab);
  QString nameError() const { return m_nameError; }
  static int nameMaxLength() { return kNameMaxLength; }
  double thumbDragLeft() const { return m_thumbLeft.value_or(-1); }
  int shownTab() const;
  // The tab nearest to a thumb whose left edge is `left` in a switch of halves `half` wide (half
  // way rounds up to the venues).
  static int nearestTab(double left, double half);
  int indicatorIndex() const { return m_indicator; }
  bool indicatorScrubbing() const { return m_scrubbing; }
  bool reduceMotion() const { return m_reduceMotion; }
  void setReduceMotion(bool reduce);

  // The strip follows the carousel (clamped to the items), scrubbing while the carousel is
  // dragged; without a `scrubbing` the present mode stays. Nothing is reported back.
  Q_INVOKABLE void setIndicatorIndex(int index);
  Q_INVOKABLE void setIndicatorIndex(int index, bool scrubbing);
  // A tap on an anchor: that item becomes current and the carousel is asked to show it.
  Q_INVOKABLE void pickIndicator(int index);
  // A pointer held on the carousel or the strip stops the auto-advance until it lifts.
  Q_INVOKABLE void setHeld(bool held);

  // Matrix taps (toggle mode); each gives whether the item is now chosen.
  Q_INVOKABLE bool tapIcon(const QString& tag);
  Q_INVOKABLE bool tapVenue(const QString& id);
  // A long press on a saved venue's chip: asks, then takes it off the saved list and the
  // selection (`confirmed` answers without a dialog).
  Q_INVOKABLE void requestRemoveSavedVenue(const QString& id);
  QCoro::Task<> removeSavedVenue(QString id, std::optional<bool> confirmed = std::nullopt);
  // The add-venue button: a venue found in the venue search is saved and chosen.
  Q_INVOKABLE void requestAddVenue();
  QCoro::Task<> addVenue();
  // The carousel index of the item with this identity, or -1.
  Q_INVOKABLE int indexOf(const QString& identity) const;
  // A horizontal drag over the matrix: its moves, and its end with the velocity (px/s).
  Q_INVOKABLE void matrixDragMoved(double dx);
  Q_INVOKABLE void matrixDragEnded(double velocity);
  // The thumb follows a horizontal drag over the switch (`pointerX` within a switch `width`
  // wide); when the drag ends or is cancelled, the nearest tab is chosen.
  Q_INVOKABLE void dragThumb(double pointerX, double width);
  Q_INVOKABLE void endThumbDrag();

  // Create: true when the invitation was created; the tab's controller has closed the sheet by
  // then, before it opens the new card.
  QCoro::Task<bool> create();
  Q_INVOKABLE void requestCreate();
  Q_INVOKABLE void cancel();

 signals:
  void tabLogicChanged();
  void selectionChanged();
  void playlistChanged();
  void tabChanged();
  void thumbChanged();
  void nameErrorChanged();
  void done();
  void indicatorIndexChanged();
  void indicatorScrubbingChanged();
  void reduceMotionChanged();
  // The carousel shows the item with this identity.
  void showRequested(const QString& identity);
  // A venue from the search joined the saved and chosen ones.
  void venueAdded(const QString& id);

 private:
  void rebuild();
  void restartAutoAdvance();
  QVariantMap itemFor(const QString& key) const;
  // The saved list changed in the tab's controller (or the sheet edited it).
  void followSaved();
  // The sheet changed the saved list: the tab's controller writes it a little later.
  void saveSavedList();

  QPointer<InvitationsLogic> m_tab;
  QStringList m_icons;
  QStringList m_venues;
  QStringList m_saved;
  QStringList m_keys;
  // Details of the saved venues only.
  VenueDetails m_venueDetails;
  int m_tab_index = 0;
  double m_drag = 0;
  std::optional<double> m_thumbLeft;
  double m_thumbHalf = 0;
  QString m_nameError;
  int m_indicator = 0;
  bool m_scrubbing = false;
  bool m_reduceMotion = false;
  bool m_held = false;
  Timer m_autoAdvance;
};

}  // namespace mrv
