// The other process of the multi-process tests: opens the same backend file and writes, listens
// or runs transactions, reporting on standard output line by line.
//
//   store_test_helper listen FILE DOC        prints "ready", then "got VALUE LATENCY_US" per change
//   store_test_helper write FILE DOC VALUE   sets {value, sent} once
//   store_test_helper increment FILE DOC N   N transactional increments of "n"
//   store_test_helper add FILE COLLECTION N  N documents {i} with new ids, one commit each
//   store_test_helper churn FILE             batches of 20 documents, "committed I" after each
//   store_test_helper quit FILE N            starts N writes to "quit/dI" and ends at once
//   store_test_helper accept FILE HOST NID   HOST accepts the join request NID, prints "accepted"
//   store_test_helper slugs FILE UID ID...  UID asks for the share name of each activity ID
//   store_test_helper joined FILE DOC UID    prints "ready", then "joined" and ends once UID is
//                                            among the document's participants
//   store_test_helper pin FILE EMAIL PASSWORD ROOM MESSAGE...  the member pins each message of
//                                            the room for a day, then prints "pinned"
//   store_test_helper exchange FILE EMAIL PASSWORD N  prints "ready", waits for the document
//                                            "signals/go", then the member tries N exchanges of
//                                            one point for an invitation and prints "exchanged A
//                                            refused R" (refused: too few points left)
//   store_test_helper followers FILE VENUE   prints "followers N" for each change of the members
//                                            who follow the venue, after a first "ready"
//   store_test_helper seen FILE EMAIL PASSWORD DOC  the member's app, under the backend's rules,
//                                            prints "seen NAME ONLINE" for each change of the
//                                            member document, ONLINE "none" without a last-online
//                                            time, else its seconds
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "backend/access_rules.h"
#include "backend/accounts.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/chat_steps.h"
#include "backend/steps/participation_steps.h"
#include "backend/steps/reward_steps.h"
#include "backend/steps/share_link_steps.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "platform/auth/auth_types.h"
#include "platform/caller_identity.h"
#include "platform/store/document_store.h"
#include "support/unfinished_on_purpose.h"

using namespace mrv::platform::store;

namespace {

void say(const QString& line) {
  std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
  std::fflush(stdout);
}

QCoro::Task<> increment(DocumentStore& store, QString path, int times) {
  const DocumentReference counter = store.doc(path);
  for (int i = 0; i < times; ++i) {
    co_await store.runTransaction(
        [&](Transaction& tx) -> QCoro::Task<> {
          const DocumentSnapshot snap = co_await tx.get(counter);
          tx.set(counter, {{"n", snap.data().value("n").toInt() + 1}});
        },
        TransactionOptions{50});
  }
  say(QStringLiteral("done"));
}

QCoro::Task<> add(DocumentStore& store, QString collection, int count) {
  const QString key = QStringLiteral("i");  // g++ 12: no string literal across co_await
  for (int i = 0; i < count; ++i) {
    MapValue data;
    data.insert(key, i);
    co_await store.collection(collection).doc().set(data);
  }
}

QCoro::Task<> churn(DocumentStore& store) {
  const QString pad(2000, QLatin1Char('x'));
  for (qint64 i = 1;; ++i) {
    WriteBatch batch = store.batch();
    for (int d = 0; d < 20; ++d)
      batch.set(store.doc(QStringLiteral("churn/d%1").arg(d)), {{"i", i}, {"pad", pad}});
    co_await batch.commit();
    say(QStringLiteral("committed %1").arg(i));
  }
}

// The app signs its member in first; the backend verifies the ID token it then sends.
mrv::platform::Caller signIn(const QString& file, const QString& email, const QString& password) {
  mrv::backend::Accounts accounts(file, {mrv::backend::PasswordHashCost::Minimal, {}});
  const auto session =
      accounts.signIn(mrv::platform::auth::AuthCredential::emailPassword(email, password),
                      mrv::clock().nowMicros());
  return {session.user.uid, accounts.getIdToken(session.token, mrv::clock().nowMicros()).token};
}

// What the host's app does when it accepts: one call of the step, through a function host of
// this process.
QCoro::Task<> accept(DocumentStore& store, QString file, mrv::platform::Caller host, QString nid) {
  mrv::backend::FunctionHost functions(store, nullptr,
                                       std::make_shared<mrv::backend::EmbeddedAuth>(file));
  mrv::backend::registerParticipationSteps(functions);
  // Made before the call: g++ 12 cannot keep a string literal's array alive across co_await.
  const QString step = QStringLiteral("actionAcceptJoinRequest");
  const QByteArray payload =
      mrv::platform::functions::encodeCallableData(QVariantMap{{QStringLiteral("nid"), nid}});
  co_await functions.invoke(host, step, payload);
  say(QStringLiteral("accepted"));
}

// A member's app sharing activities one after another: each asks for the activity's share name.
QCoro::Task<> slugs(DocumentStore& store, QString file, mrv::platform::Caller member,
                    QStringList ids) {
  mrv::backend::FunctionHost functions(store, nullptr,
                                       std::make_shared<mrv::backend::EmbeddedAuth>(file));
  mrv::backend::registerShareLinkSteps(functions);
  const QString step = QStringLiteral("ensureActivityShareSlug");
  for (const QString& id : ids) {
    const QByteArray payload = mrv::platform::functions::encodeCallableData(
        QVariantMap{{QStringLiteral("activity_id"), id}});
    auto call = functions.invoke(member, step, payload);
    co_await std::move(call);
  }
  say(QStringLiteral("named"));
}

// A member's app pinning messages one after another, as its pin sheet would.
QCoro::Task<> pins(DocumentStore& store, QString file, mrv::platform::Caller member, QString room,
                   QStringList messages) {
  mrv::backend::FunctionHost functions(store, nullptr,
                                       std::make_shared<mrv::backend::EmbeddedAuth>(file));
  mrv::backend::registerChatSteps(functions);
  const QString step = QStringLiteral("chatPinMessage");
  for (const QString& message : messages) {
    const QByteArray payload = mrv::platform::functions::encodeCallableData(
        QVariantMap{{QStringLiteral("room_id"), room},
                    {QStringLiteral("message_id"), message},
                    {QStringLiteral("duration_seconds"), 86400}});
    auto call = functions.invoke(member, step, payload);
    co_await std::move(call);
  }
  say(QStringLiteral("pinned"));
}

// A member's app on another device spending points as fast as it can, one exchange at a time.
QCoro::Task<> exchanges(DocumentStore& store, QString file, mrv::platform::Caller member,
                        int times) {
  mrv::backend::FunctionHost functions(store, nullptr,
                                       std::make_shared<mrv::backend::EmbeddedAuth>(file));
  mrv::backend::registerRewardSteps(functions);
  const QString step = QStringLiteral("exchangeRewardPoints");
  const QByteArray payload = mrv::platform::functions::encodeCallableData(
      QVariantMap{{QStringLiteral("offer"), QStringLiteral("invitation")},
                  {QStringLiteral("count"), 1},
                  {QStringLiteral("months"), 1}});
  // Both devices start together: the other process says when.
  mrv::Completer<> go;
  mrv::Subscription signal =
      store.doc(QStringLiteral("signals/go")).snapshots([&go](const DocumentSnapshot& snap) {
        if (snap.exists()) go.complete();
      });
  say(QStringLiteral("ready"));
  co_await go;
  int exchanged = 0;
  int refused = 0;
  for (int i = 0; i < times; ++i) {
    try {
      auto call = functions.invoke(member, step, payload);
      co_await std::move(call);
      ++exchanged;
    } catch (const mrv::Error& error) {
      if (error.code() != QLatin1String(mrv::errc::kFailedPrecondition)) throw;
      ++refused;
    }
  }
  say(QStringLiteral("exchanged %1 refused %2").arg(exchanged).arg(refused));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) return 2;
  const QString& mode = args[1];
  DocumentStore store(std::make_shared<mrv::backend::SqliteBackend>(args[2]));
  bool ready = false;  // outlives the subscription, whose listener reads it until the end
  mrv::Subscription subscription;

  auto finish = [](QCoro::Task<> work) -> QCoro::Task<> {
    try {
      co_await std::move(work);
      QCoreApplication::exit(0);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      QCoreApplication::exit(1);
    }
  };

  if (mode == QLatin1String("listen") && args.size() == 4) {
    subscription = store.doc(args[3]).snapshots(
        [&ready](const DocumentSnapshot& snap) {
          if (!ready) {
            ready = true;
            say(QStringLiteral("ready"));
            return;
          }
          const qint64 latency = mrv::clock().nowMicros() - snap.data().value("sent").toInt();
          say(QStringLiteral("got %1 %2").arg(snap.data().value("value").toInt()).arg(latency));
        },
        [](const mrv::Error& e) {
          std::fprintf(stderr, "%s\n", e.what());
          QCoreApplication::exit(1);
        });
  } else if (mode == QLatin1String("joined") && args.size() == 5) {
    const Value uid(args[4]);
    subscription = store.doc(args[3]).snapshots(
        [&ready, uid](const DocumentSnapshot& snap) {
          if (!ready) {
            ready = true;
            say(QStringLiteral("ready"));
          }
          if (snap.data().value("participants").toArray().contains(uid)) {
            say(QStringLiteral("joined"));
            QCoreApplication::exit(0);
          }
        },
        [](const mrv::Error& e) {
          std::fprintf(stderr, "%s\n", e.what());
          QCoreApplication::exit(1);
        });
  } else if (mode == QLatin1String("followers") && args.size() == 4) {
    subscription = store.collection(QStringLiteral("users"))
                       .whereArrayContains(
                           FieldPath(QStringLiteral("followed_commercial_presence_ids")), args[3])
                       .snapshots(
                           [&ready, shown = qsizetype(-1)](const QuerySnapshot& snap) mutable {
                             // The first count is the one "ready" stands for; after it, each
                             // change of the count once (a line per snapshot could reach the
                             // test before or together with "ready").
                             const qsizetype count = snap.docs().size();
                             if (!ready) {
                               ready = true;
                               shown = count;
                               say(QStringLiteral("ready"));
                               return;
                             }
                             if (count == shown) return;
                             shown = count;
                             say(QStringLiteral("followers %1").arg(count));
                           },
                           [](const mrv::Error& e) {
                             std::fprintf(stderr, "%s\n", e.what());
                             QCoreApplication::exit(1);
                           });
  } else if (mode == QLatin1String("seen") && args.size() == 6) {
    auto member = std::make_shared<DocumentStore>(std::make_shared<mrv::backend::SqliteBackend>(
        args[2],
        std::make_shared<mrv::platform::FixedCallerIdentity>(signIn(args[2], args[3], args[4])),
        mrv::backend::AccessRules::builtIn()));
    subscription = member->doc(args[5]).snapshots(
        [member](const DocumentSnapshot& snap) {
          const Value* online = snap.get(QStringLiteral("onlined_at"));
          say(QStringLiteral("seen %1 %2")
                  .arg(snap.data().value("username").toString(),
                       online ? QString::number(online->toTimestamp().seconds)
                              : QStringLiteral("none")));
        },
        [](const mrv::Error& e) {
          std::fprintf(stderr, "%s\n", e.what());
          QCoreApplication::exit(1);
        });
  } else if (mode == QLatin1String("write") && args.size() == 5) {
    finish(store.doc(args[3]).set(
        {{"value", args[4].toLongLong()}, {"sent", mrv::clock().nowMicros()}}));
  } else if (mode == QLatin1String("add") && args.size() == 5) {
    finish(add(store, args[3], args[4].toInt()));
  } else if (mode == QLatin1String("increment") && args.size() == 5) {
    finish(increment(store, args[3], args[4].toInt()));
  } else if (mode == QLatin1String("accept") && args.size() == 6) {
    finish(accept(store, args[2], signIn(args[2], args[3], args[4]), args[5]));
  } else if (mode == QLatin1String("slugs") && args.size() >= 6) {
    finish(slugs(store, args[2], signIn(args[2], args[3], args[4]), args.mid(5)));
  } else if (mode == QLatin1String("pin") && args.size() >= 7) {
    finish(pins(store, args[2], signIn(args[2], args[3], args[4]), args[5], args.mid(6)));
  } else if (mode == QLatin1String("exchange") && args.size() == 6) {
    finish(exchanges(store, args[2], signIn(args[2], args[3], args[4]), args[5].toInt()));
  } else if (mode == QLatin1String("churn")) {
    finish(churn(store));
  } else if (mode == QLatin1String("quit") && args.size() == 4) {
    // Unfinished tasks, as a window closed mid-write leaves them: they hold the store to the end.
    const mrv::test::UnfinishedOnPurpose unfinished;
    for (int i = 0; i < args[3].toInt(); ++i)
      store.doc(QStringLiteral("quit/d%1").arg(i)).set({{"i", i}});
    return 0;
  } else {
    return 2;
  }
  return app.exec();
}
