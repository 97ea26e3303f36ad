#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace mrv {

// The flag that stands for the app's language: the locale's country when it names one, else a
// country whose flag stands for the language ("cy" is "gb-wls"). Flags are the pictures
// "flags/<code>.png" of the app's resources, or "flags/<code>.svg" for the regional ones drawn for
// it; one the app does not ship comes from the public flag-image service, whose address is a
// setting (none: the globe shows instead).
class CurrentLanguageFlagCodes : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // The flag code of a locale name ("zh_TW", "pt-BR", "cy"), or empty.
  Q_INVOKABLE static QString countryFor(const QString& localeName);
  // The shipped picture of a code, or an empty URL when the app has none.
  Q_INVOKABLE static QString assetUrl(const QString& code);
  // The flag-image service's picture of a code, `width` pixels wide, or an empty URL without a
  // service.
  Q_INVOKABLE static QString serviceUrl(const QString& code, int width = 160);

  // Loads the shipped picture of the current language's flag ahead of the drawer, once per code;
  // a failed load is tried again at the next call. Returns whether it loaded one.
  Q_INVOKABLE static bool precache(const QString& localeName);

  // The flag-image service's address, e.g. "https://flagcdn.com"; returns the previous one.
  static QString setServiceBase(QString base);
};

}  // namespace mrv
