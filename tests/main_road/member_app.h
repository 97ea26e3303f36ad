#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <Qt>
#include <functional>
#include <memory>
#include <optional>

#include "platform/store/document_store.h"

class QQuickItem;

namespace mrv {
class PageRoute;
}
namespace mrv::host {
class Host;
}
namespace mrv::test {
class QmlHarness;
}

namespace mrv::test::main_road {

// What the scenario tells one member's app process: its profile, the backend, and where its grabs
// go (none when empty).
struct MemberOptions {
  QString profile;
  // The backend's own store (a file, or a database). Without a server it is the app's, shared by
  // both members' apps; with one, only the driver reads it, with the backend's rights (the outbox,
  // what was stored), as the server's operator would, and the app is never handed it.
  QString backendStore;
  QString profileDir;
  QString grabDir;
  // When set, the app joins this network server (trusting the certificate file) and has no
  // backend file of its own.
  QString serverUrl;
  QString serverCertificate;
};

// One member's copy of the program (the host with its real plug-ins, its window and its backend
// jobs runner), driven through its views by objectName as a member would use them. Each step waits
// on what the member would see, with a time limit that fails the step with what it waited for.
class MemberApp {
 public:
  explicit MemberApp(MemberOptions options);
  ~MemberApp();

  // Runs one command of the scenario; the texts after "ok" that the scenario needs (ids).
  QStringList run(const QString& step, const QStringList& arguments);
  // What the first step that failed waited for in vain; empty while every step passed.
  const QString& failure() const { return m_failure; }
  // What of the last step was spent on waits the program prescribes (the launch video, sheets
  // sliding in, the stepper's half second), for the steps that meet one; the rest of the step is
  // work.
  const std::optional<qint64>& prescribedMs() const { return m_prescribedMs; }

 private:
  QStringList signUpByEmail();
  QStringList signUpByPhone();
  QStringList publish();
  QStringList findOnExplore(const QString& hostUid, const QString& activityId);
  QStringList askToJoin(const QString& activityId);
  QStringList acceptFromInbox();
  QStringList writeInTheRoom(const QString& activityId);
  QStringList readAndAnswer(const QString& activityId);
  QStringList seeTheAnswer();
  QStringList cancel(const QString& activityId);
  QStringList seeTheNotice();
  QStringList seedEverything(const QString& activityId);
  QStringList sweep(const QStringList& ids);
  // The pages in two parts (0 and 1), each within a step's time.
  QStringList sweepPages(const QStringList& ids, int part);
  void prepareLooks(const QStringList& ids);
  QStringList sweepSignedOut();
  // The road on two machines (member_two_machines.cpp).
  QStringList verifyFace();
  QStringList sendPicture();
  QStringList sendVoice();
  QStringList mention(const QString& uid);
  QStringList seeThePictureAndVoice();
  QStringList seeTheMention(const QString& activityId);
  QStringList befriend();
  QStringList acceptFriend();
  QStringList shareTheCard(const QString& activityId);
  QStringList seeCancelledEverywhere(const QString& activityId);
  bool sweepRoutes(const QList<std::pair<QString, PageRoute>>& routes, QStringList& problems);
  QStringList sweepAnswer(const QStringList& problems);
  // What the top screen drew wrong; empty when nothing.
  QString checkScreen(const QString& name);
  // A sheet, menu, panel or dialog a member opens on a swept screen: the taps that open it (a
  // name with "right:" before it is pressed with the other button), the item it shows, and how
  // it closes (none: the overlays it opened close as the back key closes them). A menu or popup
  // is no item itself: an item in it stands for it.
  struct SweepLook {
    QString name;
    QStringList taps;
    QString shows;
    std::function<void()> close;
  };
  // Opens each look on the screen shown, checks it as a screen, and closes it again; false when
  // the program could not be brought back.
  bool sweepLooks(const QString& screen, QStringList& problems);
  bool closeLook(const SweepLook& look, int layersBefore);

  bool watchLaunchVideo();
  void prescribed(qint64 ms);
  // Of the wait since `lookedFrom`, what fell before a prescribed pause ending at `endsAt`.
  void prescribedUntil(qint64 endsAt, qint64 lookedFrom);
  QStringList verifyAddressAndOnboard(const QString& email, const QString& name);
  bool addSearchWidget();
  void basicInformationAndPhoto(const QString& name);
  QString myUid() const;
  bool say(const QString& text);
  bool footerOffers(int kind, const QString& what);
  // Whether the footer item `name` shows, saying `text`, within the time limit.
  bool footerSays(const char* name, const QString& text);
  bool reach(const QString& route);
  QQuickItem* find(const QString& name) const;
  QQuickItem* shown(const QString& name);
  // Waits until nothing of `name` is drawn in the window any more.
  bool gone(const QString& name);
  void click(const QString& name, Qt::MouseButton button = Qt::LeftButton);
  void type(const QString& name, const QString& text);
  bool sheetShown(const QString& name);
  // Waits until no sheet is on its way in any more.
  bool sheetsSettle();
  void settle();
  bool seesText(const QString& text) const;
  bool until(const std::function<bool()>& condition, const QString& what, int ms = 30000);
  QString outboxTo(const QString& recipient, const QString& pattern);
  void grab(const QString& name);
  // Hands `file` to the desktop's file chooser once the app opened it (grabbed first); false when
  // it did not open, take the path or close.
  bool pickInChooser(const QString& file);
  // Presses `name` where a member could tap it, holds it until `held` is met (or the time limit,
  // which fails with `what`) and lets go.
  bool hold(const QString& name, const std::function<bool()>& held, const QString& what);
  // The first shown item under the top page or the overlay whose name starts with `prefix`.
  QQuickItem* scheduleCardOf(const QString& activityId) const;
  QQuickItem* shownWithPrefix(const QString& prefix) const;
  void fail(const QString& what);
  // Before a picture: the toasts already shown at the step's start, the last tap or the last
  // picture have gone (on the app's own time for them); false when one stayed. `toastsSeen` marks
  // those shown now as earlier.
  bool earlierToastsGone();
  void toastsSeen();

  MemberOptions m_options;
  QString m_portrait;  // the picture file the member picks for a first photo
  std::unique_ptr<host::Host> m_host;
  std::unique_ptr<QmlHarness> m_ui;
  int m_grabs = 0;
  QString m_failure;
  QElapsedTimer m_clock;
  std::optional<qint64> m_prescribedMs;
  QSet<int> m_earlierToasts;
  // The sweep's looks, by the screen they open on.
  QHash<QString, QList<SweepLook>> m_looks;
};

// The backend file's documents with the backend's own rights (what other members' apps and the
// backend's steps write, the scenario writes this way).
platform::store::DocumentStore backendRights(const QString& file);

// Puts a microphone that hears the fixtures' spoken clip in place of the machine's (which the
// machines the road runs on do not have).
void installFixtureMicrophone();

// Collects what QML warns of, for the route sweep (installed before the program starts).
void installQmlWarningWatch();

// The body of a member's process: reads the scenario's commands from standard input (one a line:
// a step and its arguments) and answers each on standard output with "ok <step> [values]" or
// "fail <step> <what it waited for>". Returns when standard input ends or a "quit" comes.
void serveScenario(const MemberOptions& options);

}  // namespace mrv::test::main_road
