#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "app/models/person.h"

namespace mrv {

// The country a member comes from, as an upper-case two-letter code: the first hometown entry
// that names a country (whole, else part by comma-separated part), else a two-letter
// `country_code`, else what `country` names; none when nothing does.
std::optional<QString> hometownCountryCode(const models::Person& person);

// What a member row shows, for the views: uid, username, publicId, photoUrl, countryCode,
// gender (its value name), age, hasBirthday, constellation, mbti, isVerified.
QVariantMap connectionPersonRow(const models::Person& person);

// The size rules of a flag on an avatar's corner, for the views.
class ConnectionFlags : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // 14 up to an avatar of 48, 20 from 60, in proportion between.
  Q_INVOKABLE static double flagSize(double avatarSize);
  // The surface-coloured ring of a round flag: thinner on the smallest flags.
  Q_INVOKABLE static double borderWidth(double flagSize);
};

}  // namespace mrv
