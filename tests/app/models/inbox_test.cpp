/*
 * Checks notifications, push payloads and push token records, first as plain conversions between
 * maps and values, then through typed references on a store. The readers differ in strictness: an
 * unknown notification type falls back to a default, while an unknown push kind is an error. The
 * inbox case seeds documents, then counts, listens, answers and deletes in that order, so its
 * later expectations depend on the earlier writes. The token case follows one record from its
 * first save to the removal of its tokens.
 */
#include <QList>
#include <optional>

#include "app/models/notification.h"
#include "app/models/pushable.h"
#include "app/models/secret.h"
#include "models_fixture.h"
#include "time_zone.h"

namespace mrv::models::test {
namespace {

TEST(NotificationTest, TypeReaderNeverFails) {
  // Matching is exact and case-sensitive: "joinRequest" is recognised, while "JoinRequest",
  // unknown words, null, numbers and flags all become notice instead of failing the read.
  const QList<std::pair<Value, NotificationType>> rows = {
      {Value(), NotificationType::notice},
      {"JoinRequest", NotificationType::notice},
      {"party", NotificationType::notice},
      {3, NotificationType::notice},
      {true, NotificationType::notice},
      {"webGuestJoin", NotificationType::webGuestJoin},
      {"joinRequest", NotificationType::joinRequest},
  };
  for (const auto& [stored, expected] : rows) {
    EXPECT_EQ(Notification::fromJson({{"receiver_uid", "r"}, {"type", stored}}).type, expected)
        << stored.debugString().toStdString();
  }
  // A count stored as the double 2.0 is read as the integer 2, and a null accepted counts as
  // false. Only the missing receiver, checked below, makes the read throw.
  const Notification bare = Notification::fromJson(
      {{"receiver_uid", "r"}, {"participant_count", 2.0}, {"accepted", Value()}});
  EXPECT_EQ(bare.type, NotificationType::notice);
  EXPECT_EQ(bare.participantCount, 2);
  EXPECT_FALSE(bare.accepted);
  EXPECT_THROW(Notification::fromJson({{"type", "notice"}}), RecordReadError) << "no receiver";
}

TEST(NotificationTest, ConnectFactories) {
  const ClockAt now(utcAt(2024, 1, 5, 10));
  const Notification request = Notification::connect("alice", "bob", "Hi");
  EXPECT_EQ(request.type, NotificationType::connect);
  EXPECT_EQ(request.senderUid, "alice");
  EXPECT_EQ(request.receiverUid, "bob");
  EXPECT_EQ(request.createdAt, utcAt(2024, 1, 5, 10));
  const MapValue json = request.toJson();
  // Unset fields are written as explicit nulls, not left out. This matters for queries: an isNull
  // filter on reacted_at matches a stored null, not a missing field. Checking contains first keeps
  // the two cases apart.
  for (const char* key : {"activity_id", "participant_count", "reacted_at", "guest_photo_url"}) {
    ASSERT_TRUE(json.contains(key)) << key;
    EXPECT_TRUE(json.value(key).isNull()) << key;
  }
  EXPECT_EQ(json.value("accepted"), Value(false));

  // The argument order differs from connect: here it is sender, message, receiver, while connect
  // takes the receiver second. All are texts, so a swapped call would still compile.
  const Notification accepted = Notification::connectAccepted("bob", "Welcome", "alice");
  EXPECT_EQ(accepted.type, NotificationType::connectAccepted);
  EXPECT_EQ(accepted.senderUid, "bob");
  EXPECT_EQ(accepted.receiverUid, "alice");
  EXPECT_EQ(accepted.message, "Welcome");
}

TEST(PushableTest, StrictReader) {
  const Pushable p = Pushable::fromJson({{"kind", "notification"}, {"title", "T"}, {"extra", "x"}});
  EXPECT_EQ(p.kind, PushableKind::notification);
  EXPECT_EQ(p.body, std::nullopt);
  // Comparing lists also fixes the key order. Unset fields keep their keys, while the unknown key
  // "extra" is dropped on reading.
  EXPECT_EQ(p.toJson().keys(), (QStringList{"kind", "sender_id", "room_id", "title", "body",
                                            "sender_avatar", "sender_username", "activity_icon",
                                            "message_id", "notification_kind", "room_type"}));
  EXPECT_EQ(Pushable::fromJson(p.toJson()), p);

  struct Row {
    const char* what;
    MapValue json;
    QString message;
  };
  // Messages are compared word for word, so rewording an error breaks these rows. A missing title
  // is reported as a failed cast from Null, and room_id may be absent but must be a text when
  // present.
  const QList<Row> rows = {
      {"wrong case",
       {{"kind", "Message"}, {"title", "T"}},
       "`Message` is not one of the supported values: message, notification"},
      {"no kind",
       {{"title", "T"}},
       "A value must be provided. Supported values: message, notification"},
      {"no title",
       {{"kind", "message"}},
       "type 'Null' is not a subtype of type 'String' in type cast"},
      {"a number",
       {{"kind", "message"}, {"title", "T"}, {"room_id", 7}},
       "type 'int' is not a subtype of type 'String' in type cast"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(readFailure<Pushable>(row.json).message(), row.message) << row.what;
}

class InboxStoreTest : public ModelsTest {};

TEST_F(InboxStoreTest, QueriesCountsAndAnswers) {
  // Writes the raw map without going through Notification, which makes it possible to store shapes
  // the model would not produce, such as the type "Party" below.
  const auto put = [this](const QString& id, MapValue data) {
    run(store.doc("notifications/" + id).set(data));
  };
  put("join1", {{"type", "joinRequest"},
                {"receiver_uid", "host"},
                {"sender_uid", "g1"},
                {"activity_id", "a1"},
                {"created_at", utcAt(2024, 1, 1).toTimestamp()},
                {"reacted_at", Value()}});
  put("join2", {{"type", "joinRequest"},
                {"receiver_uid", "host"},
                {"sender_uid", "g2"},
                {"activity_id", "a1"},
                {"created_at", utcAt(2024, 1, 3).toTimestamp()},
                {"reacted_at", Value()}});
  put("odd", {{"type", "Party"},
              {"receiver_uid", "host"},
              {"created_at", utcAt(2024, 1, 2).toTimestamp()}});
  // The creation time comes from the current clock, so this item is newer than the three dated
  // January 2024. Its id is generated, which is why later checks use connect.id().
  const NotificationDocumentReference connect =
      run(notificationsRef().add(Notification::connect("g3", "host", "Hi")));

  // This only describes a query; each count runs it again. The same object therefore gives 2 here
  // and 0 after the transaction.
  const auto pending = notificationsRef()
                           .whereType({.isEqualTo = NotificationType::joinRequest})
                           .whereActivityId({.isEqualTo = "a1"})
                           .whereReactedAt({.isNull = true});
  EXPECT_EQ(run(pending.reference().count()), 2);
  EXPECT_EQ(run(pending.whereSenderUid({.isEqualTo = "g1"}).reference().count()), 1);
  EXPECT_EQ(notificationsRef().whereCreatedAt({.isGreaterThanOrEqualTo = std::nullopt}),
            notificationsRef())
      << "no time: no condition";

  // Declared before the subscription because the callback keeps a reference to it: locals are
  // destroyed in reverse order, so the list outlives the subscription.
  QList<QStringList> inbox;
  Subscription sub = notificationsRef()
                         .whereReceiverUid({.isEqualTo = "host"})
                         .whereCreatedAt({.isGreaterThanOrEqualTo = utcAt(2024, 1, 2)})
                         .orderByCreatedAt(true)
                         .limit(100)
                         .snapshots([&](const NotificationQuerySnapshot& s) {
                           QStringList ids;
                           for (const auto& doc : s.docs()) ids.append(doc.id());
                           inbox.append(ids);
                         });
  // This must be an ASSERT, since first() on an empty list is invalid. The lower bound is
  // inclusive, so "odd", created exactly on 2 January, stays in, and its unknown type does not
  // fail the snapshot.
  ASSERT_TRUE(waitFor([&] { return !inbox.isEmpty(); }));
  EXPECT_EQ(inbox.first(), (QStringList{connect.id(), "join2", "odd"}))
      << "the created-at filter drops join1";

  // accepted was already false when the request was created, so the reacted_at time is what tells
  // a declined request from an unanswered one.
  run(connect.update({.accepted = false, .reactedAtFieldValue = FieldValue::serverTimestamp()}));
  const MapValue declined = stored(connect.reference().path());
  EXPECT_EQ(declined.value("accepted"), Value(false));
  EXPECT_TRUE(declined.value("reacted_at").isTimestamp());

  // Both writes commit together. The co_return is needed even without a value, because it makes
  // the lambda a coroutine that yields the Task.
  run(store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    notificationsRef().doc("join1").transactionUpdate(
        tx, {.accepted = true, .reactedAtFieldValue = FieldValue::serverTimestamp()});
    notificationsRef().doc("join2").transactionDelete(tx);
    co_return;
  }));
  // join1 now has a reaction time and join2 is gone, so neither matches the pending query.
  EXPECT_EQ(run(pending.reference().count()), 0);
  EXPECT_FALSE(run(store.doc("notifications/join2").get()).exists());
  run(connect.remove());
  EXPECT_FALSE(run(connect.reference().get()).exists());

  QStringList errors;
  Subscription failing = notificationsRef()
                             .whereActivityId({.isEqualTo = "a9"})
                             .snapshots([](const NotificationQuerySnapshot&) {},
                                        [&](const Error& e) { errors.append(e.code()); });
  // The type is valid and only receiver_uid is missing. The listener above filters on that field,
  // so this document reaches only the failing one, whose error callback gets the read error.
  run(store.doc("notifications/broken").set(MapValue{{"type", "notice"}, {"activity_id", "a9"}}));
  ASSERT_TRUE(waitFor([&] { return !errors.isEmpty(); }))
      << "an item without a receiver fails its snapshot";
  EXPECT_EQ(errors.first(), "type-error");
}

TEST_F(InboxStoreTest, PushTokenDocument) {
  const SecretDocumentReference ref = secretsRef().doc("alice");
  // The first save writes the whole record; a later one only the token.
  ASSERT_FALSE(run(ref.get()).exists());
  run(ref.set(Secret{.androidNotificationToken = "t1"}));
  EXPECT_EQ(stored("secrets/alice"), (MapValue{{"android_notification_token", "t1"},
                                               {"ios_notification_token", Value()},
                                               {"web_notification_token", Value()},
                                               {"notification_viewed_at", Value()}}));
  // Adds a key that Secret does not write. It has to survive the updates that follow, which change
  // only the fields they name.
  run(store.doc("secrets/alice").set(MapValue{{"app_icon_badge_count", 3}}, SetOptions::merged()));
  run(ref.update({.androidNotificationToken = "t2"}));
  run(ref.update({.notificationViewedAtFieldValue = FieldValue::serverTimestamp()}));
  const Secret read = *run(ref.get()).data();
  EXPECT_EQ(read.androidNotificationToken, "t2");
  EXPECT_TRUE(read.notificationViewedAt.has_value());

  const FieldValue remove = FieldValue::deleteField();
  run(ref.update({.androidNotificationTokenFieldValue = remove,
                  .iosNotificationTokenFieldValue = remove,
                  .webNotificationTokenFieldValue = remove}));
  // The order counts here as well: the viewed time was in the first full save, and the badge count
  // was merged in later.
  EXPECT_EQ(stored("secrets/alice").keys(),
            (QStringList{"notification_viewed_at", "app_icon_badge_count"}));

  run(store.doc("secrets/bob").set(MapValue{{"app_icon_badge_count", 1}}));
  EXPECT_EQ(run(secretsRef().doc("bob").get()).data(), (Secret{.id = "bob"}))
      << "unknown keys are ignored";
  // Unlike set, update does not create a document, so a user without a record gets not-found.
  EXPECT_EQ(failureOf(secretsRef().doc("carol").update(
                          {.notificationViewedAtFieldValue = FieldValue::serverTimestamp()}))
                .code(),
            "not-found");
}

}  // namespace
}  // namespace mrv::models::test
