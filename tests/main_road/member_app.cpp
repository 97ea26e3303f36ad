#include "main_road/member_app.h"

#include <poll.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "app/navigation/routes.h"
#include "app/pages/invitation_detail/invitation_info_logic.h"
#include "app/pages/root/children/invitations/invitations_logic.h"
#include "app/pages/root/root_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/video_splash/video_splash_logic.h"
#include "app/services/overlay/overlay_service.h"
#include "app/widgets/num_field_state.h"
#include "backend/accounts.h"
#include "backend/sqlite_backend.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "host/host.h"
#include "host/host_window.h"
#include "main_road/main_road_scenario.h"
#include "platform/auth/auth.h"
#include "platform/store/date_time.h"
#include "platform/store/document_store.h"
#include "support/file_dialog_driver.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv::test::main_road {
namespace {

using platform::store::DateTime;
using platform::store::MapValue;
using platform::store::Value;

// A portrait of the member, drawn here and saved as a JPEG file that the member then picks through
// the desktop's file chooser.
QString writePortrait(const QString& folder, const QColor& colour) {
  QImage image(480, 480, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 480, 480);
  gradient.setColorAt(0, colour.lighter(140));
  gradient.setColorAt(1, colour.darker(130));
  painter.fillRect(image.rect(), gradient);
  painter.setBrush(colour.lighter(170));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPointF(240, 190), 90, 90);
  painter.drawEllipse(QPointF(240, 470), 170, 150);
  painter.end();
  const QString file = folder + QStringLiteral("/portrait.jpg");
  return image.save(file, "JPG", 90) ? file : QString();
}

constexpr auto kPassword = "main-road-pass-1";

QString qmlDir() {
  return QStringLiteral(MAROVINE_TEST_QML_DIR);
}

MarovineRouter* router() {
  return ServiceRegistry::instance().tryFind<MarovineRouter>();
}

// Shown, and its centre inside the window: a member could tap it.
bool visibleItem(QQuickItem* item) {
  if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0 || !item->window())
    return false;
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  return QRectF(QPointF(0, 0), item->window()->size()).contains(centre);
}

// Whether any of `item` is still drawn in its window and the views around it that clip. What slides
// away is gone only once its last edge has left: until then it may still take taps (the drawer's
// scrim fades with its panel and closes the drawer again at a tap meant for the page under it).
bool partlyShown(QQuickItem* item) {
  if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0 || !item->window())
    return false;
  QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                    .intersected(QRectF(QPointF(0, 0), item->window()->size()));
  // A view that clips hides what slid out of it (the room's message actions leave to the side).
  for (QQuickItem* around = item->parentItem(); around; around = around->parentItem()) {
    if (around->clip())
      area =
          area.intersected(around->mapRectToScene(QRectF(0, 0, around->width(), around->height())));
  }
  return !area.isEmpty();
}

// Shown, and its centre inside every view around it that clips (a card that grows, a list): a tap
// there reaches it.
bool tappable(QQuickItem* item) {
  if (!visibleItem(item)) return false;
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  for (QQuickItem* around = item->parentItem(); around; around = around->parentItem()) {
    if (around->clip() && !around->contains(around->mapFromScene(centre))) return false;
  }
  return true;
}

// Scrolls the nearest scrolling view around `item` so that the item shows, as a member scrolls to
// what is below the window's edge.
void scrollIntoView(QQuickItem* item) {
  // Only what lies above or below the window: a page still sliding in sideways (the chat tab's
  // pages) comes into view by itself.
  if (!item || !item->window()) return;
  const double middle = item->mapToScene(QPointF(0, item->height() / 2)).y();
  if (middle >= 0 && middle <= item->window()->height()) return;
  for (QQuickItem* view = item->parentItem(); view; view = view->parentItem()) {
    if (!view->inherits("QQuickFlickable")) continue;
    auto* content = view->property("contentItem").value<QQuickItem*>();
    const double top = item->mapToItem(content, QPointF(0, 0)).y();
    // The view's own range, its margins included (a list under a header starts above zero).
    const double origin = view->property("originY").toDouble();
    const double least = origin - view->property("topMargin").toDouble();
    const double most =
        std::max(least, origin + view->property("contentHeight").toDouble() +
                            view->property("bottomMargin").toDouble() - view->height());
    view->setProperty("contentY",
                      std::clamp(top + item->height() / 2 - view->height() / 2, least, most));
    return;
  }
}

// Whether a scrolling view around `item` still moves: a tap there would stop it, not press.
// Whether a bottom sheet under `item` is still on its way in (above its resting place).
bool sheetSlidingIn(QQuickItem* item) {
  if (!item || !item->isVisible()) return false;
  if (item->objectName() == QLatin1String("bottomSheetPanel") &&
      item->y() > item->property("restingY").toReal() + 0.5)
    return true;
  const QList<QQuickItem*> children = item->childItems();
  return std::any_of(children.cbegin(), children.cend(), sheetSlidingIn);
}

// Whether a picture in view is still on its way (Image.Loading).
bool picturesLoading(QQuickItem* item) {
  if (!item || !item->isVisible()) return false;
  if (item->inherits("QQuickImageBase") && item->property("status").toInt() == 2) return true;
  const QList<QQuickItem*> children = item->childItems();
  return std::any_of(children.cbegin(), children.cend(), picturesLoading);
}

bool inMovingView(QQuickItem* item) {
  for (QQuickItem* view = item->parentItem(); view; view = view->parentItem()) {
    if (view->inherits("QQuickFlickable") && view->property("moving").toBool()) return true;
  }
  return false;
}

// Whether a visible item under `item` shows `text` (plain texts and text fields alike).
bool showsText(QQuickItem* item, const QString& text) {
  if (!item || !item->isVisible()) return false;
  if (item->property("text").toString().contains(text)) return true;
  for (QQuickItem* child : item->childItems()) {
    if (showsText(child, text)) return true;
  }
  return false;
}

// The last page entry of that name: where a route is on the stack twice (the first photo's page
// is, once a photo is chosen), the one shown is the last.
QQuickItem* topEntry(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  const QList<QQuickItem*> children = root->childItems();
  for (auto it = children.crbegin(); it != children.crend(); ++it) {
    if (QQuickItem* found = topEntry(*it, name)) return found;
  }
  return root->objectName() == name ? root : nullptr;
}

}  // namespace

platform::store::DocumentStore backendRights(const QString& file) {
  return platform::store::DocumentStore(std::make_shared<backend::SqliteBackend>(file));
}

MemberApp::MemberApp(MemberOptions options) : m_options(std::move(options)) {
  m_clock.start();
  installQmlWarningWatch();
  // The member's own photo lies where the file chooser opens: the Pictures folder of the home the
  // scenario gave this app.
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  QDir().mkpath(pictures);
  m_portrait = writePortrait(pictures, m_options.profile == QLatin1String("alice")
                                           ? QColor(0xd9, 0x6c, 0x4f)
                                           : QColor(0x3a, 0x7b, 0xd5));
  host::HostOptions hostOptions{m_options.profile,
                                m_options.profileDir,
                                m_options.serverUrl.isEmpty() ? m_options.backendStore : QString(),
                                {}};
  hostOptions.backendServer = QUrl(m_options.serverUrl);
  hostOptions.backendCertificate = m_options.serverCertificate;
  m_host = std::make_unique<host::Host>(hostOptions, qmlDir());
  if (!m_host->start()) {
    fail(QStringLiteral("the program did not start"));
    return;
  }
  installFixtureMicrophone();
  m_host->window().window()->resize(430, 880);
  m_ui = std::make_unique<QmlHarness>(*m_host->window().window(), m_host->window().rootItem());
}

MemberApp::~MemberApp() {
  m_ui.reset();
  m_host.reset();
  // The services end their live queries while the backend they listen to is still there.
  ServiceRegistry::instance().reset();
}

QStringList MemberApp::run(const QString& step, const QStringList& arguments) {
  m_prescribedMs.reset();
  toastsSeen();
  const QString a = arguments.value(0), b = arguments.value(1);
  if (step == QLatin1String("signUpByEmail")) return signUpByEmail();
  if (step == QLatin1String("signUpByPhone")) return signUpByPhone();
  if (step == QLatin1String("publish")) return publish();
  if (step == QLatin1String("findOnExplore")) return findOnExplore(a, b);
  if (step == QLatin1String("askToJoin")) return askToJoin(a);
  if (step == QLatin1String("acceptFromInbox")) return acceptFromInbox();
  if (step == QLatin1String("writeInTheRoom")) return writeInTheRoom(a);
  if (step == QLatin1String("readAndAnswer")) return readAndAnswer(a);
  if (step == QLatin1String("seeTheAnswer")) return seeTheAnswer();
  if (step == QLatin1String("cancel")) return cancel(a);
  if (step == QLatin1String("seeTheNotice")) return seeTheNotice();
  if (step == QLatin1String("seedEverything")) return seedEverything(a);
  if (step == QLatin1String("sweep")) return sweep(arguments);
  if (step == QLatin1String("sweepPages")) return sweepPages(arguments, 0);
  if (step == QLatin1String("sweepMorePages")) return sweepPages(arguments, 1);
  if (step == QLatin1String("sweepSignedOut")) return sweepSignedOut();
  if (step == QLatin1String("verifyFace")) return verifyFace();
  if (step == QLatin1String("sendPicture")) return sendPicture();
  if (step == QLatin1String("sendVoice")) return sendVoice();
  if (step == QLatin1String("mention")) return mention(a);
  if (step == QLatin1String("seeThePictureAndVoice")) return seeThePictureAndVoice();
  if (step == QLatin1String("seeTheMention")) return seeTheMention(a);
  if (step == QLatin1String("befriend")) return befriend();
  if (step == QLatin1String("acceptFriend")) return acceptFriend();
  if (step == QLatin1String("shareTheCard")) return shareTheCard(a);
  if (step == QLatin1String("seeCancelledEverywhere")) return seeCancelledEverywhere(a);
  fail(QStringLiteral("unknown step ") + step);
  return {};
}

// ---- the steps ----

QStringList MemberApp::signUpByEmail() {
  const QString email = m_options.profile + QStringLiteral("@example.com");
  if (!watchLaunchVideo() || !reach(QStringLiteral("LandingRoute"))) return {};
  grab(QStringLiteral("landing"));
  click(QStringLiteral("landing_sign_in_with_email"));
  if (!reach(QStringLiteral("EmailAuthRoute"))) return {};
  type(QStringLiteral("emailField"), email);
  type(QStringLiteral("passwordField"), QString::fromLatin1(kPassword));
  grab(QStringLiteral("email-sign-up"));
  click(QStringLiteral("continueButton"));
  if (!reach(QStringLiteral("EmailVerificationRoute"))) return {};
  grab(QStringLiteral("email-verification"));
  return verifyAddressAndOnboard(email, alice());
}

QStringList MemberApp::signUpByPhone() {
  if (!watchLaunchVideo() || !reach(QStringLiteral("LandingRoute"))) return {};
  click(QStringLiteral("landing_sign_in_with_email"));
  if (!reach(QStringLiteral("EmailAuthRoute"))) return {};
  click(QStringLiteral("signInWithPhoneButton"));
  if (!reach(QStringLiteral("PhoneAuthRoute"))) return {};
  type(QStringLiteral("phoneNumberField"), QStringLiteral("(555) 010-0142"));
  grab(QStringLiteral("phone-sign-up"));
  click(QStringLiteral("phoneContinueButton"));
  if (!reach(QStringLiteral("VerificationCodeRoute"))) return {};
  const QString phone = find(QStringLiteral("verificationPhone"))->property("text").toString();
  const QString code = outboxTo(phone, QStringLiteral(R"(\b\d{6}\b)"));
  if (code.isEmpty()) return {};
  type(QStringLiteral("codeInput"), code);
  // A phone account still needs an address; its link comes by mail.
  if (!reach(QStringLiteral("RegisterRoute"))) return {};
  const QString email = m_options.profile + QStringLiteral("@example.com");
  type(QStringLiteral("registerEmailField"), email);
  type(QStringLiteral("registerPasswordField"), QString::fromLatin1(kPassword));
  type(QStringLiteral("registerConfirmField"), QString::fromLatin1(kPassword));
  grab(QStringLiteral("address"));
  click(QStringLiteral("registerContinue"));
  const QStringList uid = verifyAddressAndOnboard(email, bob());
  if (uid.isEmpty() || !addSearchWidget()) return {};
  return uid;
}

// From the e-mail verification page to the root screen; the member's uid.
QStringList MemberApp::verifyAddressAndOnboard(const QString& email, const QString& name) {
  if (!reach(QStringLiteral("EmailVerificationRoute"))) return {};
  // The member opens the link of the mail: the desktop hands it to the running copy.
  const QString link = outboxTo(email, QStringLiteral(R"(marovine://\S+)"));
  if (link.isEmpty()) return {};
  m_host->openLinks({link});
  basicInformationAndPhoto(name);
  if (!reach(QStringLiteral("RootRoute"))) return {};
  grab(QStringLiteral("root"));
  return {myUid()};
}

// A new member's dock has no Search: the member adds it from the dock's widget catalogue, and its
// tab opens once the slot has grown into the dock.
bool MemberApp::addSearchWidget() {
  click(QStringLiteral("nav-slot-add"));
  if (!sheetShown(QStringLiteral("widgetCatalogueSheet"))) return false;
  click(QStringLiteral("catalogueCard_search"));
  if (!until(
          [&] {
            QQuickItem* add = find(QStringLiteral("catalogueAdd"));
            return add && add->property("enabledNow").toBool();
          },
          QStringLiteral("Search to be chosen in the widget catalogue")))
    return false;
  click(QStringLiteral("catalogueAdd"));
  // The dock pauses after adding a widget before it opens its tab: of the wait for the tab, what
  // falls before that pause could have ended (counted from the tap, so never more) is the
  // program's own pace.
  const qint64 paused = m_clock.elapsed() + RootLogic::kAfterInstallPause.count();
  if (!gone(QStringLiteral("widgetCatalogueSheet"))) return false;
  const qint64 lookedFrom = m_clock.elapsed();
  const bool opened = until(
      [&] {
        QQuickItem* search = find(QStringLiteral("nav-widget-search"));
        return visibleItem(search) && search->property("selected").toBool();
      },
      QStringLiteral("the Search widget's tab to open"));
  if (opened) prescribedUntil(paused, lookedFrom);
  return opened;
}

// The launch video plays to its end before the first page shows, and nothing lets the member
// leave it sooner: its playing is a wait of its own, told apart from the work around it (loading
// the player before, handing over to the first page after).
bool MemberApp::watchLaunchVideo() {
  const auto splash = [] { return ServiceRegistry::instance().tryFind<VideoSplashLogic>(); };
  const auto left = [] {
    MarovineRouter* r = router();
    return r && !r->topRouteName().isEmpty() &&
           r->topRouteName() != QLatin1String(VideoSplashRoute::kName);
  };
  const auto playing = [&] {
    const VideoSplashLogic* logic = splash();
    return logic && logic->isVideoPlaying() && !logic->hasFinished();
  };
  if (!until([&] { return left() || playing() || (splash() && splash()->hasFinished()); },
             QStringLiteral("the launch video to play")))
    return false;
  const qint64 from = m_clock.elapsed();
  if (!until([&] { return !playing(); }, QStringLiteral("the launch video to end"))) return false;
  prescribed(m_clock.elapsed() - from);
  return true;
}

void MemberApp::prescribed(qint64 ms) {
  m_prescribedMs = m_prescribedMs.value_or(0) + std::max<qint64>(0, ms);
}

void MemberApp::prescribedUntil(qint64 endsAt, qint64 lookedFrom) {
  prescribed(std::min(m_clock.elapsed(), std::max(endsAt, lookedFrom)) - lookedFrom);
}

QString MemberApp::myUid() const {
  const auto auth = PluginRegistry::instance().get<platform::auth::Auth>();
  return auth->currentUser() ? auth->currentUser()->uid : QString();
}

// Types into the room's composer and sends; true once the room shows the text.
bool MemberApp::say(const QString& text) {
  click(QStringLiteral("composerField"));
  m_ui->typeText(text);
  click(QStringLiteral("sendButton"));
  return until([&] { return seesText(text); }, QStringLiteral("\"%1\" in the room").arg(text));
}

bool MemberApp::footerSays(const char* name, const QString& text) {
  return until(
      [&] {
        QQuickItem* item = find(QString::fromLatin1(name));
        return visibleItem(item) && item->property("text").toString() == text;
      },
      QStringLiteral("the invitation's footer to say \"%1\"").arg(text));
}

bool MemberApp::footerOffers(int kind, const QString& what) {
  return until(
      [&] {
        QQuickItem* footer = find(QStringLiteral("detailFooter"));
        return footer && footer->property("kind").toInt() == kind;
      },
      QStringLiteral("the invitation's footer to offer ") + what);
}

void MemberApp::basicInformationAndPhoto(const QString& name) {
  if (!reach(QStringLiteral("BasicInformationRoute"))) return;
  type(QStringLiteral("usernameField"), name);
  click(QStringLiteral("birthdayBox"));
  if (!sheetShown(QStringLiteral("datePickerSheet"))) return;
  click(QStringLiteral("datePickerConfirm"));
  click(m_options.profile == QLatin1String("alice") ? QStringLiteral("gender_female")
                                                    : QStringLiteral("gender_male"));
  click(QStringLiteral("languagesBox"));
  if (!sheetShown(QStringLiteral("freeSelectionSheet"))) return;
  click(QStringLiteral("selectRow_0"));
  click(QStringLiteral("freeSelectionConfirm"));
  if (!until(
          [&] {
            QQuickItem* next = find(QStringLiteral("basicInformationContinue"));
            return next && next->property("active").toBool();
          },
          QStringLiteral("the basic information to be complete")))
    return;
  grab(QStringLiteral("basic-information"));
  click(QStringLiteral("basicInformationContinue"));
  if (!reach(QStringLiteral("UploadPhotoRoute"))) return;
  click(QStringLiteral("photoFrame"));
  if (!sheetShown(QStringLiteral("photoSourceSheet"))) return;
  click(QStringLiteral("photoSource_gallery"));
  if (!pickInChooser(m_portrait)) return;
  // The square cropper, once the picture has loaded.
  if (!until(
          [&] {
            QQuickItem* cropper = find(QStringLiteral("photoCroppingDialog"));
            auto* logic = cropper ? qvariant_cast<QObject*>(cropper->property("logic")) : nullptr;
            return logic && logic->property("ready").toBool();
          },
          QStringLiteral("the cropper to load the picture")))
    return;
  click(QStringLiteral("cropConfirm"));
  if (!shown(QStringLiteral("photoPreview"))) return;
  grab(QStringLiteral("first-photo"));
  click(QStringLiteral("uploadPhotoContinue"));
}

QStringList MemberApp::publish() {
  // The backend verified Alice's face: her app learns it from her member document.
  auto* root = ServiceRegistry::instance().tryFind<RootLogic>();
  if (!until([&] { return root && root->memberVerified(); },
             QStringLiteral("the member to be shown as verified")))
    return {};
  click(QStringLiteral("nav-tab-invitations"));
  click(QStringLiteral("invitationsCreate"));
  if (!sheetShown(QStringLiteral("createInvitationSheet"))) return {};
  click(QStringLiteral("icon_Food"));
  type(QStringLiteral("createNameField"), QStringLiteral("Picnic by the pier"));
  grab(QStringLiteral("create-sheet"));
  click(QStringLiteral("createSubmit"));
  if (!gone(QStringLiteral("createInvitationSheet"))) return {};
  auto& tab = ServiceRegistry::instance().find<InvitationsLogic>();
  if (!until([&] { return !tab.expandedId().isEmpty(); }, QStringLiteral("the new card to open")))
    return {};
  const QString id = tab.expandedId();
  auto admin = backendRights(m_options.backendStore);
  const auto stored = [&](const std::function<bool(const MapValue&)>& condition,
                          const QString& what) {
    return until(
        [&] { return condition(TaskHelpers::run(admin.doc("activities/" + id).get()).data()); },
        what + QStringLiteral(" to be stored"));
  };

  // Each row of the card: its sheet opens and is filled, the document holds the value, and the
  // sheet closes (by its own button in `fill`, or by `close` once the value is stored).
  const auto edit = [&](const char* row, const char* sheet, const std::function<void()>& fill,
                        const std::function<bool(const MapValue&)>& done, const QString& what,
                        const std::function<void()>& close = {}) {
    click(QString::fromLatin1(row));
    if (!sheetShown(QString::fromLatin1(sheet))) return false;
    fill();
    if (!stored(done, what)) return false;
    if (close) {
      grab(QString::fromLatin1(sheet));
      close();
    }
    return gone(QString::fromLatin1(sheet));
  };
  const auto dismiss = [] { OverlayService::instance().dismissTop(); };
  const auto set = [&](const char* item, const char* property, const QVariant& value) {
    find(QString::fromLatin1(item))->setProperty(property, value);
  };
  const QDate tomorrow = QDate::currentDate().addDays(1);
  const bool filled =
      edit(
          "row_startDate", "datePickerSheet",
          [&] {
            set("datePickerSheet", "chosen",
                QVariantMap{{"year", tomorrow.year()},
                            {"month", tomorrow.month()},
                            {"day", tomorrow.day()}});
            click(QStringLiteral("datePickerConfirm"));
          },
          [](const MapValue& m) { return m.value("started_at").isTimestamp(); },
          QStringLiteral("the day")) &&
      edit(
          "row_startTime", "cardTimeSheet",
          [&] {
            set("hourWheel", "currentIndex", 18);
            set("minuteWheel", "currentIndex", 30);
            click(QStringLiteral("sheetOk"));
          },
          [](const MapValue& m) {
            return DateTime::fromTimestamp(m.value("started_at").toTimestamp())
                       .toLocal()
                       .toQDateTime()
                       .time() == QTime(18, 30);
          },
          QStringLiteral("the time")) &&
      edit(
          "row_duration", "durationPickerSheet",
          [&] {
            set("hoursWheel", "currentIndex", 2);
            click(QStringLiteral("durationOk"));
          },
          [](const MapValue& m) { return m.value("duration") == Value(2 * 3600); },
          QStringLiteral("the duration")) &&
      edit(
          "row_description", "cardTextSheet",
          [&] {
            type(QStringLiteral("cardTextField"), QStringLiteral("Bring something to share."));
            click(QStringLiteral("sheetOk"));
          },
          [](const MapValue& m) { return m.value("description").isString(); },
          QStringLiteral("the details")) &&
      edit(
          "row_address", "addressSheet",
          [&] {
            type(QStringLiteral("addressField"), QStringLiteral("Pier 3, Harbour"));
            click(QStringLiteral("addressUseTyped"));
          },
          [](const MapValue& m) { return m.value("address") == Value("Pier 3, Harbour"); },
          QStringLiteral("the place")) &&
      edit(
          "row_audience", "audienceSheet",
          [&] {
            click(QStringLiteral("groupsFriendsSwitch"));
            click(QStringLiteral("group_all"));
            click(QStringLiteral("strangersSwitch"));
          },
          [](const MapValue& m) { return m.value("allow_strangers_to_see") == Value(true); },
          QStringLiteral("strangers may see"), dismiss);
  if (!filled) return {};
  // The places: the stepper reports its value half a second after the last tap, also once its
  // sheet has closed, so the member closes the sheet at once; the value is looked for after.
  click(QStringLiteral("row_maxParticipants"));
  if (!sheetShown(QStringLiteral("maxParticipantsSheet"))) return {};
  click(QStringLiteral("numFieldPlus"));
  const qint64 reported = m_clock.elapsed() + NumFieldState::kReportDelay.count();
  grab(QStringLiteral("maxParticipantsSheet"));
  dismiss();
  if (!gone(QStringLiteral("maxParticipantsSheet"))) return {};
  const qint64 lookedFrom = m_clock.elapsed();
  if (!stored([](const MapValue& m) { return m.value("max_participants").isNumber(); },
              QStringLiteral("the places")))
    return {};
  // What of that wait was the stepper's half second.
  prescribedUntil(reported, lookedFrom);

  grab(QStringLiteral("card-ready"));
  click(QStringLiteral("expandedSwitch"));
  if (!stored([](const MapValue& m) { return m.value("state") == Value("scheduled"); },
              QStringLiteral("the published state")))
    return {};
  if (!until([&] { return tab.expandedId().isEmpty(); }, QStringLiteral("the card to close")))
    return {};
  grab(QStringLiteral("published"));
  return {id};
}

QStringList MemberApp::findOnExplore(const QString& hostUid, const QString& activityId) {
  if (QQuickItem* explore = find(QStringLiteral("nav-widget-search")); visibleItem(explore))
    m_ui->click(explore);
  if (!shown(QStringLiteral("exploreCard_") + hostUid)) return {};
  if (!shown(QStringLiteral("exploreJoin_") + activityId)) return {};
  grab(QStringLiteral("explore"));
  return {};
}

QStringList MemberApp::askToJoin(const QString& activityId) {
  // Asked from the card itself: its join button opens the sheet, and the sheet closes only once
  // the request went.
  click(QStringLiteral("exploreJoin_") + activityId);
  if (!sheetShown(QStringLiteral("exploreJoinSheet"))) return {};
  type(QStringLiteral("joinMessage"), QStringLiteral("Hi Alice, may I join?"));
  grab(QStringLiteral("join-request"));
  click(QStringLiteral("joinSend"));
  if (!gone(QStringLiteral("exploreJoinSheet"))) return {};
  if (!until([&] { return seesText(QStringLiteral("Your request to join has been sent.")); },
             QStringLiteral("the notice that the request went")))
    return {};
  grab(QStringLiteral("join-request-sent"));
  return {};
}

QStringList MemberApp::acceptFromInbox() {
  click(QStringLiteral("nav-tab-chat"));
  click(QStringLiteral("chatSubTab1"));  // the inbox
  if (!shown(QStringLiteral("inboxAccept"))) return {};
  if (!until([&] { return seesText(QStringLiteral("Hi Alice, may I join?")); },
             QStringLiteral("the request's message in the inbox")))
    return {};
  grab(QStringLiteral("inbox-request"));
  click(QStringLiteral("inboxAccept"));
  if (!shown(QStringLiteral("inboxOutcome"))) return {};
  grab(QStringLiteral("inbox-accepted"));
  return {};
}

QStringList MemberApp::writeInTheRoom(const QString& activityId) {
  // The card Bob asked from follows the invitation: once he is accepted it says he has joined.
  if (!shown(QStringLiteral("exploreJoined_") + activityId)) return {};
  grab(QStringLiteral("joined"));
  // Joined, the card's button opens the invitation, where Bob is among the participants and the
  // footer offers the room (which lists among the chats only once it holds a message).
  click(QStringLiteral("exploreJoin_") + activityId);
  if (!reach(QStringLiteral("InvitationInfoRoute"))) return {};
  if (!until([&] { return seesText(QStringLiteral("Picnic by the pier")); },
             QStringLiteral("the invitation's name on its page")))
    return {};
  grab(QStringLiteral("invitation-detail"));
  click(QStringLiteral("participantsTab"));
  if (!shown(QStringLiteral("detailRow_member:") + myUid())) return {};
  grab(QStringLiteral("participant"));
  if (!footerOffers(InvitationInfoLogic::Taking, QStringLiteral("what a participant does")))
    return {};
  click(QStringLiteral("footerBackToChat"));
  if (!reach(QStringLiteral("ChatRoomRoute"))) return {};
  if (!say(QStringLiteral("See you at the pier!"))) return {};
  grab(QStringLiteral("room-written"));
  return {};
}

QStringList MemberApp::readAndAnswer(const QString& activityId) {
  // Alice is in the inbox; the chats list is the tab's other half.
  click(QStringLiteral("chatSubTab0"));
  const QString row = QStringLiteral("roomRow_") + activityId;
  if (!shown(row)) return {};
  if (!until([&] { return visibleItem(findItem(find(row), QStringLiteral("roomUnreadDot"))); },
             QStringLiteral("the room's unread badge")))
    return {};
  if (!until([&] { return visibleItem(find(QStringLiteral("chatUnreadDot"))); },
             QStringLiteral("the chat tab's unread badge")))
    return {};
  grab(QStringLiteral("chats-unread"));
  click(row);
  if (!reach(QStringLiteral("ChatRoomRoute"))) return {};
  if (!until([&] { return seesText(QStringLiteral("See you at the pier!")); },
             QStringLiteral("Bob's message in the room")))
    return {};
  if (!say(QStringLiteral("Great, I'll bring the blanket."))) return {};
  grab(QStringLiteral("room-answered"));
  return {};
}

QStringList MemberApp::seeTheAnswer() {
  if (!until([&] { return seesText(QStringLiteral("Great, I'll bring the blanket.")); },
             QStringLiteral("Alice's answer in the room")))
    return {};
  grab(QStringLiteral("room-answer"));
  return {};
}

QStringList MemberApp::cancel(const QString& activityId) {
  // From the room (or the inbox) back to the chats list, whose row menu takes the invitation back.
  if (visibleItem(find(QStringLiteral("chatRoomBack")))) click(QStringLiteral("chatRoomBack"));
  if (!reach(QStringLiteral("RootRoute"))) return {};
  click(QStringLiteral("chatSubTab0"));
  const QString row = QStringLiteral("roomRow_") + activityId;
  click(row, Qt::RightButton);
  click(QStringLiteral("roomMenuRemove"));
  if (!shown(QStringLiteral("roomConfirmYes"))) return {};
  grab(QStringLiteral("cancel-confirm"));
  click(QStringLiteral("roomConfirmYes"));
  auto admin = backendRights(m_options.backendStore);
  if (!until(
          [&] {
            // Back to a draft of the host alone.
            const MapValue stored =
                TaskHelpers::run(admin.doc("activities/" + activityId).get()).data();
            return stored.value("state") != Value("scheduled") &&
                   stored.value("participants").toArray().size() == 1;
          },
          QStringLiteral("the invitation to be cancelled")))
    return {};
  if (!gone(row)) return {};
  grab(QStringLiteral("cancelled"));
  return {};
}

QStringList MemberApp::seeTheNotice() {
  // The room went with the invitation; Bob goes back to the chats tab and its inbox.
  grab(QStringLiteral("after-cancel"));
  if (visibleItem(find(QStringLiteral("chatRoomBack")))) click(QStringLiteral("chatRoomBack"));
  // Under the room, the invitation's page says it was called off.
  if (router() && router()->topRouteName() == QLatin1String("InvitationInfoRoute")) {
    if (!footerSays("footerCancelled", QStringLiteral("Cancelled"))) return {};
    grab(QStringLiteral("cancelled-page"));
    click(QStringLiteral("invitationInfoBack"));
  }
  if (!reach(QStringLiteral("RootRoute"))) return {};
  click(QStringLiteral("nav-tab-chat"));
  click(QStringLiteral("chatSubTab1"));  // the inbox
  if (!until([&] { return seesText(QStringLiteral("Picnic by the pier")); },
             QStringLiteral("the notice of the cancel in the inbox")))
    return {};
  grab(QStringLiteral("cancel-notice"));
  return {};
}

// ---- driving the views ----

bool MemberApp::reach(const QString& route) {
  return until(
      [&] {
        MarovineRouter* r = router();
        if (!r || r->topRouteName() != route) return false;
        QQuickItem* entry = topEntry(m_ui->root(), QStringLiteral("page_") + route);
        return entry && entry->property("item").value<QQuickItem*>() != nullptr;
      },
      QStringLiteral("the page ") + route);
}

QQuickItem* MemberApp::find(const QString& name) const {
  // The top page first: pages below it may hold items of the same name.
  if (MarovineRouter* r = router()) {
    QQuickItem* entry = topEntry(m_ui->root(), QStringLiteral("page_") + r->topRouteName());
    QQuickItem* page = entry ? entry->property("item").value<QQuickItem*>() : nullptr;
    if (QQuickItem* item = page ? findItem(page, name) : nullptr) return item;
  }
  // Popups (menus, dialogs of Qt Quick Controls) live in the window's overlay, beside the root.
  return findItem(m_ui->window().contentItem(), name);
}

QQuickItem* MemberApp::shown(const QString& name) {
  QQuickItem* item = nullptr;
  until(
      [&] {
        item = find(name);
        if (item && item->isVisible() && !visibleItem(item)) scrollIntoView(item);
        return visibleItem(item);
      },
      name + QStringLiteral(" to show"));
  return visibleItem(item) ? item : nullptr;
}

bool MemberApp::gone(const QString& name) {
  return until([&] { return !partlyShown(find(name)); }, name + QStringLiteral(" to close"));
}

void MemberApp::click(const QString& name, Qt::MouseButton button) {
  QQuickItem* item = shown(name);
  if (!item) return;
  // Tapped where it is drawn, as a member taps: a sheet that slides in or a card that swells
  // takes the tap on its way (press and release reach it in one go), but a scrolling view would
  // only stop. The frame lays out what was just made. Looked up again at each frame: the app may
  // push a page over the one the item was found on (the basic information's re-check pushes the
  // first photo's page a second time), and the member taps the one now shown.
  if (!until(
          [&] {
            m_ui->waitForFrame();
            item = find(name);
            return item && tappable(item) && !inMovingView(item);
          },
          name + QStringLiteral(" to be drawn where a member can tap it")))
    return;
  // The toasts of before the tap are not what it brings: the pictures after it wait for them to go.
  toastsSeen();
  if (button == Qt::LeftButton) return m_ui->click(item);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(&m_ui->window(), button, Qt::NoModifier, centre.toPoint());
}

void MemberApp::type(const QString& name, const QString& text) {
  QQuickItem* item = shown(name);
  if (!item) return;
  QQuickItem* field = findItem(item, QStringLiteral("freeTextField"));
  if (!field) field = item;
  field->forceActiveFocus();
  QMetaObject::invokeMethod(field, "selectAll");
  m_ui->typeText(text);
}

bool MemberApp::pickInChooser(const QString& file) {
  // The desktop's file chooser: the member types the picture's path and presses Enter.
  FileDialogDriver chooser;
  if (!until([&] { return chooser.window() != nullptr; }, QStringLiteral("the file chooser")))
    return false;
  if (!m_options.grabDir.isEmpty()) {
    chooser.grabTo(QStringLiteral("%1/%2-%3-file-chooser.png")
                       .arg(m_options.grabDir, m_options.profile)
                       .arg(++m_grabs, 2, 10, QLatin1Char('0')));
  }
  if (!chooser.choose(file)) {
    fail(QStringLiteral("the file chooser took no path"));
    return false;
  }
  return until([&] { return !chooser.window(); }, QStringLiteral("the file chooser to close"));
}

bool MemberApp::hold(const QString& name, const std::function<bool()>& held, const QString& what) {
  QQuickItem* item = nullptr;
  if (!until(
          [&] {
            m_ui->waitForFrame();
            item = find(name);
            return item && tappable(item) && !inMovingView(item);
          },
          name + QStringLiteral(" to be drawn where a member can press it")))
    return false;
  const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  QTest::mousePress(&m_ui->window(), Qt::LeftButton, Qt::NoModifier, at);
  const bool met = until(held, what);
  QTest::mouseRelease(&m_ui->window(), Qt::LeftButton, Qt::NoModifier, at);
  return met;
}

namespace {

QQuickItem* firstShown(QQuickItem* root, const QString& prefix) {
  if (!root || !root->isVisible()) return nullptr;
  if (root->objectName().startsWith(prefix) && visibleItem(root)) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = firstShown(child, prefix)) return found;
  }
  return nullptr;
}

}  // namespace

QQuickItem* MemberApp::shownWithPrefix(const QString& prefix) const {
  if (MarovineRouter* r = router()) {
    QQuickItem* entry = topEntry(m_ui->root(), QStringLiteral("page_") + r->topRouteName());
    QQuickItem* page = entry ? entry->property("item").value<QQuickItem*>() : nullptr;
    if (QQuickItem* item = firstShown(page, prefix)) return item;
  }
  return firstShown(m_ui->window().contentItem(), prefix);
}

// A sheet shows once a frame has drawn its top inside the window: the member acts on it while
// it still slides in, as its controls take taps on the way.
bool MemberApp::sheetShown(const QString& name) {
  return until(
      [&] {
        QQuickItem* sheet = find(name);
        if (!visibleItem(sheet)) return false;
        m_ui->waitForFrame();
        return sheet->mapToScene(QPointF(0, 0)).y() < m_ui->window().height();
      },
      name + QStringLiteral(" to slide in"));
}

bool MemberApp::sheetsSettle() {
  return until(
      [&] {
        m_ui->waitForFrame();
        return !sheetSlidingIn(m_ui->window().contentItem());
      },
      QStringLiteral("the sheets to slide in"));
}

// Waits for what a member waits for before looking: the pictures in view loaded, the sheets at
// rest and nothing on screen still moving. A spinner that never stops is let be at the deadline:
// what it shows is the screen's to check, not the wait's.
void MemberApp::settle() {
  QQuickItem* const scene = m_ui->window().contentItem();
  (void)QTest::qWaitFor([&] { return !picturesLoading(scene) && !sheetSlidingIn(scene); }, 5000);
  (void)m_ui->waitForStill(3000);
}

namespace {

QSet<int> toastsShown() {
  QAbstractItemModel* model = OverlayService::instance().toasts();
  const int idRole = model->roleNames().key("entryId", -1);
  QSet<int> ids;
  for (int row = 0; row < model->rowCount(); ++row)
    ids.insert(model->index(row, 0).data(idRole).toInt());
  return ids;
}

}  // namespace

bool MemberApp::earlierToastsGone() {
  return until([&] { return !toastsShown().intersects(m_earlierToasts); },
               QStringLiteral("the earlier toasts to go"));
}

void MemberApp::toastsSeen() {
  m_earlierToasts = toastsShown();
}

bool MemberApp::seesText(const QString& text) const {
  return showsText(m_ui->root(), text);
}

bool MemberApp::until(const std::function<bool()>& condition, const QString& what, int ms) {
  // While a sheet slides in the member waits on the program's own pace, as for the launch video:
  // that part of the wait is told apart from the work (to the nearest look).
  QQuickItem* const scene = m_ui->window().contentItem();
  qint64 looked = m_clock.elapsed();
  bool sliding = sheetSlidingIn(scene);
  const bool met = QTest::qWaitFor(
      [&] {
        const qint64 now = m_clock.elapsed();
        if (sliding && now > looked) prescribed(now - looked);
        looked = now;
        sliding = sheetSlidingIn(scene);
        return condition();
      },
      ms);
  if (met) return true;
  fail(QStringLiteral("waited %1 s for %2 (on %3)")
           .arg(ms / 1000)
           .arg(what, router() ? router()->topRouteName() : QStringLiteral("no router")));
  return false;
}

// The first match of `pattern` in the latest message the backend's outbox holds for `recipient`.
QString MemberApp::outboxTo(const QString& recipient, const QString& pattern) {
  QString found;
  (void)QTest::qWaitFor(
      [&] {
        const auto messages = backend::Accounts(m_options.backendStore, {}).outbox();
        for (auto it = messages.crbegin(); it != messages.crend() && found.isEmpty(); ++it) {
          if (it->recipient == recipient)
            found = QRegularExpression(pattern).match(it->body).captured(0);
        }
        return !found.isEmpty();
      },
      10000);
  if (found.isEmpty()) fail(QStringLiteral("no message for %1 in the outbox").arg(recipient));
  return found;
}

void MemberApp::grab(const QString& name) {
  if (m_options.grabDir.isEmpty() || !m_ui) return;
  // Only for the picture: earlier toasts go, and sheets and this step's toasts finish fading in.
  if (!earlierToastsGone()) return;
  settle();
  const QString file = QStringLiteral("%1/%2-%3-%4.png")
                           .arg(m_options.grabDir, m_options.profile)
                           .arg(++m_grabs, 2, 10, QLatin1Char('0'))
                           .arg(name);
  if (!m_ui->grabTo(file)) fail(QStringLiteral("could not write ") + file);
  toastsSeen();
}

void MemberApp::fail(const QString& what) {
  if (!m_failure.isEmpty()) return;  // the first failure is the one to tell; the rest follow it
  m_failure = what;
  // Told at once as well: a scenario that stops waiting for the step still shows it.
  std::fprintf(stderr, "%s failed: %s\n", qPrintable(m_options.profile), qPrintable(what));
  grab(QStringLiteral("failed"));
}

// ---- the process ----

namespace {

// The next line of standard input, read without blocking the event loop (the app's live
// snapshots and backend jobs keep running meanwhile); empty at its end.
QString nextCommand() {
  static QByteArray pending;
  QString line;
  bool ended = false;
  (void)QTest::qWaitFor(
      [&] {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        while (::poll(&in, 1, 0) > 0) {
          char c = 0;
          if (::read(STDIN_FILENO, &c, 1) != 1) {
            ended = true;
            return true;
          }
          if (c == '\n') {
            line = QString::fromUtf8(std::exchange(pending, {}));
            return true;
          }
          pending.append(c);
        }
        return false;
      },
      10 * 60 * 1000);
  return ended ? QString() : line;
}

}  // namespace

void serveScenario(const MemberOptions& options) {
  MemberApp app(options);
  std::puts("ready");
  std::fflush(stdout);
  for (QString line = nextCommand(); !line.isEmpty() && line != QLatin1String("quit");
       line = nextCommand()) {
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString step = words.takeFirst();
    const QStringList values = app.run(step, words);
    const QString failure = app.failure();
    if (failure.isEmpty() && app.prescribedMs())
      std::printf("prescribed %s %lld\n", qPrintable(step),
                  static_cast<long long>(*app.prescribedMs()));
    std::printf("%s %s %s\n", failure.isEmpty() ? "ok" : "fail", qPrintable(step),
                qPrintable(failure.isEmpty() ? values.join(QLatin1Char(' ')) : failure));
    std::fflush(stdout);
    if (!failure.isEmpty()) return;
  }
}

}  // namespace mrv::test::main_road
