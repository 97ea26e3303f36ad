#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "engine/subscription.h"

class QQmlEngine;
class QJSEngine;

namespace mrv {

// The views' way to the translation table: `Tr.t(key)`, `Tr.args(key, [...])` and
// `Tr.params(key, {name: ...})` give the key's text in the current locale. A binding that calls
// them depends on `locale`, so it is evaluated again whenever the locale changes.
class Tr : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The current locale's name, such as "en_US", "zh_TW" or a language pack's tag ("it").
  Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY localeChanged)

 public:
  static Tr* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  QString locale() const;
  void setLocale(const QString& name);

  Q_INVOKABLE QString t(const QString& key) const;
  Q_INVOKABLE QString args(const QString& key, const QVariantList& args) const;
  Q_INVOKABLE QString params(const QString& key, const QVariantMap& params) const;

 signals:
  void localeChanged();

 private:
  explicit Tr(QQmlEngine* engine);
  // Makes the binding being evaluated, if any, depend on `locale`.
  void captureLocale() const;

  QQmlEngine* m_engine;
  Subscription m_localeChanges;
};

}  // namespace mrv
