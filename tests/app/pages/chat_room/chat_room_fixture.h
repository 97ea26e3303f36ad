/*
 * Gives chat room tests a real SQLite backend file, two enrolled members and a way to drive the
 * room's controllers with or without QML. SetUp seeds users, an activity and a room through the
 * fixture's own store, while the controllers work through per-member connections that carry an
 * identity and the access rules. A test then seeds messages, opens a controller for a member, and
 * reads the timeline through the static helpers or shows it with showRoom. Controllers are handed
 * to the service registry and only watched from here, so TearDown can wait for those still alive
 * before the shared registries are cleared.
 */
#pragma once

#include <QAbstractItemModel>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>
#include <memory>

#include "app/look_and_feel_fixture.h"
#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/pages/chat_room/chat_room_actions.h"
#include "app/pages/chat_room/chat_room_composer.h"
#include "app/pages/chat_room/chat_room_logic.h"
#include "app/pages/chat_room/chat_room_pins.h"
#include "app/pages/chat_room/chat_room_settings.h"
#include "app/pages/chat_room/chat_room_timeline.h"
#include "app/pages/chat_room/message_list_model.h"
#include "app/services/chat_link_preview_service.h"
#include "backend/access_rules.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/chat_steps.h"
#include "backend/store_fixture.h"
#include "engine/plugin_registry.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {

using namespace mrv::platform::store;

// The room's screen over the overlay host, for one controller.
inline std::unique_ptr<QmlHarness> showRoom(ChatRoomLogic& logic, QSize size = QSize(430, 880)) {
  auto harness = std::make_unique<QmlHarness>(size);
  // The context property is set before loading because the QML below binds to chatLogic while it
  // is created. The engine only borrows the pointer, so the controller has to outlive the returned
  // harness.
  harness->engine().rootContext()->setContextProperty(QStringLiteral("chatLogic"), &logic);
  const bool loaded = harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    ChatRoomView { objectName: "view"; anchors.fill: parent; logic: chatLogic }
    OverlayHost { anchors.fill: parent; animated: false }
}
)");
  // EXPECT is used since ASSERT cannot return from a function that has a result. After a failed
  // load the test is marked failed but still gets a harness.
  EXPECT_TRUE(loaded) << harness->errors().toStdString();
  harness->waitForFrame();
  return harness;
}

// Ann and Bob in the activity room "r" on a backend file of the test's own. Each member has what
// its app has: a connection that the access rules check, and the server-side steps as a caller.
// Documents are seeded with the backend's own rights.
class ChatRoomTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  // The store and the functions are built from one identity, so a member's direct writes and
  // called steps reach the backend as the same user.
  struct Member {
    platform::Caller caller;
    QString name;
    std::shared_ptr<DocumentStore> store;
    std::shared_ptr<platform::functions::CallableFunctions> functions;
  };

  void SetUp() override {
    LookAndFeelTest::SetUp();
    registerChatSteps(*host);
    for (const char* name : {"ann", "bob"}) {
      const auto caller = backend::test::enrolMember(workspace.backendFile(), name);
      const auto identity = std::make_shared<platform::FixedCallerIdentity>(caller);
      // The key and the stored username stay lower case, while the name given to controllers is
      // upper case: "ann" is the key and the username in the user document, "ANN" is what her
      // controller reports for her.
      members.insert(
          QString::fromLatin1(name),
          Member{caller, QString::fromLatin1(name).toUpper(),
                 std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
                     workspace.backendFile(), identity, backend::AccessRules::builtIn())),
                 std::make_shared<platform::functions::CallableFunctions>(host, identity)});
      run(store.doc("users/" + caller.uid).set({{"uid", caller.uid}, {"username", name}}));
    }
    // This registry is shared by the whole process, so entries of an earlier test are dropped
    // before Ann's store is provided. Code that asks the registry for the store acts with Ann's
    // rights even when Bob's controller is open; that controller gets his store through its
    // dependencies.
    PluginRegistry::instance().clear();
    PluginRegistry::instance()
        .registrar(QStringLiteral("document_store"))
        .provide(members["ann"].store);
    // Link previews without the network: foreign pages give none, pictures never load.
    ServiceRegistry::instance().put(
        std::make_shared<ChatLinkPreviewService>(ChatLinkPreviewService::Dependencies{
            .store = members["ann"].store, .pictureFolder = workspace.path("previews")}));
    models::resetGlobalReferences();
    models::Activity climbing{.uid = uid("ann"),
                              .name = "Climbing",
                              .createdAt = DateTime::now(true),
                              .age = 30,
                              .gender = models::Gender::female};
    climbing.state = models::ActivityState::scheduled;
    climbing.participants = {uid("ann"), uid("bob")};
    run(store.doc("activities/act").set(models::toFirestore(climbing)));
    // This comes last because roomNamed needs the enrolled members for its uids and points at the
    // activity "act" written just above.
    room = roomNamed("r");
  }
  void TearDown() override {
    // Controllers that are already destroyed fail to lock and are skipped. The others are run
    // until settled while the stores and registries they may still use are in place.
    for (const auto& weak : made) {
      if (const auto logic = weak.lock()) run(logic->settled());
    }
    made.clear();
    LookAndFeelTest::TearDown();
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  // The name must be one that SetUp enrolled: operator[] on a QHash inserts an empty Member for an
  // unknown key instead of failing.
  QString uid(const QString& who) { return members[who].caller.uid; }

  // An activity room of Ann and Bob, written to the backend.
  models::Room roomNamed(const QString& id) {
    models::Room r{.ownerId = uid("ann"), .createdAt = DateTime::now(true)};
    r.id = id;
    r.activityId = QStringLiteral("act");
    r.participants = {uid("ann"), uid("bob")};
    run(store.doc("rooms/" + id).set(models::toFirestore(r)));
    return r;
  }

  // `who`'s controller of `r`, registered under the room's id as its page registers it; over
  // `connection` in place of the member's own when one is given.
  ChatRoomLogic& open(const QString& who, const models::Room& r,
                      std::shared_ptr<DocumentStore> connection = nullptr) {
    Member& m = members[who];
    // The callbacks below outlive this call, so they capture copies rather than the reference m,
    // which a later insertion into the hash could invalidate.
    const QString name = m.name;
    const QString memberUid = m.caller.uid;
    // A given connection replaces the document store alone. Steps are still called through the
    // member's own functions.
    auto functions = m.functions;
    auto logic = std::make_shared<ChatRoomLogic>(
        r, std::nullopt,
        ChatRoomLogic::Dependencies{
            .member =
                [memberUid, name, settings = memberSettings] {
                  // A fresh person is built on each call from values captured at opening, so
                  // changing memberSettings later does not reach a controller that is already
                  // open.
                  models::Person person{.uid = memberUid, .username = name};
                  person.settings = settings;
                  return std::optional<models::Person>(person);
                },
            .store = connection ? connection : m.store,
            .call = [functions](QString step,
                                QVariantMap payload) { return functions->call(step, payload); }});
    // Only a weak pointer is kept, so the fixture does not prolong the life of a controller that a
    // test closes.
    made.append(logic);
    // The tag is the room id without the member, which is why close() needs just the room to find
    // the entry.
    return ServiceRegistry::instance().put(logic, PutOptions{.tag = r.id.value_or(QString())});
  }
  ChatRoomLogic& open(const QString& who) { return open(who, room); }
  // The signed-in member's settings in the rooms opened from now on.
  models::UserSettings memberSettings;
  // A connection of `who`'s own to the backend file, for a test's double to wrap.
  std::shared_ptr<platform::store::StoreBackend> backendOf(const QString& who) {
    // Built with the same identity and rules as the member's connection in SetUp. Wrap it in a
    // double, put that in a DocumentStore and pass it to open() as the connection.
    return std::make_shared<backend::SqliteBackend>(
        workspace.backendFile(),
        std::make_shared<platform::FixedCallerIdentity>(members[who].caller),
        backend::AccessRules::builtIn());
  }
  void close(const models::Room& r) {
    ServiceRegistry::instance().remove<ChatRoomLogic>(r.id.value_or(QString()));
  }

  // A message stored `minutesAgo` before the fake now, from `who`.
  QString put(const QString& id, const QString& who, const QString& text, double minutesAgo,
              const QString& roomId = QStringLiteral("r")) {
    // Minutes become microseconds before the subtraction, so 1.5 gives 90,000,000 and fractions of
    // a minute work. A larger value means an older message, and a negative one lies in the future.
    models::Message m{.roomId = roomId,
                      .senderId = uid(who),
                      .content = text,
                      .createdAt = DateTime::fromMicros(
                          clock().nowMicros() - qint64(minutesAgo * 60'000'000), true),
                      .status = models::MessageStatus::sent};
    // The message id lives in the document path, for example "rooms/r/messages/m1", and is not set
    // on the model. The fixture's store writes it, so no member's connection is involved.
    run(store.doc(QStringLiteral("rooms/%1/messages/%2").arg(roomId, id))
            .set(models::toFirestore(m)));
    return id;
  }

  // A message of any kind, `minutesAgo` before the fake now.
  void putMessage(const QString& id, models::Message m, double minutesAgo,
                  const QString& roomId = QStringLiteral("r")) {
    // Room, time and status are overwritten whatever the caller put in them; sender and content
    // must already be set in the message.
    m.roomId = roomId;
    m.createdAt = DateTime::fromMicros(clock().nowMicros() - qint64(minutesAgo * 60'000'000), true);
    m.status = models::MessageStatus::sent;
    run(store.doc(QStringLiteral("rooms/%1/messages/%2").arg(roomId, id))
            .set(models::toFirestore(m)));
  }

  static QStringList ids(ChatRoomLogic& logic) {
    QStringList out;
    for (qsizetype i = 0; i < logic.timeline().messageList().size(); ++i)
      out.append(logic.timeline().messageList().at(i).id());
    return out;
  }
  static QVariant role(ChatRoomLogic& logic, int row, const char* name) {
    QAbstractItemModel* model = logic.timeline().messages();
    // The role number is found by searching the model's role names for the given one. An unknown
    // name yields 0, which is Qt::DisplayRole, so a misspelt role reads that instead of raising an
    // error.
    return model->index(row, 0).data(model->roleNames().key(name));
  }
  static bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    // Events are processed while waiting, which lets queued work finish. It returns true as soon
    // as the condition holds and false once ms of real time, not of the fake clock, have passed.
    return QTest::qWaitFor(condition, ms);
  }

  // Must stay declared before store and host, whose initialisers ask it for the backend file;
  // members are also destroyed in reverse order, so it goes after them.
  TempWorkspace workspace;
  DocumentStore store{std::make_shared<backend::SqliteBackend>(workspace.backendFile())};
  std::shared_ptr<backend::FunctionHost> host = std::make_shared<backend::FunctionHost>(
      store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
  QHash<QString, Member> members;
  // Empty until SetUp replaces it with the stored room "r".
  models::Room room{.ownerId = {}, .createdAt = {}};
  QList<std::weak_ptr<ChatRoomLogic>> made;
};

}  // namespace mrv::test
