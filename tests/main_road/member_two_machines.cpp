// The steps of the road on two machines that the first road does not take: the face check, a
// picture, a voice message and a mention in the room, a friendship made from the room, the
// invitation's QR card kept as a picture, and the cancel seen wherever the invitation showed.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>

#include "app/pages/root/root_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "main_road/member_app.h"
#include "platform/audio/voice_audio.h"
#include "platform/qr/qr_codes.h"
#include "support/file_dialog_driver.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv::test::main_road {
namespace {

constexpr auto kRoomPicture = MAROVINE_TEST_FIXTURES_DIR "/images/park.jpg";
constexpr auto kSpokenClip = MAROVINE_TEST_FIXTURES_DIR "/audio/spoken.m4a";
constexpr auto kMentionText = "bring your kite!";

// The machines the road runs on have no microphone: this one hears the spoken clip of the
// fixtures, so that a recording is a copy of it.
class FixtureMicrophone final : public platform::audio::VoiceRecorder {
 public:
  platform::audio::MicrophoneAccess microphoneAccess() const override {
    return platform::audio::MicrophoneAccess::granted;
  }
  QCoro::Task<bool> requestPermission() override { co_return true; }
  QCoro::Task<> start(QString path, platform::audio::RecordingSettings) override {
    m_path = std::move(path);
    co_return;
  }
  bool isRecording() const override { return !m_path.isEmpty(); }
  QCoro::Task<std::optional<QString>> stop() override {
    const QString path = std::exchange(m_path, {});
    if (path.isEmpty()) co_return std::nullopt;
    QFile::remove(path);
    if (!QFile::copy(QString::fromLatin1(kSpokenClip), path)) co_return std::nullopt;
    co_return path;
  }

 private:
  QString m_path;
};

bool opened(QQuickItem* drawer) {
  return drawer && drawer->property("opened").toBool();
}

QString topRoute() {
  const auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>();
  return router ? router->topRouteName() : QString();
}

// The visible item under `root` whose text holds `text`.
QQuickItem* saying(QQuickItem* root, const QString& text) {
  if (!root || !root->isVisible()) return nullptr;
  if (root->property("text").toString().contains(text)) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = saying(child, text)) return found;
  }
  return nullptr;
}

// Whether a picture under `item` has loaded (Image.Ready).
bool pictureLoaded(QQuickItem* item) {
  if (!item) return false;
  if (item->inherits("QQuickImage") && item->property("status").toInt() == 1) return true;
  const QList<QQuickItem*> children = item->childItems();
  return std::any_of(children.cbegin(), children.cend(), pictureLoaded);
}

// The item around `item` whose name starts with `prefix` (a list's row around one of its parts).
QQuickItem* around(QQuickItem* item, const char* prefix) {
  while (item && !item->objectName().startsWith(QLatin1String(prefix))) item = item->parentItem();
  return item;
}

}  // namespace

void installFixtureMicrophone() {
  PluginRegistry::instance()
      .registrar(QStringLiteral("main road microphone"))
      .provide<platform::audio::VoiceRecorder>(std::make_shared<FixtureMicrophone>());
}

QStringList MemberApp::verifyFace() {
  // From the drawer's verification chip, as a member who has not been checked yet finds it.
  click(QStringLiteral("nav-tab-profile"));
  click(QStringLiteral("profileAction_drawer"));
  click(QStringLiteral("drawerVerificationChip"));
  if (!reach(QStringLiteral("FaceVerificationRoute"))) return {};
  if (!shown(QStringLiteral("faceConfirmCover"))) return {};
  grab(QStringLiteral("face-cover"));
  click(QStringLiteral("faceConfirm"));
  if (!shown(QStringLiteral("faceTakeSelfie"))) return {};
  grab(QStringLiteral("face-selfie"));
  click(QStringLiteral("faceTakeSelfie"));
  // Without a camera the selfie is a picture file: the member's own portrait.
  if (!pickInChooser(m_portrait)) return {};
  auto* root = ServiceRegistry::instance().tryFind<RootLogic>();
  if (!until([&] { return root && root->memberVerified(); },
             QStringLiteral("the member to be shown as verified")))
    return {};
  if (!reach(QStringLiteral("RootRoute"))) return {};
  grab(QStringLiteral("face-verified"));
  // The drawer stays open under the page it opened; the member taps beside it to close it.
  QQuickItem* drawer = find(QStringLiteral("rootDrawer"));
  if (opened(drawer)) {
    QTest::mouseClick(&m_ui->window(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(m_ui->window().width() - 16, m_ui->window().height() / 2));
  }
  if (!until([&] { return !opened(drawer); }, QStringLiteral("the drawer to close"))) return {};
  return {};
}

QStringList MemberApp::sendPicture() {
  click(QStringLiteral("attachToggle"));
  click(QStringLiteral("attach_gallery"));
  if (!pickInChooser(QString::fromLatin1(kRoomPicture))) return {};
  if (!shown(QStringLiteral("previewSend"))) return {};
  grab(QStringLiteral("picture-preview"));
  click(QStringLiteral("previewSend"));
  if (!until([&] { return shownWithPrefix(QStringLiteral("imageBubble_")) != nullptr; },
             QStringLiteral("the picture in the room")))
    return {};
  grab(QStringLiteral("room-picture"));
  return {};
}

QStringList MemberApp::sendVoice() {
  click(QStringLiteral("voiceToggle"));
  // Held while the recording runs; let go, it is sent.
  if (!hold(
          QStringLiteral("voicePadPress"),
          [&] { return shownWithPrefix(QStringLiteral("recordingRow")) != nullptr; },
          QStringLiteral("the recording to start")))
    return {};
  if (!until([&] { return shownWithPrefix(QStringLiteral("voiceBubble_")) != nullptr; },
             QStringLiteral("the voice message in the room")))
    return {};
  grab(QStringLiteral("room-voice"));
  // Back to the keyboard for what comes next.
  click(QStringLiteral("voiceToggle"));
  return {};
}

QStringList MemberApp::mention(const QString& uid) {
  click(QStringLiteral("mentionButton"));
  if (!sheetShown(QStringLiteral("mentionPickerSheet"))) return {};
  click(QStringLiteral("mentionRow_") + uid);
  grab(QStringLiteral("mention-picker"));
  click(QStringLiteral("mentionDone"));
  if (!gone(QStringLiteral("mentionPickerSheet"))) return {};
  if (!say(QString::fromUtf8(kMentionText))) return {};
  grab(QStringLiteral("room-mention"));
  return {};
}

QStringList MemberApp::seeThePictureAndVoice() {
  if (!until(
          [&] {
            // The picture came through Alice's server and is read through Bob's.
            return pictureLoaded(shownWithPrefix(QStringLiteral("imageBubble_"))) &&
                   shownWithPrefix(QStringLiteral("voiceBubble_"));
          },
          QStringLiteral("the picture and the voice message in the room")))
    return {};
  grab(QStringLiteral("room-media"));
  // Out of the room to the chats list: the room was opened from the invitation's page, which was
  // opened from Explore.
  click(QStringLiteral("chatRoomBack"));
  if (!reach(QStringLiteral("InvitationInfoRoute"))) return {};
  click(QStringLiteral("invitationInfoBack"));
  if (!reach(QStringLiteral("RootRoute"))) return {};
  click(QStringLiteral("nav-tab-chat"));
  click(QStringLiteral("chatSubTab0"));
  return {};
}

QStringList MemberApp::seeTheMention(const QString& activityId) {
  const QString row = QStringLiteral("roomRow_") + activityId;
  // Bob looks at his chats (the tab has been seen blank, with no sub-tab chosen, right after it
  // opened from Explore; a tap on "Chats" shows the list).
  click(QStringLiteral("chatSubTab0"));
  if (!shown(QStringLiteral("chatMentionsBadge"))) return {};
  if (!shown(row)) return {};
  if (!until([&] { return shownWithPrefix(QStringLiteral("roomMention")) != nullptr; },
             QStringLiteral("the room's mention mark")))
    return {};
  grab(QStringLiteral("mention-badge"));
  click(row);
  if (!reach(QStringLiteral("ChatRoomRoute"))) return {};
  if (!until([&] { return seesText(QString::fromUtf8(kMentionText)); },
             QStringLiteral("the mention in the room")))
    return {};
  grab(QStringLiteral("room-mentioned"));
  // The host's avatar beside her messages opens her profile.
  QQuickItem* avatar = nullptr;
  if (!until(
          [&] {
            avatar = shownWithPrefix(QStringLiteral("avatar"));
            return avatar != nullptr;
          },
          QStringLiteral("the host's avatar in the room")))
    return {};
  m_ui->click(avatar);
  if (!reach(QStringLiteral("UserInfoRoute"))) return {};
  return {};
}

QStringList MemberApp::befriend() {
  if (!shown(QStringLiteral("addFriendStatButton"))) return {};
  grab(QStringLiteral("host-profile"));
  click(QStringLiteral("addFriendStatButton"));
  if (!sheetShown(QStringLiteral("connectRequestSheet"))) return {};
  grab(QStringLiteral("connect-request"));
  click(QStringLiteral("connectRequestSend"));
  if (!gone(QStringLiteral("connectRequestSheet"))) return {};
  return {};
}

QStringList MemberApp::acceptFriend() {
  // From the room to the inbox, where the request waits with its two answers.
  if (shownWithPrefix(QStringLiteral("chatRoomBack"))) click(QStringLiteral("chatRoomBack"));
  if (!reach(QStringLiteral("RootRoute"))) return {};
  click(QStringLiteral("nav-tab-chat"));
  click(QStringLiteral("chatSubTab1"));
  QQuickItem* request = nullptr;
  if (!until(
          [&] {
            // The row of the request is the one that offers a decline: only a friend request
            // does.
            request = around(shownWithPrefix(QStringLiteral("inboxDecline")), "inboxRow_");
            return request != nullptr;
          },
          QStringLiteral("the friend request in the inbox")))
    return {};
  grab(QStringLiteral("friend-request"));
  m_ui->click(findItem(request, QStringLiteral("inboxAccept")));
  if (!until(
          [&] {
            QQuickItem* outcome = findItem(request, QStringLiteral("inboxOutcome"));
            return outcome && outcome->isVisible();
          },
          QStringLiteral("the friend request to be accepted")))
    return {};
  grab(QStringLiteral("friend-accepted"));
  return {};
}

QStringList MemberApp::shareTheCard(const QString& activityId) {
  // Still on the host's profile: the friendship shows there as it is made.
  if (!until(
          [&] {
            QQuickItem* button = find(QStringLiteral("addFriendStatButton"));
            return button && button->property("connected").toBool();
          },
          QStringLiteral("the profile to show the friendship")))
    return {};
  grab(QStringLiteral("friends"));
  const QString card = QStringLiteral("profileInvitationCard_") + activityId;
  if (!shown(card)) return {};
  if (!shownWithPrefix(QStringLiteral("profileCardExpanded")))
    click(QStringLiteral("profileCardCollapsed"));
  QGuiApplication::clipboard()->clear();
  if (!shown(QStringLiteral("applyFooterShare"))) return {};
  click(QStringLiteral("applyFooterShare"));
  // The link is named and indexed by the backend, copied, and then its card shows: one tap.
  if (!until([] { return !QGuiApplication::clipboard()->text().isEmpty(); },
             QStringLiteral("the invitation's link to be copied")))
    return {};
  if (!shown(QStringLiteral("brandedQrCard"))) return {};
  grab(QStringLiteral("qr-card"));
  QObject* sheet =
      qvariant_cast<QObject*>(find(QStringLiteral("brandedQrDialog"))->property("sheet"));
  const QString link = sheet ? sheet->property("link").toString() : QString();
  click(QStringLiteral("shareDownload"));
  // The desktop's gallery is a file the member names in the save chooser, in the folder it offers.
  FileDialogDriver chooser;
  if (!chooser.waitForOpen()) {
    fail(QStringLiteral("the save chooser did not open"));
    return {};
  }
  const QString saved = chooser.currentFolder().toLocalFile() + QStringLiteral("/picnic card.png");
  QFile::remove(saved);
  if (!chooser.saveAs(QStringLiteral("picnic card"))) {
    fail(QStringLiteral("the save chooser took no name"));
    return {};
  }
  if (!until([&] { return QImage(saved).width() > 0; }, QStringLiteral("the card to be saved")))
    return {};
  OverlayService::instance().dismissTop();
  // What a phone's camera reads off the saved picture is the invitation's link.
  const auto codes = TaskHelpers::run(platform::qr::ZxingQrCodes().scan(QImage(saved)));
  const QString read = codes.isEmpty() ? QString() : codes.first().displayValue.value_or(QString());
  if (link.isEmpty() || read != link) {
    fail(QStringLiteral("the saved card reads \"%1\", not the link \"%2\"").arg(read, link));
    return {};
  }
  // Back to the room the profile was opened from, and into it again the way the first road took:
  // from the Explore card to the invitation's page, and from there to its room.
  click(QStringLiteral("userInfoBack"));
  if (!reach(QStringLiteral("ChatRoomRoute"))) return {};
  click(QStringLiteral("chatRoomBack"));
  if (!reach(QStringLiteral("RootRoute"))) return {};
  // The chat tab's schedule holds the invitation, for the cancel to take it away.
  click(QStringLiteral("nav-tab-chat"));
  click(QStringLiteral("chatSubTab4"));
  if (!until([&] { return scheduleCardOf(activityId) != nullptr; },
             QStringLiteral("the invitation in the schedule")))
    return {};
  grab(QStringLiteral("schedule"));
  click(QStringLiteral("nav-widget-search"));
  click(QStringLiteral("exploreJoin_") + activityId);
  if (!reach(QStringLiteral("InvitationInfoRoute"))) return {};
  click(QStringLiteral("footerBackToChat"));
  if (!reach(QStringLiteral("ChatRoomRoute"))) return {};
  return {link};
}

QStringList MemberApp::seeCancelledEverywhere(const QString& activityId) {
  // The room: closed with the invitation, or left open without a way to write in it.
  if (!until(
          [&] {
            return topRoute() != QLatin1String("ChatRoomRoute") ||
                   shownWithPrefix(QStringLiteral("composerReadOnly"));
          },
          QStringLiteral("the room to show the cancel")))
    return {};
  grab(QStringLiteral("room-cancelled"));
  if (shownWithPrefix(QStringLiteral("chatRoomBack"))) click(QStringLiteral("chatRoomBack"));
  // Under the room, the invitation's page says it was called off.
  if (!reach(QStringLiteral("InvitationInfoRoute"))) return {};
  if (!footerSays("footerCancelled", QStringLiteral("Cancelled"))) return {};
  grab(QStringLiteral("cancelled-page"));
  click(QStringLiteral("invitationInfoBack"));
  if (!reach(QStringLiteral("RootRoute"))) return {};
  // Explore: the invitation's card went.
  click(QStringLiteral("nav-widget-search"));
  if (!gone(QStringLiteral("exploreJoin_") + activityId)) return {};
  grab(QStringLiteral("explore-after-cancel"));
  // The chats list: the room's row went; the inbox: the notice of the cancel.
  click(QStringLiteral("nav-tab-chat"));
  click(QStringLiteral("chatSubTab0"));
  if (!gone(QStringLiteral("roomRow_") + activityId)) return {};
  click(QStringLiteral("chatSubTab1"));
  if (!until([&] { return saying(m_ui->root(), QStringLiteral("has been cancelled")); },
             QStringLiteral("the notice of the cancel in the inbox")))
    return {};
  grab(QStringLiteral("cancel-notice"));
  // The schedule: the invitation's day no longer holds it.
  click(QStringLiteral("chatSubTab4"));
  if (!until([&] { return scheduleCardOf(activityId) == nullptr; },
             QStringLiteral("the schedule without the invitation")))
    return {};
  grab(QStringLiteral("schedule-after-cancel"));
  // The host's profile, where the invitation's card showed: opened from the friends list, the
  // card went.
  click(QStringLiteral("chatSubTab2"));
  QQuickItem* host = nullptr;
  if (!until(
          [&] {
            host = shownWithPrefix(QStringLiteral("friendRow_"));
            return host != nullptr;
          },
          QStringLiteral("the host in the friends list")))
    return {};
  m_ui->click(host);
  if (!reach(QStringLiteral("UserInfoRoute"))) return {};
  // Her invitations read first: a list still loading shows no card either.
  if (!until(
          [&] {
            QQuickItem* tab = find(QStringLiteral("invitationsTab"));
            const QString status = tab ? tab->property("status").toString() : QString();
            return !status.isEmpty() && status != QLatin1String("loading");
          },
          QStringLiteral("the host's invitations to load")))
    return {};
  if (find(QStringLiteral("invitationsTab"))->property("status") == QLatin1String("error")) {
    fail(QStringLiteral("the host's invitations did not load"));
    return {};
  }
  if (!gone(QStringLiteral("profileInvitationCard_") + activityId)) return {};
  grab(QStringLiteral("profile-after-cancel"));
  return {};
}

// The schedule's card of the invitation, dated or not; null when none shows.
QQuickItem* MemberApp::scheduleCardOf(const QString& activityId) const {
  if (QQuickItem* dated =
          shownWithPrefix(QStringLiteral("scheduleCard-") + activityId + QLatin1Char('-')))
    return dated;
  return shownWithPrefix(QStringLiteral("scheduleCard-u-") + activityId);
}

}  // namespace mrv::test::main_road
