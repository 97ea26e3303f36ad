#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/models/person.h"
#include "app/models/virtual_location_history.h"
#include "engine/subscription.h"

namespace mrv {

class ExploreLogic;

// The controller of the history of places sheet: the member's five newest places, live while the
// sheet is open, which of them (or the real location) Explore looks from, and the country of the
// real location for its flag.
class VirtualLocationHistoryLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool signedIn READ signedIn CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  // {index, id, address, countryCode, countryName, latitude, longitude, selected}, newest first,
  // at most five.
  Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
  // The failure of the live query (for the error card), or null.
  Q_PROPERTY(QVariant error READ error NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)
  Q_PROPERTY(QString errorStack READ errorStack NOTIFY changed)
  Q_PROPERTY(bool realSelected READ realSelected NOTIFY changed)
  // The real location's country, "" while unknown (a globe).
  Q_PROPERTY(QString realCountryCode READ realCountryCode NOTIFY changed)

 public:
  static constexpr qsizetype kShown = 5;

  struct Dependencies {
    // The signed-in member; default: the member service's.
    std::function<std::optional<models::Person>()> member;
  };

  explicit VirtualLocationHistoryLogic(QObject* parent = nullptr);
  VirtualLocationHistoryLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~VirtualLocationHistoryLogic() override;

  bool signedIn() const { return m_member.has_value(); }
  bool loading() const { return m_loading; }
  QVariantList entries() const;
  QVariant error() const { return m_error; }
  bool failed() const { return m_error.isValid(); }
  QString errorStack() const { return m_errorStack; }
  bool realSelected() const { return !virtualLocationEnabled(); }
  QString realCountryCode() const { return m_realCountryCode; }
  const QList<models::VirtualLocationHistory>& shown() const { return m_shown; }

  // Starts the live list and the real location's country.
  Q_INVOKABLE void start();

  // The country code of a member's real location: Explore's own when it looks from there, else
  // the member's country (by the name table, or a two-letter code), else the locale's country.
  static QString realLocationCountryCode(const ExploreLogic* explore,
                                         const std::optional<models::Person>& member,
                                         const QLocale& locale);
  // The code of a country name of the real-location table; "" for any other text.
  static QString countryCodeOfName(const QString& country);
  // An entry as `entries` gives it, back as the record.
  static models::VirtualLocationHistory entryOf(const QVariantMap& shown);

 signals:
  void changed();

 private:
  bool virtualLocationEnabled() const;
  bool isSelected(const models::VirtualLocationHistory& entry) const;
  void apply(QList<models::VirtualLocationHistory> entries);

  std::optional<models::Person> m_member;
  bool m_loading = true;
  QList<models::VirtualLocationHistory> m_shown;
  QVariant m_error;
  QString m_errorStack;
  QString m_realCountryCode;
  Subscription m_live;
};

}  // namespace mrv
