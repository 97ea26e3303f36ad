#include "user_info_logic.h"

#include <QDebug>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include "app/components/group_list/group_list_bottom_sheet.h"
#include "app/components/guest_login_prompt.h"
#include "app/components/invitation_apply/join_request_sheet.h"
#include "app/i18n/translator.h"
#include "app/models/friend.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/direct_chat_service.h"
#include "app/services/last_online_visibility.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/pending_web_activity_login_join_service.h"
#include "app/services/share_entries.h"
#include "app/services/share_link_index_service.h"
#include "app/services/user_service.h"
#include "app/services/web_deeplink_service.h"
#include "app/utils/crash_reports.h"
#include "app/utils/frame_callbacks.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using models::Activity;
using models::Person;
using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::Query;
using platform::store::QuerySnapshot;
using platform::store::Value;

const QStringList kLiveStates{QStringLiteral("scheduled"), QStringLiteral("rescheduled"),
                              QStringLiteral("ongoing")};

QVariantMap rowOf(const Activity& activity) {
  return {{QStringLiteral("id"), activity.id.value_or(QString())},
          {QStringLiteral("activity"), QVariant::fromValue(activity)}};
}

platform::store::ArrayValue arrayOf(const QStringList& texts) {
  platform::store::ArrayValue out;
  for (const QString& text : texts) out.append(Value(text));
  return out;
}

QStringList textsOf(const QVariant& value) {
  QStringList out;
  for (const QVariant& item : value.toList()) {
    const QString text = item.toString().trimmed();
    if (!text.isEmpty()) out.append(text);
  }
  return out;
}

bool isPermissionDenied(const Error& error) {
  return error.code() == QLatin1String(errc::kPermissionDenied);
}

}  // namespace

// ---- UserInfoState ----

void UserInfoState::setCarouselPage(int page) {
  if (page == m_carouselPage) return;
  m_carouselPage = page;
  emit carouselPageChanged();
}

void UserInfoState::setSelectedActivityId(const QString& id) {
  if (id == m_selectedActivityId) return;
  m_selectedActivityId = id;
  emit selectedActivityIdChanged();
}

void UserInfoState::setActionBarVisible(bool visible) {
  if (visible == m_actionBarVisible) return;
  m_actionBarVisible = visible;
  emit actionBarVisibleChanged();
}

void UserInfoState::setViewerPosition(const QVariant& position) {
  m_viewerPosition = position;
  emit viewerPositionChanged();
}

void UserInfoState::setTitleReveal(double reveal) {
  const double clamped = std::clamp(reveal, 0.0, 1.0);
  if (std::abs(clamped - m_titleReveal) <= kTitleRevealStep) return;
  m_titleReveal = clamped;
  emit titleRevealChanged();
}

// ---- UserInfoLogic ----

UserInfoLogic::Dependencies UserInfoLogic::Dependencies::fromApp() {
  return {.store = models::globalDocumentStore(),
          .functions = PluginRegistry::instance().tryGet<platform::functions::CallableFunctions>(),
          .signedInUid = signedInAccountUid};
}

UserInfoLogic::UserInfoLogic(QString uid, std::optional<QString> invitationId,
                             std::optional<bool> fromWeb, std::optional<bool> fromScanner,
                             Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_uid(uid.trimmed()),
      m_invitationId(std::move(invitationId)),
      m_fromWeb(fromWeb),
      m_fromScanner(fromScanner.value_or(false)),
      m_deps(std::move(dependencies)),
      m_state(new UserInfoState(this)),
      m_hideOnlineUntil(DateTime::now(false).addSecs(-24 * 3600)) {
  if (!m_deps.store) m_deps.store = models::globalDocumentStore();
  const auto viewer = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  m_viewer = viewer.value_or(QString()).trimmed();
}

UserInfoLogic::~UserInfoLogic() {
  *m_alive = false;
}

QString UserInfoLogic::tagFor(const QString& uid, std::optional<bool> fromScanner,
                              std::optional<bool> fromWeb,
                              const std::optional<QString>& invitationId) {
  const auto flag = [](std::optional<bool> value) {
    return value.value_or(false) ? QStringLiteral("true") : QStringLiteral("false");
  };
  return QStringLiteral("UserInfoLogic|") + uid + QLatin1Char('|') +
         invitationId.value_or(QString()) + QLatin1Char('|') + flag(fromWeb) + QLatin1Char('|') +
         flag(fromScanner);
}

QStringList UserInfoLogic::groupIdsForActivityGroupsQuery(const QStringList& groupIds) {
  QStringList out{QStringLiteral("all")};
  for (const QString& id : groupIds) {
    if (id.isEmpty() || id == QLatin1String("all")) continue;
    if (out.size() >= kMembershipFilterMax) break;
    out.append(id);
  }
  return out;
}

DirectChatService* UserInfoLogic::chats() const {
  return m_deps.chats ? m_deps.chats : ServiceRegistry::instance().tryFind<DirectChatService>();
}

UserService* UserInfoLogic::users() const {
  return m_deps.users ? m_deps.users : ServiceRegistry::instance().tryFind<UserService>();
}

void UserInfoLogic::track(QCoro::Task<> work, QString what) {
  ++m_pending;
  spawn(
      [](QCoro::Task<> task, UserInfoLogic* self, std::shared_ptr<bool> alive,
         QString what) -> QCoro::Task<> {
        try {
          co_await std::move(task);
        } catch (const std::exception& error) {
          qWarning().noquote() << what + QStringLiteral(": ") + QString::fromUtf8(error.what());
        }
        if (*alive) --self->m_pending;
      }(std::move(work), this, m_alive, std::move(what)),
      QStringLiteral("UserInfoLogic"));
}

void UserInfoLogic::onInit() {
  if (!m_uid.isEmpty() && platform::store::isValidDocumentId(m_uid)) {
    m_memberWatch = m_deps.store->collection(QStringLiteral("users"))
                        .doc(m_uid)
                        .snapshots(
                            [this](const DocumentSnapshot& snapshot) {
                              onMemberDocument(snapshot.exists(), snapshot.data());
                            },
                            [this](const Error& error) {
                              m_status = QStringLiteral("error");
                              m_errorText = error.message();
                              emit memberChanged();
                            });
  } else {
    m_status = QStringLiteral("missing");
  }
  if (!invitationId().isEmpty()) m_state->setSelectedActivityId(invitationId());
  track(getJoined(invitationId()), QStringLiteral("getJoined"));
  track(checkLatestHideOnlineTime(), QStringLiteral("chechLatestHideOnlineTime"));
  // Not tracked: a desktop without a position source may take long to say so.
  spawn(readViewerPosition(), QStringLiteral("UserInfoLogic position"));
  connect(m_state, &UserInfoState::selectedActivityIdChanged, this, [this] {
    const QString id = m_state->selectedActivityId();
    if (!id.isEmpty()) track(getJoined(id), QStringLiteral("getJoined"));
  });
  track(getMutualFriends(), QStringLiteral("getMultureFriends"));
  if (!m_viewer.isEmpty() && !invitationId().isEmpty() &&
      PendingWebActivityLoginJoinService::consumeAutoOpenJoinForm(invitationId())) {
    const QPointer<UserInfoLogic> self(this);
    const QString id = invitationId();
    runAfterNextDrawnFrame([self, id] {
      if (!self) return;
      self->m_aboutSwitch = clock().singleShot(std::chrono::milliseconds(450), [self, id] {
        if (self && !self->m_closed)
          spawn(showActivityJoinRequestSheet(id), QStringLiteral("join after login"));
      });
    });
  }
  if (!m_viewer.isEmpty() && m_viewer != m_uid) {
    if (auto* direct = chats()) direct->prefetchPeer(m_uid);
  }
  if (fromWeb()) {
    runAfterNextDrawnFrame([] { OverlayService::instance().dismissAllLoading(); });
  }
  if (!m_viewer.isEmpty() && m_viewer != m_uid) {
    m_edgesWatch =
        m_deps.store->collection(QStringLiteral("friends"))
            .whereArrayContains(FieldPath(QStringLiteral("users")), m_viewer)
            .snapshots([this](const QuerySnapshot& snapshot) { onEdges(snapshot); },
                       [this](const Error& error) {
                         qWarning().noquote() << "UserInfoLogic edges: " << error.what();
                         m_edge = QStringLiteral("unknown");
                         emit edgeChanged();
                         // Without the viewer's edge no list can be chosen: the tab
                         // says so rather than loading for ever.
                         setInvitations(QStringLiteral("error"), {}, {}, error.message());
                       });
  }
  rebuildInvitations();
}

void UserInfoLogic::onReady() {
  if (m_viewer.isEmpty() || m_viewer == m_uid || !m_fromScanner) return;
  const QPointer<UserInfoLogic> self(this);
  runAfterNextDrawnFrame([self] {
    if (self && !self->m_closed) self->setTabIndex(1);
  });
}

void UserInfoLogic::onClose() {
  m_closed = true;
  m_memberWatch = {};
  m_edgesWatch = {};
  m_invitationsWatch = {};
  m_aboutSwitch = {};
}

void UserInfoLogic::setTabIndex(int index) {
  if (index == m_tabIndex || index < 0 || index > 1) return;
  m_tabIndex = index;
  emit tabIndexChanged();
}

// ---- The member ----

void UserInfoLogic::onMemberDocument(bool exists, const MapValue& data) {
  if (!exists) {
    if (invitationId().isEmpty()) {
      m_member.reset();
      m_status = QStringLiteral("missing");
      emit memberChanged();
    } else {
      track(loadFallbackMember(), QStringLiteral("fallback member"));
    }
    return;
  }
  if (data.isEmpty()) {
    m_member.reset();
    m_status = QStringLiteral("missing");
    emit memberChanged();
    return;
  }
  try {
    MapValue map = data;
    map.insert(QStringLiteral("uid"), m_uid);
    m_member = Person::fromJson(map);
    m_status = QStringLiteral("ready");
    const int photoCount = static_cast<int>(photos().size());
    if (photoCount > 0 && m_state->carouselPage() >= photoCount) m_state->setCarouselPage(0);
  } catch (const std::exception& error) {
    m_status = QStringLiteral("error");
    m_errorText = QString::fromUtf8(error.what());
  }
  emit memberChanged();
  emit lastOnlineChanged();
}

QCoro::Task<> UserInfoLogic::loadFallbackMember() {
  const auto alive = m_alive;
  std::optional<MapValue> copy;
  try {
    auto reading =
        m_deps.store->collection(QStringLiteral("activities_web")).doc(invitationId()).get();
    const DocumentSnapshot found = co_await std::move(reading);
    if (found.exists()) copy = found.data();
  } catch (const Error& error) {
    qWarning().noquote() << "UserInfoLogic fallback: " << error.what();
  }
  if (!*alive) co_return;
  if (!copy) {
    m_status = QStringLiteral("missing");
    emit memberChanged();
    co_return;
  }
  const auto text = [&](const char* key) { return copy->value(QLatin1String(key)).toString(); };
  Person person{.uid = m_uid};
  const QString photo = text("userphoto").trimmed();
  if (!photo.isEmpty()) person.photos = {photo};
  person.username = text("username").trimmed();
  if (person.username.isEmpty()) {
    const QString fallbackName = m_sharedActivity ? m_sharedActivity->name : QString();
    person.username = fallbackName.isEmpty() ? QStringLiteral("—") : fallbackName;
  }
  const QString gender = text("usergender").trimmed();
  person.gender = gender == QLatin1String("male")     ? models::Gender::male
                  : gender == QLatin1String("female") ? models::Gender::female
                                                      : models::Gender::secret;
  m_member = person;
  m_status = QStringLiteral("ready");
  emit memberChanged();
}

QString UserInfoLogic::username() const {
  return m_member ? m_member->username : QString();
}

QStringList UserInfoLogic::photos() const {
  return m_member ? m_member->resolvedProfilePhotoUrls() : QStringList();
}

QString UserInfoLogic::gender() const {
  if (!m_member) return QStringLiteral("secret");
  switch (m_member->gender) {
    case models::Gender::male:
      return QStringLiteral("male");
    case models::Gender::female:
      return QStringLiteral("female");
    default:
      return QStringLiteral("secret");
  }
}

int UserInfoLogic::age() const {
  return m_member ? m_member->age() : 0;
}

QString UserInfoLogic::constellation() const {
  return m_member ? m_member->constellation() : QString();
}

QString UserInfoLogic::location() const {
  return m_member ? m_member->location() : QString();
}

QVariantList UserInfoLogic::aboutSections() const {
  if (!m_member) return {};
  const Person& p = *m_member;
  struct Row {
    int icon;
    const QStringList* texts;
  };
  struct Section {
    const char* title;
    std::vector<Row> rows;
  };
  const std::vector<Section> sections{
      {"aboutMe", {{0xE851, &p.tags}, {0xE8E2, &p.languages}}},
      {"myInformation", {{0xE943, &p.industry}, {0xF0E2, &p.occupation}, {0xE587, &p.hometown}}},
      {"myInterests",
       {{0xE52F, &p.sports},
        {0xF01F, &p.musics},
        {0xE404, &p.movies},
        {0xF1EA, &p.food},
        {0xE666, &p.books},
        {0xE2DB, &p.traveled},
        {0xF1DB, &p.hangout}}},
  };
  QVariantList out;
  for (const Section& section : sections) {
    QVariantList rows;
    for (const Row& row : section.rows) {
      if (row.texts->isEmpty()) continue;
      rows.append(
          QVariantMap{{QStringLiteral("icon"), row.icon}, {QStringLiteral("texts"), *row.texts}});
    }
    if (rows.isEmpty()) continue;
    out.append(QVariantMap{{QStringLiteral("titleKey"), QString::fromLatin1(section.title)},
                           {QStringLiteral("rows"), rows}});
  }
  return out;
}

// ---- Last online ----

QCoro::Task<> UserInfoLogic::checkLatestHideOnlineTime() {
  if (m_uid.isEmpty() || !platform::store::isValidDocumentId(m_uid)) co_return;
  const auto alive = m_alive;
  std::optional<DateTime> latest;
  try {
    auto reading = latestHideOnlineEnd(*m_deps.store, m_uid);
    latest = co_await std::move(reading);
  } catch (const Error& error) {
    recordNonFatalError(QStringLiteral("chechLatestHideOnlineTime: ") + error.message(), {});
    qWarning().noquote() << "chechLatestHideOnlineTime: " << error.what();
  }
  if (!*alive) co_return;
  if (latest) m_hideOnlineUntil = *latest;
  m_lastOnlineVisible =
      m_hideOnlineUntil.microsSinceEpoch() <= DateTime::now(true).microsSinceEpoch();
  emit lastOnlineChanged();
}

QString UserInfoLogic::lastOnlineText() const {
  if (!m_lastOnlineVisible || !m_member) return {};
  if (!m_member->onlinedAt) return mrv::tr(QStringLiteral("neverOnline"));
  const QDateTime at = m_member->onlinedAt->toQDateTime().toLocalTime();
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock().nowMillis()).toLocalTime();
  const QLocale locale;
  if (at.date() == now.date()) return locale.toString(at.time(), QLocale::ShortFormat);
  return locale.toString(at, QLocale::ShortFormat);
}

// ---- Mutual friends ----

QCoro::Task<> UserInfoLogic::getMutualFriends() {
  if (m_viewer.isEmpty() || !m_deps.functions) {
    m_mutualLoading = false;
    m_mutualLoaded = true;
    m_mutualFriendPhotos.clear();
    emit mutualFriendsChanged();
    co_return;
  }
  if (m_mutualLoading) co_return;
  const auto alive = m_alive;
  m_mutualLoaded = false;
  m_mutualLoading = true;
  m_mutualFriendPhotos.clear();
  emit mutualFriendsChanged();
  try {
    co_await withTimeout(loadMutualFriendsImpl(), kMutualTimeout);
  } catch (const TimeoutError&) {
    qWarning().noquote() << "getMultureFriends: timeout after"
                         << std::chrono::duration_cast<std::chrono::seconds>(kMutualTimeout).count()
                         << "s";
    if (*alive) {
      m_mutualFriendUids.clear();
      m_mutualFriendPhotos.clear();
    }
  } catch (const std::exception& error) {
    recordNonFatalError(QStringLiteral("getMultureFriends: ") + QString::fromUtf8(error.what()),
                        {});
    qWarning().noquote() << "getMultureFriends: " << error.what();
    if (*alive) {
      m_mutualFriendUids.clear();
      m_mutualFriendPhotos.clear();
    }
  }
  if (!*alive) co_return;
  m_mutualLoaded = true;
  m_mutualLoading = false;
  emit mutualFriendsChanged();
  rebuildInvitations();
}

QCoro::Task<> UserInfoLogic::loadMutualFriendsImpl() {
  const auto alive = m_alive;
  // The member's friend edges are the member's alone to read: the backend step intersects the
  // two friend lists (and answers none for a pair linked by a follow edge).
  auto asking = m_deps.functions->call(QStringLiteral("exploreMutualFriends"),
                                       QVariantMap{{QStringLiteral("uid"), m_uid}});
  const QVariant answer = co_await std::move(asking);
  if (!*alive) co_return;
  m_mutualFriendUids = textsOf(answer.toMap().value(QStringLiteral("uids")));
  m_mutualFriendUids.removeAll(m_viewer);
  emit mutualFriendsChanged();
  QStringList photos;
  for (const QString& friendUid : std::as_const(m_mutualFriendUids)) {
    auto reading = models::personsRef().doc(friendUid).get();
    const auto snapshot = co_await std::move(reading);
    if (!*alive) co_return;
    photos.append(snapshot.exists() && snapshot.data() ? snapshot.data()->photoUrl() : QString());
  }
  m_mutualFriendPhotos = photos;
}

// ---- Opened-for activity ----

QCoro::Task<bool> UserInfoLogic::canViewerSeeNonStrangerActivity(QString viewer) {
  if (viewer == m_uid) co_return true;
  auto reading = models::friendsRef().doc(models::Friend::mutualFriendDocId(viewer, m_uid)).get();
  const auto snapshot = co_await std::move(reading);
  co_return snapshot.exists() && snapshot.data() &&
      snapshot.data()->friendshipKind != models::FriendshipKind::follow;
}

QCoro::Task<> UserInfoLogic::getJoined(QString activityId) {
  const QString id = activityId.trimmed();
  if (id.isEmpty()) co_return;
  const auto alive = m_alive;
  auto& overlay = OverlayService::instance();
  try {
    if (m_viewer.isEmpty()) {
      m_sharedActivityHidden = false;
      auto fetching = fetchActivityByIdForWeb(id, m_deps.store);
      const std::optional<Activity> found = co_await std::move(fetching);
      if (!*alive || !found) co_return;
      if (found->deletedAt) {
        overlay.showToast(mrv::tr(QStringLiteral("activityNotExists")));
        m_state->setSelectedActivityId({});
        m_sharedActivity.reset();
      } else if (!found->allowStrangersToSee) {
        m_sharedActivity.reset();
        m_sharedActivityHidden = true;
        m_state->setSelectedActivityId({});
      } else {
        m_sharedActivity = found;
      }
      emit guestShareActivityChanged();
      co_return;
    }
    DocumentSnapshot snapshot;
    try {
      auto reading = m_deps.store->collection(QStringLiteral("activities")).doc(id).get();
      snapshot = co_await std::move(reading);
    } catch (const Error& error) {
      // An activity the viewer may not read is refused by the backend: as the page sees it, it is
      // one for friends only.
      if (!isPermissionDenied(error)) throw;
      if (!*alive) co_return;
      m_sharedActivity.reset();
      m_sharedActivityHidden = true;
      if (m_state->selectedActivityId() == id) m_state->setSelectedActivityId({});
      overlay.showToast(mrv::tr(QStringLiteral("activityShareFriendsOnlyHint")));
      emit guestShareActivityChanged();
      co_return;
    }
    if (!*alive || !snapshot.exists()) co_return;
    MapValue data = normalizeActivityFirestoreData(snapshot.data());
    data.insert(QStringLiteral("id"), snapshot.id());
    m_sharedActivity = Activity::fromJson(data);
    m_sharedActivityHidden = false;
    const Value* deleted = data.find(QStringLiteral("deleted_at"));
    if (deleted && !deleted->isNull()) {
      overlay.showToast(mrv::tr(QStringLiteral("activityNotExists")));
      m_state->setSelectedActivityId({});
      co_return;
    }
    if (!m_sharedActivity->allowStrangersToSee) {
      auto judging = canViewerSeeNonStrangerActivity(m_viewer);
      const bool may = co_await std::move(judging);
      if (!*alive) co_return;
      if (!may) {
        m_sharedActivity.reset();
        m_sharedActivityHidden = true;
        m_state->setSelectedActivityId({});
        overlay.showToast(mrv::tr(QStringLiteral("activityShareFriendsOnlyHint")));
        emit guestShareActivityChanged();
        co_return;
      }
    }
    emit guestShareActivityChanged();
  } catch (const std::exception& error) {
    qWarning().noquote() << (m_viewer.isEmpty() ? "getJoined guest: "
                                                : "Error retrieving document: ")
                         << error.what();
  }
}

QCoro::Task<> UserInfoLogic::readViewerPosition() {
  LocationService* location =
      m_deps.location ? m_deps.location : ServiceRegistry::instance().tryFind<LocationService>();
  if (!location) co_return;
  const auto alive = m_alive;
  const auto fix = co_await location->maybeGetPosition();
  if (!*alive || !fix) co_return;
  m_state->setViewerPosition(QVariantMap{{QStringLiteral("latitude"), fix->latitude},
                                         {QStringLiteral("longitude"), fix->longitude}});
}

// ---- The viewer's edge ----

void UserInfoLogic::onEdges(const QuerySnapshot& snapshot) {
  const auto edge = models::Friend::preferMutualEdge(
      snapshot.docs(),
      [](const DocumentSnapshot& d) {
        return d.data().value(QStringLiteral("friendship_kind")).toString() ==
                       QLatin1String("follow")
                   ? models::FriendshipKind::follow
                   : models::FriendshipKind::friend_;
      },
      m_uid,
      [](const DocumentSnapshot& d) {
        QStringList users;
        for (const Value& v : d.data().value(QStringLiteral("users")).toArray())
          users.append(v.toString());
        return users;
      });
  const QString before = m_edge;
  if (!edge) {
    m_edge = QStringLiteral("none");
  } else {
    m_edge =
        edge->data().value(QStringLiteral("friendship_kind")).toString() == QLatin1String("follow")
            ? QStringLiteral("follow")
            : QStringLiteral("friend");
  }
  if (m_edge != before) emit edgeChanged();
  if (!connected() && m_fromScanner && !m_scannerAboutTabScheduled) {
    m_scannerAboutTabScheduled = true;
    const QPointer<UserInfoLogic> self(this);
    m_aboutSwitch = clock().singleShot(kScannerAboutDelay, [self] {
      if (self && !self->m_closed) self->setTabIndex(1);
    });
  }
  // A viewer who becomes (or stops being) a friend sees another list.
  const bool wasFriend = before == QLatin1String("friend");
  if (before == QLatin1String("unknown") || wasFriend != connected()) rebuildInvitations();
}

// ---- Invitations tab ----

void UserInfoLogic::setInvitations(QString status, QVariantList rows, QString lastId,
                                   QString error) {
  m_invitationsStatus = std::move(status);
  m_invitations = std::move(rows);
  m_actionBarSafeLastCardId = std::move(lastId);
  m_invitationsError = std::move(error);
  emit invitationsChanged();
}

Query UserInfoLogic::activitiesOfMember() const {
  return m_deps.store->collection(QStringLiteral("activities"))
      .whereEqualTo(FieldPath(QStringLiteral("uid")), m_uid);
}

void UserInfoLogic::rebuildInvitations() {
  const quint64 generation = ++m_invitationsGeneration;
  m_invitationsWatch = {};
  if (m_uid.isEmpty() || !platform::store::isValidDocumentId(m_uid)) {
    setInvitations(QStringLiteral("empty"));
    return;
  }
  if (m_fromScanner && !m_viewer.isEmpty()) {
    // A scanned code or a profile link leads to the about tab; this tab asks nothing.
    setInvitations(QStringLiteral("scanHint"));
    return;
  }
  if (m_viewer.isEmpty()) {
    // A visitor sees the opened-for activity alone, or the member's public copies.
    if (!invitationId().isEmpty()) {
      if (m_sharedActivityHidden) {
        setInvitations(QStringLiteral("hidden"));
      } else if (!m_sharedActivity) {
        setInvitations(QStringLiteral("loading"));
      } else {
        setInvitations(QStringLiteral("list"), {rowOf(*m_sharedActivity)});
      }
      return;
    }
    setInvitations(QStringLiteral("loading"));
    m_invitationsWatch =
        m_deps.store->collection(QStringLiteral("activities_web"))
            .whereEqualTo(FieldPath(QStringLiteral("uid")), m_uid)
            .snapshots(
                [this](const QuerySnapshot& snapshot) {
                  QList<Activity> kept;
                  for (const DocumentSnapshot& doc : snapshot.docs()) {
                    try {
                      MapValue data = normalizeActivityFirestoreData(doc.data());
                      data.insert(QStringLiteral("id"), doc.id());
                      const Activity a = Activity::fromJson(data);
                      const QString state = data.value(QStringLiteral("state")).toString();
                      if (a.deletedAt || a.invisible || !a.allowStrangersToSee ||
                          !kLiveStates.contains(state) || !a.enabled())
                        continue;
                      kept.append(a);
                    } catch (const std::exception& error) {
                      qWarning().noquote() << "activities_web guest list parse " + doc.id() + ": " +
                                                  QString::fromUtf8(error.what());
                    }
                  }
                  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
                    const qint64 x = a.startedAt ? a.startedAt->microsSinceEpoch() : 0;
                    const qint64 y = b.startedAt ? b.startedAt->microsSinceEpoch() : 0;
                    return x > y;
                  });
                  QVariantList rows;
                  for (const Activity& a : kept) rows.append(rowOf(a));
                  setInvitations(rows.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list"),
                                 rows);
                },
                [this](const Error& error) {
                  setInvitations(QStringLiteral("error"), {}, {}, error.message());
                });
    return;
  }
  if (m_viewer == m_uid) {
    setInvitations(QStringLiteral("loading"));
    listen(activitiesOfMember()
               .whereIsNull(FieldPath(QStringLiteral("deleted_at")))
               .whereIn(FieldPath(QStringLiteral("state")),
                        arrayOf({QStringLiteral("incomplete"), QStringLiteral("notScheduled"),
                                 QStringLiteral("scheduled"), QStringLiteral("rescheduled"),
                                 QStringLiteral("ongoing")}))
               .whereEqualTo(FieldPath(QStringLiteral("invisible")), false)
               .orderBy(FieldPath(QStringLiteral("created_at")), true),
           false, false);
    return;
  }
  if (m_edge == QLatin1String("unknown")) {
    setInvitations(QStringLiteral("loading"));
    return;
  }
  setInvitations(QStringLiteral("loading"));
  if (connected()) {
    track(loadFriendInvitations(generation), QStringLiteral("friend invitations"));
  } else if (!m_mutualLoaded) {
    // The stranger list waits for the mutual friends, which rebuild it when they arrive.
  } else if (!m_mutualFriendUids.isEmpty()) {
    track(loadMutualInvitations(generation), QStringLiteral("mutual invitations"));
  } else {
    listen(activitiesOfMember()
               .whereIn(FieldPath(QStringLiteral("state")), arrayOf(kLiveStates))
               .whereIsNull(FieldPath(QStringLiteral("deleted_at")))
               .whereEqualTo(FieldPath(QStringLiteral("allow_strangers_to_see")), true)
               .whereEqualTo(FieldPath(QStringLiteral("invisible")), false),
           false, true);
  }
}

void UserInfoLogic::listen(const Query& query, bool markViewed, bool deniedIsEmpty) {
  m_invitationsWatch = query.snapshots(
      [this, markViewed](const QuerySnapshot& snapshot) {
        QVariantList rows;
        QStringList ids;
        for (const DocumentSnapshot& doc : snapshot.docs()) {
          try {
            MapValue data = normalizeActivityFirestoreData(doc.data());
            data.insert(QStringLiteral("id"), doc.id());
            rows.append(rowOf(Activity::fromJson(data)));
            ids.append(doc.id());
          } catch (const std::exception& error) {
            qWarning().noquote() << "UserInfoLogic invitation " + doc.id() + ": " +
                                        QString::fromUtf8(error.what());
          }
        }
        if (rows.isEmpty()) {
          setInvitations(QStringLiteral("empty"));
          return;
        }
        // Another member's lists make room for their last card above the action bar.
        const bool underActionBar = !m_viewer.isEmpty() && m_viewer != m_uid;
        setInvitations(QStringLiteral("list"), rows, underActionBar ? ids.last() : QString());
        // Only the list of a friend says which of the member's activities the viewer has seen,
        // and only after the list is shown.
        if (markViewed) QTimer::singleShot(0, this, [this, ids] { updateMe(ids); });
      },
      [this, deniedIsEmpty](const Error& error) {
        // The backend refuses a stranger the public list of a member it does not vouch for
        // (one who is not verified): there is nothing this viewer may see.
        if (deniedIsEmpty && isPermissionDenied(error)) {
          setInvitations(QStringLiteral("empty"));
          return;
        }
        setInvitations(QStringLiteral("error"), {}, {}, error.message());
      });
}

QCoro::Task<QStringList> UserInfoLogic::memberGroupsHolding(const char* key) {
  if (!m_deps.functions) co_return QStringList();
  // The groups that hold the viewer (or one of the viewer's friends), by their owner: a group is
  // its owner's alone to read, so the backend tells which of the member's groups name them.
  auto asking = m_deps.functions->call(QStringLiteral("exploreAudience"),
                                       QVariantMap{{QStringLiteral("stranger_hosts"), false}});
  const QVariantMap answer = (co_await std::move(asking)).toMap();
  const QVariantMap owners = answer.value(QLatin1String(key)).toMap();
  QStringList groups;
  for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
    if (it.value().toString() == m_uid) groups.append(it.key());
  }
  co_return groups;
}

QCoro::Task<> UserInfoLogic::loadFriendInvitations(quint64 generation) {
  const auto alive = m_alive;
  const Query friendList = activitiesOfMember()
                               .whereIn(FieldPath(QStringLiteral("state")), arrayOf(kLiveStates))
                               .whereIsNull(FieldPath(QStringLiteral("deleted_at")))
                               .whereEqualTo(FieldPath(QStringLiteral("invisible")), false);
  // The list starts at once with "all" and widens when the groups are known.
  listen(friendList.whereArrayContainsAny(FieldPath(QStringLiteral("groups")),
                                          arrayOf({QStringLiteral("all")})),
         true, false);
  QStringList groups;
  try {
    auto asking = memberGroupsHolding("my_groups");
    groups = co_await std::move(asking);
  } catch (const Error& error) {
    if (!*alive || generation != m_invitationsGeneration) co_return;
    recordNonFatalError(QStringLiteral("friend groups: ") + error.message(), {});
    m_invitationsWatch = {};
    setInvitations(QStringLiteral("error"), {}, {}, error.message());
    co_return;
  }
  if (!*alive || generation != m_invitationsGeneration || groups.isEmpty()) co_return;
  listen(friendList.whereArrayContainsAny(FieldPath(QStringLiteral("groups")),
                                          arrayOf(groupIdsForActivityGroupsQuery(groups))),
         true, false);
}

QCoro::Task<> UserInfoLogic::loadMutualInvitations(quint64 generation) {
  const auto alive = m_alive;
  if (m_mutualFriendUids.size() > kMembershipFilterMax) {
    qInfo().noquote()
        << QStringLiteral("UserInfoView: mutualFriendsIds capped for arrayContainsAny (%1 -> %2)")
               .arg(m_mutualFriendUids.size())
               .arg(kMembershipFilterMax);
  }
  QStringList groups;
  try {
    auto asking = memberGroupsHolding("friend_groups");
    groups = co_await std::move(asking);
  } catch (const Error& error) {
    if (!*alive || generation != m_invitationsGeneration) co_return;
    recordNonFatalError(QStringLiteral("mutual groups: ") + error.message(), {});
    setInvitations(QStringLiteral("error"), {}, {}, error.message());
    co_return;
  }
  if (!*alive || generation != m_invitationsGeneration) co_return;
  listen(activitiesOfMember()
             .whereIn(FieldPath(QStringLiteral("state")), arrayOf(kLiveStates))
             .whereIsNull(FieldPath(QStringLiteral("deleted_at")))
             .whereEqualTo(FieldPath(QStringLiteral("allow_groups_friend_to_see")), true)
             .whereArrayContainsAny(FieldPath(QStringLiteral("groups")),
                                    arrayOf(groupIdsForActivityGroupsQuery(groups)))
             .whereEqualTo(FieldPath(QStringLiteral("invisible")), false),
         false, false);
}

void UserInfoLogic::updateMe(const QStringList& activityIds) {
  // The member service reads the list, adds and writes it back: two marks at once could each
  // write over the other's ids, so they run one after the other, the newest list last.
  m_viewedToMark = activityIds;
  if (m_marking) return;
  m_marking = true;
  spawn(
      [](QPointer<UserInfoLogic> self) -> QCoro::Task<> {
        while (self && !self->m_viewedToMark.isEmpty()) {
          const QStringList ids = std::exchange(self->m_viewedToMark, {});
          UserService* service = self->users();
          if (!service) break;
          try {
            co_await service->addViewedActivities(ids);
          } catch (...) {
            if (self) self->m_marking = false;
            throw;
          }
        }
        if (self) self->m_marking = false;
      }(QPointer<UserInfoLogic>(this)),
      QStringLiteral("updateMe"));
}

void UserInfoLogic::toggleSelected(const QString& activityId) {
  m_state->setSelectedActivityId(m_state->selectedActivityId() == activityId ? QString()
                                                                             : activityId);
}

void UserInfoLogic::onUserScroll(double delta) {
  if (delta == 0) return;
  m_state->setActionBarVisible(delta > 0);
}

// ---- Connect button and action bar ----

void UserInfoLogic::requestConnect() {
  if (m_viewer.isEmpty() || m_viewer == m_uid || connected() || !m_member) return;
  if (ProfileShareEntry::isFrom(m_uid)) {
    track(connectFromProfileShare(), QStringLiteral("_connectFromProfileShare"));
    return;
  }
  const QPointer<UserInfoLogic> self(this);
  spawn(
      [](QPointer<UserInfoLogic> self, QString name) -> QCoro::Task<> {
        auto asking = OverlayService::instance().showSheet(
            {.source = appModuleUrl(QStringLiteral("pages/user_info/ui/ConnectRequestSheet.qml")),
             .properties = {{QStringLiteral("title"),
                             mrv::tr(QStringLiteral("saySomethingToTemplate"), {name})}},
             .maxHeightRatio = 0.8});
        const QVariant answer = co_await std::move(asking);
        if (!self || !answer.isValid() || answer.isNull()) co_return;
        co_await self->sendConnectRequest(answer.toString());
      }(self, username()),
      QStringLiteral("_connectForm"));
}

QCoro::Task<> UserInfoLogic::sendConnectRequest(QString message) {
  UserService* service = users();
  if (!service || !m_member) co_return;
  QString letter = message;
  if (letter.isEmpty()) letter = mrv::tr(QStringLiteral("canIConnect"));
  co_await service->sendFriendLetter(*m_member, letter);
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("connectHasSent")));
}

void UserInfoLogic::requestSendConnectRequest(const QString& message) {
  spawn(sendConnectRequest(message), QStringLiteral("sendFriendLetter"));
}

QCoro::Task<> UserInfoLogic::connectFromProfileShare() {
  UserService* service = users();
  if (!service || !m_member) co_return;
  auto& overlay = OverlayService::instance();
  const int loading = overlay.showLoading();
  const Person member = *m_member;
  bool made = false;
  try {
    // A share link carries no connect token of the member: the backend then makes it a request
    // that the member answers, never a friendship on the viewer's word alone.
    auto connecting = service->connectDirectly(member, QString());
    made = co_await std::move(connecting);
  } catch (const std::exception& error) {
    qWarning().noquote() << "connectDirectly: " << error.what();
    overlay.dismissLoading(loading);
    overlay.showToast(mrv::tr(QStringLiteral("firebaseErrorGeneric")),
                      OverlayService::ToastKind::Error);
    co_return;
  }
  overlay.dismissLoading(loading);
  overlay.showToast(made ? mrv::tr(QStringLiteral("connectedTemplate"), {member.username})
                         : mrv::tr(QStringLiteral("connectHasSent")));
}

QCoro::Task<> UserInfoLogic::openChatRoom() {
  if (auto* direct = chats()) co_await direct->openFromProfile(m_uid);
}

void UserInfoLogic::requestOpenChatRoom() {
  spawn(openChatRoom(), QStringLiteral("_openChatRoom"));
}

QCoro::Task<> UserInfoLogic::removeFriend() {
  if (!m_member || m_edge == QLatin1String("none") || m_edge == QLatin1String("unknown")) co_return;
  const bool follow = m_edge == QLatin1String("follow");
  const QPointer<UserInfoLogic> self(this);
  const Person member = *m_member;
  auto asking = OverlayService::instance().showAlert(
      {.title = mrv::tr(follow ? QStringLiteral("unfollowAlertHeading")
                               : QStringLiteral("removeFriendAlertHeading")),
       .message = mrv::tr(follow ? QStringLiteral("unfollowAlertBody")
                                 : QStringLiteral("removeFriendAlertBody")),
       .actions = {{QStringLiteral("cancel"), mrv::tr(QStringLiteral("cancel"))},
                   {QStringLiteral("confirm"), mrv::tr(QStringLiteral("confirm")), true}}});
  const QString choice = co_await std::move(asking);
  if (!self || choice != QLatin1String("confirm")) co_return;
  if (UserService* service = users()) co_await service->removeFriend(member);
}

void UserInfoLogic::requestRemoveFriend() {
  spawn(removeFriend(), QStringLiteral("_removeFriend"));
}

void UserInfoLogic::openGroupList() {
  if (m_viewer.isEmpty() || m_edge == QLatin1String("none") || m_edge == QLatin1String("unknown"))
    return;
  spawn(showGroupListBottomSheet(GroupListBottomSheetLogic::forFriend(m_uid, m_viewer, this)),
        QStringLiteral("_openGroupList"));
}

void UserInfoLogic::share() {
  if (!m_member) return;
  spawn(
      [](QString publicId) -> QCoro::Task<> {
        co_await ProfileShareSheet::openForPerson(publicId);
      }(m_member->publicId),
      QStringLiteral("share profile"));
}

void UserInfoLogic::openMember(const QString& uid) {
  const QString member = uid.trimmed();
  if (member.isEmpty()) return;
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
    router->push(UserInfoRoute(member));
}

}  // namespace mrv
