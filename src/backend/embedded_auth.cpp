#include "backend/embedded_auth.h"

#include <QObject>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/error.h"

namespace mrv::backend {

using platform::auth::AuthCredential;
using platform::auth::IdToken;
using platform::auth::PhoneCodeSent;
using platform::auth::ProfileUpdate;
using platform::auth::Session;
using platform::auth::User;

// One thread that owns the Accounts connection and runs requests in order. Answers are queued to
// a QObject that lives on the requesting thread, so none arrives after the service is gone.
class EmbeddedAuth::Worker {
 public:
  using Job = std::function<void(Accounts*)>;

  Worker(QString file, Accounts::Options options) {
    m_thread = std::thread([this, file = std::move(file), options = std::move(options)]() mutable {
      std::unique_ptr<Accounts> accounts;
      std::exception_ptr openError;
      try {
        accounts = std::make_unique<Accounts>(file, std::move(options));
      } catch (...) {
        openError = std::current_exception();
      }
      for (;;) {
        std::deque<Job> jobs;
        {
          std::unique_lock lock(m_mutex);
          m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
          if (m_stopping && m_queue.empty()) break;
          jobs.swap(m_queue);
        }
        for (Job& job : jobs) {
          if (accounts) {
            job(accounts.get());
          } else {
            m_openError = openError;
            job(nullptr);
          }
        }
      }
    });
  }

  ~Worker() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
  }

  void post(Job job) {
    {
      std::lock_guard lock(m_mutex);
      m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
  }

  QObject* answers() { return &m_answers; }
  std::exception_ptr openError() const { return m_openError; }

 private:
  QObject m_answers;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_queue;
  bool m_stopping = false;
  std::exception_ptr m_openError;  // worker thread only
  std::thread m_thread;
};

EmbeddedAuth::EmbeddedAuth(QString file, Accounts::Options options)
    : m_worker(std::make_shared<Worker>(std::move(file), std::move(options))) {}

EmbeddedAuth::~EmbeddedAuth() = default;

template <class T>
QCoro::Task<T> EmbeddedAuth::run(std::function<T(Accounts&)> work) {
  Completer<T> done;
  QObject* answers = m_worker->answers();
  Worker* worker = m_worker.get();
  m_worker->post([done, answers, worker, work = std::move(work)](Accounts* accounts) mutable {
    auto deliver = [&](auto finish) {
      QMetaObject::invokeMethod(answers, std::move(finish), Qt::QueuedConnection);
    };
    try {
      if (!accounts) {
        std::rethrow_exception(worker->openError()
                                   ? worker->openError()
                                   : std::make_exception_ptr(Error(errc::kUnavailable, QStringLiteral("no backend"))));
      }
      if constexpr (std::is_void_v<T>) {
        work(*accounts);
        deliver([done]() mutable { done.complete(); });
      } else {
        T value = work(*accounts);
        deliver([done, value = std::move(value)]() mutable { done.complete(std::move(value)); });
      }
    } catch (...) {
      deliver([done, error = std::current_exception()]() mutable { done.fail(error); });
    }
  });
  co_return co_await done;
}

QCoro::Task<Session> EmbeddedAuth::createUserWithEmail(QString email, QString password) {
  const qint64 now = clock().nowMicros();
  return run<Session>([=](Accounts& a) { return a.createUserWithEmail(email, password, now); });
}

QCoro::Task<Session> EmbeddedAuth::signIn(AuthCredential credential) {
  const qint64 now = clock().nowMicros();
  return run<Session>([=](Accounts& a) { return a.signIn(credential, now); });
}

QCoro::Task<std::optional<User>> EmbeddedAuth::resume(QString session) {
  return run<std::optional<User>>([=](Accounts& a) { return a.resume(session); });
}

QCoro::Task<> EmbeddedAuth::signOut(QString session) {
  return run<void>([=](Accounts& a) { a.signOut(session); });
}

QCoro::Task<User> EmbeddedAuth::reload(QString session) {
  return run<User>([=](Accounts& a) { return a.reload(session); });
}

QCoro::Task<User> EmbeddedAuth::reauthenticate(QString session, AuthCredential credential) {
  const qint64 now = clock().nowMicros();
  return run<User>([=](Accounts& a) { return a.reauthenticate(session, credential, now); });
}

QCoro::Task<User> EmbeddedAuth::link(QString session, AuthCredential credential) {
  const qint64 now = clock().nowMicros();
  return run<User>([=](Accounts& a) { return a.link(session, credential, now); });
}

QCoro::Task<User> EmbeddedAuth::unlink(QString session, QString providerId) {
  return run<User>([=](Accounts& a) { return a.unlink(session, providerId); });
}

QCoro::Task<User> EmbeddedAuth::updateProfile(QString session, ProfileUpdate update) {
  return run<User>([=](Accounts& a) { return a.updateProfile(session, update); });
}

QCoro::Task<User> EmbeddedAuth::updatePassword(QString session, QString newPassword) {
  const qint64 now = clock().nowMicros();
  return run<User>([=](Accounts& a) { return a.updatePassword(session, newPassword, now); });
}

QCoro::Task<User> EmbeddedAuth::updatePhoneNumber(QString session, AuthCredential phoneCredential) {
  const qint64 now = clock().nowMicros();
  return run<User>([=](Accounts& a) { return a.updatePhoneNumber(session, phoneCredential, now); });
}

QCoro::Task<> EmbeddedAuth::deleteUser(QString session) {
  const qint64 now = clock().nowMicros();
  return run<void>([=](Accounts& a) { a.deleteUser(session, now); });
}

QCoro::Task<IdToken> EmbeddedAuth::getIdToken(QString session) {
  const qint64 now = clock().nowMicros();
  return run<IdToken>([=](Accounts& a) { return a.getIdToken(session, now); });
}

QCoro::Task<QString> EmbeddedAuth::verifyIdToken(QString idToken) {
  const qint64 now = clock().nowMicros();
  return run<QString>([=](Accounts& a) { return a.verifyIdToken(idToken, now); });
}

QCoro::Task<> EmbeddedAuth::sendEmailVerification(QString session, QString language) {
  const qint64 now = clock().nowMicros();
  return run<void>([=](Accounts& a) { a.sendEmailVerification(session, language, now); });
}

QCoro::Task<> EmbeddedAuth::verifyBeforeUpdateEmail(QString session, QString newEmail, QString language) {
  const qint64 now = clock().nowMicros();
  return run<void>([=](Accounts& a) { a.verifyBeforeUpdateEmail(session, newEmail, language, now); });
}

QCoro::Task<> EmbeddedAuth::sendPasswordResetEmail(QString email, QString language) {
  const qint64 now = clock().nowMicros();
  return run<void>([=](Accounts& a) { a.sendPasswordResetEmail(email, language, now); });
}

QCoro::Task<PhoneCodeSent> EmbeddedAuth::sendPhoneCode(QString phoneNumber, QString resendToken, QString language) {
  const qint64 now = clock().nowMicros();
  return run<PhoneCodeSent>(
      [=](Accounts& a) { return a.sendPhoneCode(phoneNumber, resendToken, language, now); });
}

QCoro::Task<> EmbeddedAuth::applyActionCode(QString code) {
  const qint64 now = clock().nowMicros();
  return run<void>([=](Accounts& a) { a.applyActionCode(code, now); });
}

QCoro::Task<> EmbeddedAuth::confirmPasswordReset(QString code, QString newPassword) {
  const qint64 now = clock().nowMicros();
  return run<void>([=](Accounts& a) { a.confirmPasswordReset(code, newPassword, now); });
}

}  // namespace mrv::backend
