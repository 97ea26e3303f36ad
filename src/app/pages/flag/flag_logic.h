#pragma once

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/image_pick_helpers.h"

namespace mrv {
namespace platform::store {
class DocumentStore;
}

// The report page: a member reports another member (and, from a chat, the room it happened in)
// with any of five reasons, a description that must not be empty, and an optional photo from the
// gallery. The report is written to the backend as a document only the backend reads, stamped
// with its writer there; the page confirms one second after it was sent at the earliest, and a
// report that could not be written says so and keeps the page open.
class FlagLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by FlagPage")
  // The reasons' labels (translation keys), in display order, and which of them are ticked.
  Q_PROPERTY(QStringList reasonKeys READ reasonKeyList CONSTANT)
  Q_PROPERTY(QList<bool> checked READ checked NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY changed)
  Q_PROPERTY(QUrl photoUrl READ photoUrl NOTIFY changed)

 public:
  // The confirmation comes no sooner than this after the submit.
  static constexpr std::chrono::seconds kConfirmDelay{1};
  static constexpr auto kCollection = "member_reports";

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;
    // The gallery pick of the photo intake.
    std::function<QCoro::Task<RobustPickResult>()> pickPhoto;

    static Dependencies fromApp();
  };

  FlagLogic(QString reportedUid, QString roomId, Dependencies dependencies,
            QObject* parent = nullptr);
  ~FlagLogic() override { *m_alive = false; }

  static const QStringList& reasonKeys();

  QStringList reasonKeyList() const { return reasonKeys(); }
  QList<bool> checked() const { return m_reasons; }
  bool busy() const { return m_busy; }
  bool hasPhoto() const { return !m_photo.isEmpty(); }
  QUrl photoUrl() const { return m_photoUrl; }
  QString reportedUid() const { return m_reportedUid; }

  Q_INVOKABLE void setReason(int index, bool checked);
  Q_INVOKABLE void pickPhoto();
  Q_INVOKABLE void submit(const QString& description);
  QCoro::Task<> pick();
  QCoro::Task<> submitNow(QString description);
  // Whether a pick or a submit is still under way.
  bool idle() const { return m_pending == 0; }

 signals:
  void changed();
  // The report was sent and confirmed: the page closes.
  void closeRequested();

 private:
  QCoro::Task<> write(QString description);
  void track(QCoro::Task<> work, QString what);

  QString m_reportedUid;
  QString m_roomId;
  Dependencies m_deps;
  QList<bool> m_reasons;
  bool m_busy = false;
  QByteArray m_photo;
  QUrl m_photoUrl;
  int m_pending = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
