#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

#include "app/i18n/translator.h"
#include "engine/alive.h"
#include "engine/service_registry.h"

namespace mrv {

struct LanguageEntry;

// The language page's controller: "Auto" (the device's language), the thirteen built-in
// languages, and any other language of the catalogue, which is installed as a language pack when
// chosen. The choice is saved in the preference "locale" and shown at once. It lists the installed
// packs, each removable, and searches the whole catalogue by its names in several languages.
// Rows reach the view as maps: tag, code, title, subtitle, builtIn, installed, current.
class SystemLanguageLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by SystemLanguageRegistration")
  // The saved language tag ("zh-TW", "fil"); empty while the app follows the device.
  Q_PROPERTY(QString savedTag READ savedTag NOTIFY savedTagChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  // "Auto" and the built-in languages: name and tag ("" for "Auto").
  Q_PROPERTY(QVariantList builtIns READ builtIns CONSTANT)
  Q_PROPERTY(QVariantList installedRows READ installedRows NOTIFY rowsChanged)
  Q_PROPERTY(QVariantList results READ results NOTIFY rowsChanged)
  // The tag of the pack being installed; empty when none is.
  Q_PROPERTY(QString installingTag READ installingTag NOTIFY installChanged)
  Q_PROPERTY(double progress READ progress NOTIFY installChanged)
  // Whether the backend can build language packs; without it only installed packs are offered.
  Q_PROPERTY(bool packsOffered READ packsOffered NOTIFY packsOfferedChanged)

 public:
  SystemLanguageLogic();
  ~SystemLanguageLogic() override;

  const QString& savedTag() const { return m_savedTag; }
  const QString& searchText() const { return m_searchText; }
  void setSearchText(const QString& text);
  QVariantList builtIns() const;
  QVariantList installedRows() const;
  QVariantList results() const;
  const QString& installingTag() const { return m_installingTag; }
  double progress() const { return m_progress; }
  bool packsOffered() const { return m_packsOffered; }

  // Whether the entry is the saved language: its built-in locale as a language tag ("en-US"), else
  // its pack tag, equals the saved tag.
  bool isCurrent(const LanguageEntry& entry) const;
  // The installed packs' entries by English name; tags the catalogue lacks are left out.
  QList<const LanguageEntry*> installedEntries() const;

  // A built-in language is shown at once; another is installed first (one at a time: a tap while a
  // pack installs is ignored), and stays unchosen when that fails.
  QCoro::Task<> selectEntry(const LanguageEntry& entry);
  // No locale: follow the device ("Auto").
  QCoro::Task<> changeLanguage(std::optional<TranslationLocale> locale);
  // The current language's pack switches the app to "Auto" first.
  QCoro::Task<> removePack(const LanguageEntry& entry);

  // For the view: rows by their code, built-ins by their tag ("" for "Auto").
  Q_INVOKABLE void select(const QString& code);
  Q_INVOKABLE void selectBuiltIn(const QString& tag);
  // Asks first, then removes.
  Q_INVOKABLE void askToRemove(const QString& code);

 signals:
  void savedTagChanged();
  void searchTextChanged();
  void rowsChanged();
  void installChanged();
  void packsOfferedChanged();

 protected:
  void onInit() override;

 private:
  QVariantMap rowOf(const LanguageEntry& entry) const;
  void setInstalling(const QString& tag, double progress);
  QCoro::Task<> confirmRemoval(QString code);

  QString m_savedTag;
  QString m_searchText;
  QStringList m_installed;
  QString m_installingTag;
  double m_progress = 0;
  bool m_packsOffered = false;
  AliveFlag m_alive;
};

}  // namespace mrv
