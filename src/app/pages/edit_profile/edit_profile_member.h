#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <optional>

#include "app/models/person.h"
#include "engine/subscription.h"

namespace mrv {

// The signed-in member's document as the profile editor shows it: followed live from the moment
// the editor's view is complete until it goes, and drawn again for every record.
class EditProfileMember : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // "signedOut" without a signed-in member, "loading" until the first record, then "ready".
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString username READ username NOTIFY changed)
  Q_PROPERTY(QString gender READ gender NOTIFY changed)
  Q_PROPERTY(int age READ age NOTIFY changed)
  Q_PROPERTY(QString constellation READ constellation NOTIFY changed)
  Q_PROPERTY(QString mbti READ mbti NOTIFY changed)
  Q_PROPERTY(QString location READ location NOTIFY changed)
  Q_PROPERTY(int activeScheme READ activeScheme NOTIFY changed)
  // Five albums of six slot URLs, `photos` merged into the active one.
  Q_PROPERTY(QVariantList schemes READ schemes NOTIFY changed)
  Q_PROPERTY(QStringList verifiedImages READ verifiedImages NOTIFY changed)
  // The three titled sections of interest rows: {titleKey, rows: [{key, hintKey, icon, mirrored,
  // entries}]}.
  Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)

 public:
  explicit EditProfileMember(QObject* parent = nullptr);
  ~EditProfileMember() override;

  void classBegin() override {}
  void componentComplete() override { start(); }
  void start();

  const std::optional<models::Person>& person() const { return m_person; }
  QString status() const { return m_status; }
  QString username() const;
  QString gender() const;
  int age() const;
  QString constellation() const;
  QString mbti() const;
  QString location() const;
  int activeScheme() const;
  QVariantList schemes() const;
  QStringList verifiedImages() const;
  QVariantList sections() const;

 signals:
  void changed();

 private:
  std::optional<models::Person> m_person;
  QString m_status = QStringLiteral("loading");
  Subscription m_live;
};

}  // namespace mrv
