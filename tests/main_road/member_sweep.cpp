// The route sweep: a member with something in every area opens every page of the program in turn,
// in the light and the dark mode, and each must draw without a QML warning, without a stand-in
// page, without a translation key shown as it is and without text in a language other than the
// program's.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <mutex>

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/person.h"
#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/router/tabs_router.h"
#include "app/services/diagnostic_feedback.h"
#include "app/services/followed_venues_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/theme/theme.h"
#include "engine/service_registry.h"
#include "main_road/main_road_scenario.h"
#include "main_road/member_app.h"
#include "platform/store/document_store.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv::test::main_road {
namespace {

using platform::store::GeoPoint;
using platform::store::MapValue;
using platform::store::Timestamp;
using platform::store::Value;

// The warnings QML gave since the last look: each screen must draw without one.
class QmlWarnings {
 public:
  static QmlWarnings& instance() {
    static QmlWarnings warnings;
    return warnings;
  }
  void install() {
    if (m_previous) return;
    m_previous = qInstallMessageHandler(&QmlWarnings::handle);
  }
  QStringList take() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_seen, {});
  }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    QmlWarnings& self = instance();
    const bool fromQml = (context.file && QByteArray(context.file).endsWith(".qml")) ||
                         message.contains(QLatin1String(".qml:")) ||
                         (context.category && QByteArray(context.category).startsWith("qml"));
    if (fromQml && (type == QtWarningMsg || type == QtCriticalMsg)) {
      const std::lock_guard lock(self.m_mutex);
      if (self.m_seen.size() < 50) self.m_seen << message;
    }
    if (self.m_previous) self.m_previous(type, context, message);
  }

  QtMessageHandler m_previous = nullptr;
  std::mutex m_mutex;
  QStringList m_seen;
};

Timestamp at(qint64 secondsFromNow) {
  return Timestamp{QDateTime::currentSecsSinceEpoch() + secondsFromNow, 0};
}

// The words the sweep's own data writes in Arabic, as members write: the friend's name, a
// message and an outing's name. Only these may show in another script than the program's.
const QString kFriendWord = QStringLiteral("بلال");
const QString kGreetingWords = QStringLiteral("إلى اللقاء");
const QString kOutingWord = QStringLiteral("تسلق");

bool foreignLetter(char32_t c) {
  switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Arabic:
    case QChar::Script_Hebrew:
    case QChar::Script_Cyrillic:
      return true;
    default:
      return false;
  }
}

// Whether `text` has a word in a script other than the program's (it speaks English here) that
// the sweep's data did not put there; a word cut short (a preview, say) still counts as the data's.
bool inAnotherLanguage(const QString& text) {
  static const QStringList seeded{kFriendWord, kGreetingWords, kOutingWord, main_road::bob()};
  static const QRegularExpression spaces(QStringLiteral("[\\s\\p{P}]+"));
  for (const QString& word : text.split(spaces, Qt::SkipEmptyParts)) {
    const QList<uint> letters = word.toUcs4();
    if (std::none_of(letters.cbegin(), letters.cend(),
                     [](uint c) { return foreignLetter(char32_t(c)); }))
      continue;
    if (std::none_of(seeded.cbegin(), seeded.cend(),
                     [&](const QString& words) { return words.contains(word); }))
      return true;
  }
  return false;
}

// A translation key shown as it is: a single word in camel case that the translations know.
bool isRawKey(const QString& text) {
  static const QRegularExpression shape(QStringLiteral("^[a-z][a-zA-Z0-9_]*[A-Z][a-zA-Z0-9_]*$"));
  return shape.match(text).hasMatch() && Translator::instance().text(text) != text;
}

void visibleTexts(QQuickItem* item, QStringList& out) {
  if (!item || !item->isVisible() || item->opacity() <= 0.01) return;
  const QVariant text = item->property("text");
  if (text.isValid() && !text.toString().trimmed().isEmpty()) out << text.toString();
  for (QQuickItem* child : item->childItems()) visibleTexts(child, out);
}

// A page that could not be built: the router's Loader (or a tab's) shows nothing where its page
// failed to load (Loader.Error), or still shows nothing once the screen has settled.
bool standsIn(QQuickItem* item) {
  if (!item || !item->isVisible()) return false;
  if (item->inherits("QQuickLoader")) {
    const int status = item->property("status").toInt();
    if (status == 3) return true;  // Loader.Error
    if (item->objectName().startsWith(QLatin1String("page_")) &&
        !item->property("item").value<QObject*>())
      return true;
  }
  const QList<QQuickItem*> children = item->childItems();
  return std::any_of(children.cbegin(), children.cend(), standsIn);
}

// Screens whose texts are in other scripts by design: the language lists (the settings' and
// Explore's) name each language in its own, the notification diagnostics and the investors' page
// are written in fixed words of their own, and the assistant greets in its fixed words whatever
// the language.
const QStringList kOwnScripts{QStringLiteral("SystemLanguage"), QStringLiteral("DebugNotification"),
                              QStringLiteral("InvestorPortal"), QStringLiteral("AIChat"),
                              QStringLiteral("tab-ExploreRoute-ExploreLanguageSheet")};

// Texts the program shows in fixed words whatever its language.
const QStringList kFixedTexts{QStringLiteral("已加入")};

// An error card on the page, shown or in a part of it not in view (a tab): what it was made for.
QString errorCardOn(QQuickItem* item) {
  if (!item) return {};
  QVariant error = item->property("error");
  if (error.metaType() == QMetaType::fromType<QJSValue>())
    error = error.value<QJSValue>().toVariant();
  const bool failed = error.isValid() && !error.isNull() && error != QVariant(QString());
  if (item->objectName() == QLatin1String("errorReportCard") && failed) {
    QStringList texts;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
      const QString text = at->property("text").toString();
      if (!text.trimmed().isEmpty()) texts << text;
      for (QQuickItem* child : at->childItems()) collect(child);
    };
    collect(item);
    const QString key =
        item->property("cardLogic").value<QObject*>()
            ? item->property("cardLogic").value<QObject*>()->property("messageKey").toString()
            : QString();
    return key + QStringLiteral(": ") + texts.join(QStringLiteral(" / "));
  }
  for (QQuickItem* child : item->childItems()) {
    const QString found = errorCardOn(child);
    if (!found.isEmpty()) return found;
  }
  return {};
}

// The toasts on screen that tell of a failure: an error toast, or the one an error card shows when
// it hands its report over.
QStringList failureToasts() {
  QAbstractItemModel* model = OverlayService::instance().toasts();
  const int textRole = model->roleNames().key("text", -1);
  const int kindRole = model->roleNames().key("toastKind", -1);
  const QString report = diagnosticToastText(DiagnosticToast::ErrorReport, QLocale::system());
  QStringList found;
  for (int row = 0; row < model->rowCount(); ++row) {
    const QString text = model->index(row, 0).data(textRole).toString();
    const bool error = kindRole >= 0 && model->index(row, 0).data(kindRole).toInt() ==
                                            static_cast<int>(OverlayService::ToastKind::Error);
    // The report itself is on the clipboard: it tells what failed.
    if (text == report)
      found << text + QStringLiteral(" [") +
                   QGuiApplication::clipboard()->text().left(600).simplified() + QLatin1Char(']');
    else if (error)
      found << text;
  }
  return found;
}

// The sweep friend's invitation, which the member may join.
const QString kFriendOuting = QStringLiteral("sweep-outing");

// Chats, inbox, friends, places, schedule.
constexpr int kChatSubTabs = 5;
constexpr int kInboxSubTab = 1;

MarovineRouter* router() {
  return ServiceRegistry::instance().tryFind<MarovineRouter>();
}

}  // namespace

void installQmlWarningWatch() {
  QmlWarnings::instance().install();
}

// Something in every area for the signed-in member: a friend with a direct room holding a message
// of every kind, the invitation's room with the same, a followed venue, a notice. Written with the
// backend's own rights, as the other members' apps and the backend's steps would have. Answers
// the friend's uid, the venue's id, the direct room's id and the invitation room's.
QStringList MemberApp::seedEverything(const QString& activityId) {
  auto backend = backendRights(m_options.backendStore);
  const QString me = myUid();
  const MapValue mine = TaskHelpers::run(backend.doc(QStringLiteral("users/") + me).get()).data();
  const Value photos = mine.value("photos");
  const QString photo =
      photos.isArray() && !photos.toArray().isEmpty() ? photos.toArray().first().toString() : "";
  const QString friendUid = QStringLiteral("sweep-friend");
  const QString venue = QStringLiteral("sweep-venue");
  TaskHelpers::run(
      backend.doc(QStringLiteral("users/") + friendUid)
          .set({{"uid", friendUid},
                {"username", QStringLiteral("Bilal ") + kFriendWord + QStringLiteral(" 🎾")},
                {"photos", Value::array({photo})},
                {"gender", "male"},
                {"public_id", "bilal.sweep"},
                {"birthday", at(-30LL * 365 * 86400)},
                {"is_profile_filled", true}}));
  QStringList pair{me, friendUid};
  std::sort(pair.begin(), pair.end());
  TaskHelpers::run(
      backend.doc(QStringLiteral("friends/") + pair.join(QLatin1Char('-')))
          .set(
              {{"users", Value(pair)}, {"friendship_kind", "friend"}, {"created_at", at(-86400)}}));
  TaskHelpers::run(backend.doc(QStringLiteral("commercial_presences/") + venue)
                       .set({{"display_name", QStringLiteral("Café Olé ☕")},
                             {"description", QStringLiteral("Coffee, cake and a long table.")},
                             {"location", GeoPoint{52.52, 13.405}},
                             {"country_code", "DE"},
                             {"published", true},
                             {"created_at", at(-86400)}}));
  // The member follows the venue as the venue's page would have it done.
  TaskHelpers::run(FollowedStoresService::to().follow(venue));
  // A moderator, so the staff's own pages open too.
  TaskHelpers::run(
      backend.doc(QStringLiteral("users/") + me).update({{"internal_role", "moderator"}}));
  if (!until(
          [] {
            auto* users = ServiceRegistry::instance().tryFind<UserService>();
            return users && users->current() &&
                   users->current()->internalRole == models::InternalRole::moderator;
          },
          QStringLiteral("the member's record to say moderator")))
    return {};

  // The friend has joined the member's invitation, as the host's acceptance would have it: a
  // participant, in the invitation's room with the member.
  TaskHelpers::run(
      backend.doc(QStringLiteral("activities/") + activityId)
          .update({{"participants", platform::store::FieldValue::arrayUnion({friendUid})}}));
  TaskHelpers::run(backend.doc(QStringLiteral("rooms/") + activityId)
                       .set({{"owner_id", me},
                             {"activity_id", activityId},
                             {"activityId", activityId},
                             {"presence_id", Value()},
                             {"participants", Value::array({me, friendUid})},
                             {"last_message_id", Value()},
                             {"created_at", at(-1800)},
                             {"updated_at", at(-60)},
                             {"deleted_at", Value()},
                             {"intent", "chat"}}));
  const QString direct = QStringLiteral("sweep-direct");
  const auto rooms = TaskHelpers::run(backend.collection(QStringLiteral("rooms"))
                                          .whereEqualTo(QStringLiteral("activity_id"), activityId)
                                          .limit(1)
                                          .get());
  const QString activityRoom = rooms.isEmpty() ? QString() : rooms.docs().first().id();
  TaskHelpers::run(backend.doc(QStringLiteral("rooms/") + direct)
                       .set({{"owner_id", me},
                             {"participants", Value::array({me, friendUid})},
                             {"created_at", at(-3600)},
                             {"updated_at", at(-60)},
                             {"deleted_at", Value()},
                             {"intent", "chat"}}));
  for (const QString& room : {direct, activityRoom}) {
    if (room.isEmpty()) continue;
    const QList<std::pair<QString, MapValue>> messages = {
        // Reacted to by both, for the reactions' details.
        {"text",
         {{"content", QStringLiteral("See you at 7 🎉 — ") + kGreetingWords},
          {"reactions",
           MapValue{{friendUid, Value(QStringLiteral("👍"))}, {me, Value(QStringLiteral("🎉"))}}}}},
        {"image", {{"content", photo}, {"aspect_ratio", 1.0}}},
        {"audio", {{"content", photo}, {"duration", 7}}},
        {"video", {{"content", photo}, {"aspect_ratio", 1.0}}},
        {"location", {{"content", "Alexanderplatz"}, {"location", GeoPoint{52.5219, 13.4132}}}},
        {"activity", {{"content", activityId}}},
        {"system", {{"content", QStringLiteral("Bilal joined")}}},
        {"quote", {{"content", QStringLiteral("Yes!")}, {"quote_id", "m0"}}},
        {"transfer", {{"content", "10"}, {"amount", 10.0}}},
    };
    int n = 0;
    for (const auto& [type, fields] : messages) {
      MapValue data = fields;
      data.insert(QStringLiteral("type"), Value(type));
      data.insert(QStringLiteral("room_id"), Value(room));
      data.insert(QStringLiteral("sender_id"), Value(n % 2 ? me : friendUid));
      data.insert(QStringLiteral("status"), Value("sent"));
      data.insert(QStringLiteral("created_at"), Value(at(-600 + 10 * n)));
      TaskHelpers::run(
          backend.doc(QStringLiteral("rooms/%1/messages/m%2").arg(room).arg(n++)).set(data));
    }
    TaskHelpers::run(backend.doc(QStringLiteral("rooms/") + room)
                         .update({{"last_message_id", QStringLiteral("m%1").arg(n - 1)}}));
  }
  // The friend's own invitation, open to the member on Explore: its join sheet is swept.
  MapValue outing =
      TaskHelpers::run(backend.doc(QStringLiteral("activities/") + activityId).get()).data();
  outing.insert(QStringLiteral("uid"), Value(friendUid));
  outing.insert(QStringLiteral("participants"), Value::array({friendUid}));
  outing.insert(QStringLiteral("name"), Value(QStringLiteral("Bouldering 🧗 ") + kOutingWord));
  TaskHelpers::run(backend.doc(QStringLiteral("activities/") + kFriendOuting).set(outing));
  TaskHelpers::run(backend.doc(QStringLiteral("notifications/sweep-notice"))
                       .set({{"type", "notice"},
                             {"receiver_uid", me},
                             {"sender_uid", friendUid},
                             {"message", QStringLiteral("Bilal is looking forward to it")},
                             {"activity_id", activityId},
                             {"created_at", at(-120)}}));
  // The inbox's other kinds of rows, each drawn its own way: a request to join the member's
  // invitation and a friend request, both waiting for an answer, and the notice of a cancel.
  TaskHelpers::run(backend.doc(QStringLiteral("notifications/sweep-join"))
                       .set({{"type", "joinRequest"},
                             {"receiver_uid", me},
                             {"sender_uid", friendUid},
                             {"activity_id", activityId},
                             {"participant_count", 2},
                             {"created_at", at(-180)}}));
  TaskHelpers::run(backend.doc(QStringLiteral("notifications/sweep-connect"))
                       .set({{"type", "connect"},
                             {"receiver_uid", me},
                             {"sender_uid", friendUid},
                             {"created_at", at(-240)}}));
  TaskHelpers::run(
      backend.doc(QStringLiteral("notifications/sweep-cancel"))
          .set({{"type", "notice"},
                {"receiver_uid", me},
                {"sender_uid", friendUid},
                {"message", QStringLiteral("The event \"Bouldering\" scheduled for Saturday 10:00 "
                                           "has been cancelled.")},
                {"created_at", at(-300)}}));
  return {friendUid, venue, direct, activityRoom};
}

// What a member opens over the swept screens: sheets, menus, panels and dialogs, by the screen
// they open on.
void MemberApp::prepareLooks(const QStringList& ids) {
  const QString roomId = ids.value(3);
  const auto hideDrawer = [this] {
    if (QQuickItem* drawer = find(QStringLiteral("rootDrawer")))
      drawer->setProperty("opened", false);
  };
  const auto clickAgain = [this](const char* name) {
    return [this, name] { click(QString::fromLatin1(name)); };
  };
  // A panel under the composer folds with its toggle, when it is still open.
  const auto foldPanel = [this](const char* toggle, const char* panel) {
    return [this, toggle, panel] {
      QQuickItem* open = find(QString::fromLatin1(panel));
      if (open && open->isVisible() && open->height() > 0) click(QString::fromLatin1(toggle));
    };
  };
  // A page the look pushed goes as its back arrow takes it away.
  const auto goBack = [] {
    if (MarovineRouter* r = router()) r->pop();
  };
  // A selected message is let go by a tap on it again (only while it is selected: the tap would
  // select it anew).
  const auto unselect = [this] {
    QQuickItem* bar = find(QStringLiteral("messageActionBar"));
    if (bar && bar->isVisible()) click(QStringLiteral("bubble_m0"));
  };
  // The report page as a member reaches it: from the room's menu.
  const SweepLook report{
      "ReportPage", {"chatRoomMenuButton", "chatRoomMenuReport"}, "flagView", goBack};
  m_looks = {
      {"tab-ProfileRoute",
       {{"Drawer", {"profileAction_drawer"}, "rootDrawerPanel", hideDrawer},
        {"ProfileShareCard", {"profileShare"}, "personNameCardDialog", {}}}},
      {"tab-InvitationsRoute",
       {{"CreateInvitationSheet", {"invitationsCreate"}, "createInvitationSheet", {}},
        {"InvitationShareCard", {"collapsedShare"}, "brandedQrDialog", {}},
        {"AudienceSheet",
         {"collapsedExpand", "row_audience"},
         "audienceSheet",
         clickAgain("expandedCollapse")},
        {"IconsSheet",
         {"collapsedExpand", "row_icons"},
         "iconsEditorSheet",
         clickAgain("expandedCollapse")}}},
      {"tab-ExploreRoute",
       {{"ExploreFilterSheet", {"exploreFilterButton"}, "exploreFilterSheet", {}},
        {"ExploreDateSheet",
         {"exploreFilterButton", "filterTableCell_chooseADate"},
         "datePickerSheet",
         {}},
        {"ExploreLanguageSheet",
         {"exploreFilterButton", "filterLanguages"},
         "freeSelectionSheet",
         {}},
        {"ExplorePlacesSheet", {"exploreFlag"}, "virtualLocationHistorySheet", {}},
        {"JoinSheet", {"exploreJoin_" + kFriendOuting}, "exploreJoinSheet", {}}}},
      {"tab-ChatRoute-0",
       {{"MentionsSheet", {"chatMentionsButton"}, "mentionsList", {}},
        {"ChatRowMenu", {"right:roomRow_" + roomId}, "roomMenuMark", {}},
        {"ActionMenu", {"chatScanFab"}, "chat-fab-menu-scan", clickAgain("chatScanFab")}}},
      {"DirectRoom",
       {{"AttachmentPanel",
         {"attachToggle"},
         "attachmentPanel",
         foldPanel("attachToggle", "attachmentPanel")},
        {"EmojiPanel", {"emojiToggle"}, "emojiPanel", foldPanel("emojiToggle", "emojiPanel")},
        {"MapSheet",
         {"attachToggle", "attach_location"},
         "chatMapSheet",
         foldPanel("attachToggle", "attachmentPanel")},
        {"RoomMenu", {"chatRoomMenuButton"}, "chatRoomMenuSearch", {}},
        {"MuteSheet", {"chatRoomMenuButton", "chatRoomMenuMute"}, "muteSheet", {}},
        {"SearchMode", {"chatRoomMenuButton", "chatRoomMenuSearch"}, "chatSearchBar", {}},
        {"MessageActions", {"right:messageRow_m0"}, "messageActionBar", unselect},
        {"PinDurationSheet", {"right:messageRow_m0", "actionPin"}, "pinDurationSheet", unselect},
        {"ReactionDetails", {"messageRow_m0/reactionChips"}, "reactionDetailsSheet", {}},
        {"PictureViewer", {"imageBubble_m1"}, "activityMediaViewer", {}},
        report}},
      {"ActivityRoom", {{"MentionPicker", {"mentionButton"}, "mentionPickerSheet", {}}, report}},
      {"UserInfo",
       {{"UserShareCard", {"userInfoShare"}, "personNameCardDialog", {}},
        {"RemoveFriendAlert", {"profileRemoveButton"}, "alertDialog", {}},
        {"FriendGroupsSheet", {"profileGroupsButton"}, "friendGroupsSheet", {}}}},
      {"InvitationInfo",
       {{"InviteFriendsSheet", {"footerInvite"}, "inviteFriendsSheet", {}},
        {"MuteChoiceSheet", {"footerMute"}, "choiceSheet", {}}}},
      {"VenueProfile", {{"VenueQrCard", {"venueShare"}, "commercialQrDialog", {}}}},
      {"EditProfile",
       {{"BasicInfoSheet", {"basicInfoEdit"}, "profileInfoSheet", {}},
        {"MbtiDialog", {"basicInfoEdit", "profileInfoMbti"}, "mbtiDialog", {}},
        {"InterestSheet", {"interestRow_sports"}, "freeSelectionSheet", {}}}},
      // The sign-in pages a visitor opens.
      {"EmailAuth", {{"ResetPasswordDialog", {"forgotPasswordLink"}, "resetPasswordDialog", {}}}},
      {"PhoneAuth", {{"CountryPicker", {"countryButton"}, "countryPickerSheet", {}}}},
      {"AccountSecurity",
       {{"PasswordForm", {"passwordResetRow"}, "passwordResetForm", {}},
        {"PhoneForm", {"mobileResetRow"}, "phoneResetForm", {}},
        {"DeleteAccountForm", {"deleteAccountButton"}, "deleteAccountForm", {}}}},
  };
}

// Opens each of the root's tabs in turn (the chat tab's sub-tabs each), checks what it draws with
// what opens over it, and grabs it in both modes; the first screen that fails is named.
QStringList MemberApp::sweep(const QStringList& ids) {
  MarovineRouter* r = router();
  if (!r) {
    fail(QStringLiteral("no router"));
    return {};
  }
  prepareLooks(ids);
  // Every screen is looked at; the failure names each that drew wrong, the first one first.
  QStringList problems;
  // The root's tabs first, on the root screen the member is on.
  const int rootRow = r->depth() - 1;
  if (TabsRouter* tabs = r->tabsAt(rootRow)) {
    for (int tab = 0; tab < tabs->rowCount(); ++tab) {
      QmlWarnings::instance().take();
      tabs->setActiveIndex(tab);
      const QString tabName = QStringLiteral("tab-") + tabs->routeNameAt(tab);
      if (tabs->routeNameAt(tab) != QLatin1String(ChatRoute::kName)) {
        const QString problem = checkScreen(tabName);
        if (!problem.isEmpty()) problems << problem;
        if (!sweepLooks(tabName, problems)) return {};
        continue;
      }
      // The chat tab's sub-tabs, each chosen as the member chooses it.
      for (int sub = 0; sub < kChatSubTabs; ++sub) {
        click(QStringLiteral("chatSubTab%1").arg(sub));
        if (!m_failure.isEmpty()) return {};
        const QString subName = tabName + QLatin1Char('-') + QString::number(sub);
        // The inbox draws a row of each kind the sweep put in it.
        if (sub == kInboxSubTab) {
          for (const char* row : {"inboxRow_sweep-notice", "inboxRow_sweep-join",
                                  "inboxRow_sweep-connect", "inboxRow_sweep-cancel"}) {
            if (!shown(QString::fromLatin1(row))) return {};
          }
        }
        const QString problem = checkScreen(subName);
        if (!problem.isEmpty()) problems << problem;
        if (!sweepLooks(subName, problems)) return {};
        QmlWarnings::instance().take();
      }
      click(QStringLiteral("chatSubTab0"));
    }
    tabs->setActiveIndex(0);
  }
  return sweepAnswer(problems);
}

// Opens every page in turn over the root screen, checks what it draws with what opens over it, and
// grabs it in both modes; the first screen that fails is named.
QStringList MemberApp::sweepPages(const QStringList& ids, int part) {
  const QString activityId = ids.value(0), friendUid = ids.value(1), venueId = ids.value(2),
                roomId = ids.value(3), activityRoomId = ids.value(4);
  MarovineRouter* r = router();
  if (!r) {
    fail(QStringLiteral("no router"));
    return {};
  }
  auto backend = backendRights(m_options.backendStore);
  const QString me = myUid();
  const auto activity = models::fromFirestore<models::Activity>(
      TaskHelpers::run(backend.doc(QStringLiteral("activities/") + activityId).get()));
  const auto meAsPerson = models::fromFirestore<models::Person>(
      TaskHelpers::run(backend.doc(QStringLiteral("users/") + me).get()));
  const auto directRoom = models::fromFirestore<models::Room>(
      TaskHelpers::run(backend.doc(QStringLiteral("rooms/") + roomId).get()));
  std::optional<models::Room> activityRoom;
  if (!activityRoomId.isEmpty()) {
    activityRoom = models::fromFirestore<models::Room>(
        TaskHelpers::run(backend.doc(QStringLiteral("rooms/") + activityRoomId).get()));
  }

  QList<std::pair<QString, PageRoute>> routes = {
      // The sign-up pages a signed-in member comes back to: the address to change, the mail to
      // wait for.
      {"Register", RegisterRoute()},
      {"EmailVerification", EmailVerificationRoute()},
      {"AccountSecurity", AccountSecurityRoute()},
      {"BasicInformation", BasicInformationRoute()},
      {"UploadPhoto", UploadPhotoRoute()},
      {"AddFriend", AddFriendRoute()},
      {"ButlerService", ButlerServiceRoute()},
      {"DebugNotification", DebugNotificationRoute()},
      {"EditProfile", EditProfileRoute()},
      {"Expert", ExpertRoute()},
      {"FaceVerification", FaceVerificationRoute()},
      {"AIChat", MarovineAIChatRoute()},
      {"Inbox", InboxRoute()},
      {"InvestorPortal", InvestorPortalRoute()},
      {"NotificationChatSettings", NotificationChatSettingsRoute()},
      {"SearchFriend", SearchFriendRoute()},
      {"Store", StoreRoute()},
      {"SystemLanguage", SystemLanguageRoute()},
      {"ThemeMode", ThemeModeRoute()},
      {"UserSupport", UserSupportRoute()},
      {"ActivityPreview", ActivityPreviewRoute(meAsPerson)},
      {"DirectRoom", ChatRoomRoute(directRoom)},
      {"VenueProfile", CommercialPresenceProfileRoute(venueId)},
      {"Flag", FlagRoute(friendUid, roomId)},
      {"InvitationInfo", InvitationInfoRoute(activity)},
      {"Friends", ProfileConnectionsRoute(me, ProfileConnectionsTab::Friends)},
      {"Followers", ProfileConnectionsRoute(me, ProfileConnectionsTab::Followers)},
      {"Places", ProfileConnectionsRoute(me, ProfileConnectionsTab::Places)},
      {"PresenceFollowers", PresenceFollowersRoute(venueId)},
      {"SearchStore", SearchStoreRoute(QStringLiteral("sweep"))},
      {"VenueGroupInfo", StoreGroupInfoRoute(venueId, models::Room::presenceRoomDocId(venueId))},
      {"UserInfo", UserInfoRoute(friendUid)},
  };
  if (activityRoom) routes.append({"ActivityRoom", ChatRoomRoute(*activityRoom)});

  const qsizetype half = routes.size() / 2;
  routes = part == 0 ? routes.mid(0, half) : routes.mid(half);
  prepareLooks(ids);
  QStringList problems;
  if (!sweepRoutes(routes, problems)) return {};
  return sweepAnswer(problems);
}

// Before signing up: the landing page and the sign-in pages a visitor opens from it.
QStringList MemberApp::sweepSignedOut() {
  if (!watchLaunchVideo() || !reach(QStringLiteral("LandingRoute"))) return {};
  prepareLooks({});
  QStringList problems;
  QmlWarnings::instance().take();
  const QString landing = checkScreen(QStringLiteral("Landing"));
  if (!landing.isEmpty()) problems << landing;
  const QList<std::pair<QString, PageRoute>> routes = {
      {"EmailAuth", EmailAuthRoute()},
      {"PhoneAuth", PhoneAuthRoute()},
      {"VerificationCode",
       VerificationCodeRoute(QStringLiteral("+1 555 010 0142"), QStringLiteral("sweep"))},
  };
  if (!sweepRoutes(routes, problems)) return {};
  return sweepAnswer(problems);
}

// Opens each route over the screen the member is on, checks it and goes back; false when the
// program did not get back.
bool MemberApp::sweepRoutes(const QList<std::pair<QString, PageRoute>>& routes,
                            QStringList& problems) {
  MarovineRouter* r = router();
  const QString home = r->topRouteName();
  for (const auto& [name, route] : routes) {
    const int depth = r->depth();
    QmlWarnings::instance().take();  // what the screens before it warned of is theirs
    // Every page swept is one this member may open: a guard that keeps it closed is a fault.
    if (!r->push(route)) {
      problems << name + QStringLiteral(" was kept closed by its guard");
      continue;
    }
    if (!reach(route.name())) return false;
    const QString problem = checkScreen(name);
    if (!problem.isEmpty()) problems << problem;
    if (!sweepLooks(name, problems)) return false;
    while (r->depth() > depth) r->pop();
    if (!until([&] { return r->topRouteName() == home; }, home + QStringLiteral(" after ") + name))
      return false;
  }
  return true;
}

bool MemberApp::sweepLooks(const QString& screen, QStringList& problems) {
  for (const SweepLook& look : m_looks.value(screen)) {
    const int layersBefore = OverlayService::instance().dialogCount();
    QmlWarnings::instance().take();
    for (const QString& tap : look.taps) {
      // Each tap lands on a sheet at rest, as a member waits to see what they tap.
      if (!sheetsSettle()) return false;
      if (tap.startsWith(QLatin1String("right:"))) {
        click(tap.mid(6), Qt::RightButton);
      } else if (const qsizetype slash = tap.indexOf(QLatin1Char('/')); slash > 0) {
        // A part of one row, named within it: every row names its parts alike.
        QQuickItem* row = shown(tap.left(slash));
        QQuickItem* part = row ? findItem(row, tap.mid(slash + 1)) : nullptr;
        if (!row ||
            !until([&] { return part && part->isVisible(); }, tap + QStringLiteral(" to show")))
          return false;
        toastsSeen();
        m_ui->click(part);
      } else {
        click(tap);
      }
      if (!m_failure.isEmpty()) return false;
    }
    if (!shown(look.shows) || !sheetsSettle()) return false;
    const QString name = screen + QLatin1Char('-') + look.name;
    const QString problem = checkScreen(name);
    if (!problem.isEmpty()) problems << problem;
    if (!closeLook(look, layersBefore)) return false;
  }
  return m_failure.isEmpty();
}

// Closes what the look opened, as the member does: the back key for sheets, dialogs and menus,
// the look's own way for the rest.
bool MemberApp::closeLook(const SweepLook& look, int layersBefore) {
  OverlayService& overlays = OverlayService::instance();
  while (overlays.dialogCount() > layersBefore && overlays.dismissTop()) {
  }
  QQuickItem* shows = find(look.shows);
  if (shows && shows->isVisible() && !look.close) {
    // The key goes to the window the member works in.
    m_ui->window().requestActivate();
    (void)QTest::qWaitForWindowActive(&m_ui->window(), 2000);
    m_ui->pressKey(Qt::Key_Escape);
    // A menu or popup of Qt Quick Controls that the key did not reach is closed as its own
    // close button would: the sweep is about what it draws.
    if (!QTest::qWaitFor([&] { return !shows->isVisible(); }, 1000)) {
      for (QQuickItem* at = shows; at; at = at->parentItem()) {
        if (at->inherits("QQuickPopupItem") && at->parent()) {
          QMetaObject::invokeMethod(at->parent(), "close");
          break;
        }
      }
    }
  }
  if (look.close) look.close();
  if (!gone(look.shows)) return false;
  // The page under it settles (a card folds, a panel slides away) before the next look.
  settle();
  return m_failure.isEmpty();
}

// The step's answer: nothing, or the failure naming each screen that drew wrong.
QStringList MemberApp::sweepAnswer(const QStringList& problems) {
  if (!problems.isEmpty()) fail(problems.join(QStringLiteral(" || ")));
  return {};
}

// Waits for the top screen to settle, then checks it (with what QML warned of since it was asked
// for) and grabs it in both modes.
QString MemberApp::checkScreen(const QString& name) {
  // A toast an earlier screen showed is not this one's to show (a failure fails the step).
  (void)earlierToastsGone();
  // What loads in the background (the records, the pictures) arrives while the screen settles.
  settle();
  QQuickItem* scene = m_ui->window().contentItem();
  for (const bool dark : {false, true}) {
    Theme::instance().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
    settle();  // the colour transitions
    if (!m_options.grabDir.isEmpty()) {
      QDir().mkpath(m_options.grabDir + QStringLiteral("/sweep"));
      m_ui->grabTo(QStringLiteral("%1/sweep/%2_%3.png")
                       .arg(m_options.grabDir, name, dark ? "dark" : "light"));
    }
  }
  Theme::instance().applyMode(Theme::Mode::Light);
  toastsSeen();
  const QStringList warnings = QmlWarnings::instance().take();
  if (!warnings.isEmpty())
    return QStringLiteral("%1 drew with QML warnings: %2").arg(name, warnings.join(" | "));
  if (standsIn(scene)) return name + QStringLiteral(" shows no page where its page failed to load");
  if (const QString error = errorCardOn(scene); !error.isEmpty())
    return QStringLiteral("%1 shows an error card: %2").arg(name, error);
  if (const QStringList toasts = failureToasts(); !toasts.isEmpty())
    return QStringLiteral("%1 tells of a failure: %2").arg(name, toasts.join(QLatin1String(" / ")));
  QStringList texts;
  visibleTexts(scene, texts);
  for (const QString& text : std::as_const(texts)) {
    if (isRawKey(text)) return QStringLiteral("%1 shows the translation key %2").arg(name, text);
    if (inAnotherLanguage(text) && !kOwnScripts.contains(name) && !kFixedTexts.contains(text))
      return QStringLiteral("%1 shows text in another language: %2").arg(name, text);
  }
  return {};
}

}  // namespace mrv::test::main_road
