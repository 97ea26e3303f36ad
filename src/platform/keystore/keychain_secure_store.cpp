/*
 * Keeps secrets through QtKeychain jobs and moves to a file store once a job's error counts as a
 * missing keyring. Read, write and remove each build a job, await it through run() and sort the
 * outcome: an error that keyringMissing() accepts sets m_useFallback and repeats the operation on
 * the file, while other failures are thrown. The three share that flag and nothing here resets it,
 * so later calls skip the keyring.
 */
#include "platform/keystore/keychain_secure_store.h"

#include <qt6keychain/keychain.h>
#include <QDebug>

#include "engine/completer.h"
#include "engine/error.h"

namespace mrv::platform {
namespace {

struct Outcome {
  QKeychain::Error error = QKeychain::NoError;
  QString text;
  QString message;
};

// Runs a keyring job to its end on the event loop.
QCoro::Task<Outcome> run(QKeychain::Job* job) {
  Completer<Outcome> done;
  QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job* finished) mutable {
    Outcome outcome{finished->error(), {}, finished->errorString()};
    // Only a read job carries text; for a write or delete the text stays empty.
    if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
      outcome.text = reader->textData();
    done.complete(outcome);
  });
  // The job deletes itself after finishing, so the handler copies what is needed into the Outcome
  // and callers must not touch the job after run().
  job->setAutoDelete(true);
  job->start();
  co_return co_await done;
}

// No keyring on this machine (as opposed to a refusal or a missing entry).
bool keyringMissing(QKeychain::Error error) {
  return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
         error == QKeychain::OtherError;
}

Error failure(const Outcome& outcome) {
  return Error(QString::fromLatin1(errc::kUnavailable),
               QStringLiteral("keyring: ") + outcome.message);
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName, QString fallbackFile)
    : m_service(std::move(serviceName)), m_fallback(std::move(fallbackFile)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
  if (!m_useFallback) {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    const Outcome outcome = co_await run(job);
    if (outcome.error == QKeychain::NoError) co_return outcome.text;
    // A missing entry is an answer from a working keyring, so it does not switch to the file.
    if (outcome.error == QKeychain::EntryNotFound) co_return std::nullopt;
    if (!keyringMissing(outcome.error)) throw failure(outcome);
    qInfo().noquote() << "No keyring answers; keeping secrets in the profile folder:"
                      << outcome.message;
    m_useFallback = true;
  }
  co_return co_await m_fallback.read(key);
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
  if (!m_useFallback) {
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    const Outcome outcome = co_await run(job);
    if (outcome.error == QKeychain::NoError) co_return;
    if (!keyringMissing(outcome.error)) throw failure(outcome);
    qInfo().noquote() << "No keyring answers; keeping secrets in the profile folder:"
                      << outcome.message;
    m_useFallback = true;
  }
  co_await m_fallback.write(key, value);
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
  if (!m_useFallback) {
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    const Outcome outcome = co_await run(job);
    // Removing an absent key counts as success, so a repeated remove does not throw.
    if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound) co_return;
    if (!keyringMissing(outcome.error)) throw failure(outcome);
    m_useFallback = true;
  }
  co_await m_fallback.remove(key);
}

}  // namespace mrv::platform
