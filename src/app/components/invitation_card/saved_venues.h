#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "engine/clock.h"

namespace mrv {
namespace platform {
class Preferences;
}
namespace platform::store {
class DocumentStore;
}
class FollowedStoresService;

// The invitations tab's saved venues: the venues a member links to its invitations, and the
// active ones among them that a new invitation takes. Kept at once in these lists, a mirror in the
// preferences and the member's own document; followed venues join the saved ones, and once they
// have, taking a venue off the saved list unfollows it. Every operation logs its own failure and
// completes.
class SavedVenues : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("held by InvitationsLogic")
  Q_PROPERTY(QStringList savedIds READ savedIds NOTIFY changed)
  Q_PROPERTY(QStringList activeIds READ activeIds NOTIFY changed)

 public:
  static constexpr auto kSavedKey = "saved_activity_commercial_presence_ids";
  static constexpr auto kActiveKey = "saved_activity_commercial_presence_active_ids";
  static constexpr std::chrono::milliseconds kPersistDelay{450};

  struct Dependencies {
    std::shared_ptr<platform::Preferences> prefs;
    // Null: the app's.
    std::shared_ptr<platform::store::DocumentStore> store;
    FollowedStoresService* followed = nullptr;
    std::function<std::optional<QString>()> signedInUid;
  };

  explicit SavedVenues(Dependencies dependencies, QObject* parent = nullptr);
  ~SavedVenues() override;

  QStringList savedIds() const { return m_saved; }
  QStringList activeIds() const { return m_active; }
  // The venue matrix's edits, written later by schedulePersist.
  void setLists(QStringList saved, QStringList active);

  // Preferences first, then the member document.
  QCoro::Task<> bootstrap();
  void loadFromPrefs();
  QCoro::Task<> loadFromMember();
  QCoro::Task<> linkFollowed();
  // One persist for edits that come within kPersistDelay of each other.
  void schedulePersist();
  QCoro::Task<> persist();
  QCoro::Task<> mergeIntoAccount(QStringList ids);
  // The followed-venues service's hook: it has written the member document itself.
  void onPresenceLink(const QString& venueId, bool followed);
  // Puts onPresenceLink into the service's hook; close (or the destructor) takes it out again
  // when it is still this one's.
  void installHook();
  // The tab closes: a persist still waiting is dropped and the hook goes.
  void close();

 signals:
  void changed();

 private:
  void mirrorToPrefs();
  QCoro::Task<> writeToMember(QString uid);
  QCoro::Task<> followMissing(QStringList ids);
  QCoro::Task<> unfollowRemoved();
  std::optional<QString> uid() const;
  std::shared_ptr<platform::store::DocumentStore> store() const;

  Dependencies m_deps;
  QStringList m_saved;
  QStringList m_active;
  bool m_linked = false;
  bool m_linking = false;
  bool m_hookInstalled = false;
  Timer m_persistTimer;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
