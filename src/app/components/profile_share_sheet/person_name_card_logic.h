#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

#include "app/models/person.h"
#include "app/services/profile_card_settings_service.h"
#include "engine/clock.h"

namespace mrv {

class ShareSheetLogic;

// A member's name card in the share dialog: the member's photos as pages, the page the signed-in
// member last chose (their name-card settings), and the name, verified mark and chips under the
// photos. Turning to another page is remembered kSaveDelay later, once for a quick run of turns.
class PersonNameCardLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the profile share")
  Q_PROPERTY(QStringList photos READ photos CONSTANT)
  Q_PROPERTY(int currentPage READ currentPage NOTIFY currentPageChanged)
  Q_PROPERTY(QString username READ username CONSTANT)
  Q_PROPERTY(bool verified READ verified CONSTANT)
  // Each chip: {symbol (code point), family (its font, "" for Material Symbols), label}.
  Q_PROPERTY(QVariantList chips READ chips CONSTANT)

 public:
  static constexpr Millis kSaveDelay{400};

  // The sheet, when given, gets the picture name of the page shown.
  PersonNameCardLogic(models::Person person, ShareSheetLogic* sheet, QObject* parent = nullptr);
  ~PersonNameCardLogic() override;

  QStringList photos() const { return m_photos; }
  int currentPage() const { return m_currentPage; }
  QString username() const;
  bool verified() const { return m_person.isVerified; }
  QVariantList chips() const;

  // Loads the signed-in member's settings and opens on their page.
  void hydrate();
  // A swipe to page `page`; the page already shown is no turn.
  Q_INVOKABLE void setCurrentPage(int page);
  // The dialog is gone: a pending save is dropped.
  void close();

  // "marovine_card_" + public ID (the uid when blank) + "_p" + the page from 1.
  QString pictureName() const;
  // The gender and age text: "Male · 30", "30" for secret with a birthday, nothing otherwise.
  static std::optional<QString> genderAgeLabel(const models::Person& person);

 signals:
  void currentPageChanged();

 private:
  QCoro::Task<> load();
  void scheduleSave();

  models::Person m_person;
  QStringList m_photos;
  QPointer<ShareSheetLogic> m_sheet;
  ProfileCardSettings m_settings;
  bool m_loaded = false;
  bool m_saveWaiting = false;  // a turn came before the settings: saved once they are in
  bool m_closed = false;
  int m_currentPage = 0;
  Timer m_saveTimer;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
