#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "app/models/activity.h"
#include "app/models/listing_kind.h"

namespace mrv {

// The two rows of a stay listing (where the guest sleeps and how many, whether the host takes
// guests) and their pickers. The rows show the details the view is given; a pick hands the new
// `listing_details` to whoever shows the rows (the expanded card writes it), never writes itself.
class StayDetailsRowsLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The activity's `listing_details` and `max_participants` (none: absent).
  Q_PROPERTY(QVariantMap details READ details WRITE setDetails NOTIFY changed)
  Q_PROPERTY(QVariant maxParticipants READ maxParticipants WRITE setMaxParticipants NOTIFY changed)
  Q_PROPERTY(QString spaceText READ spaceText NOTIFY changed)
  Q_PROPERTY(int spaceIcon READ spaceIcon NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(int statusIcon READ statusIcon NOTIFY changed)

 public:
  using QObject::QObject;

  QVariantMap details() const { return m_details; }
  void setDetails(const QVariantMap& details);
  QVariant maxParticipants() const { return m_maxParticipants; }
  void setMaxParticipants(const QVariant& value);

  models::StayDetails stay() const;
  QString spaceText() const;
  int spaceIcon() const;
  QString statusText() const;
  int statusIcon() const;

  // What a view gives the rows for an activity: its stored `listing_details` (texts only) and its
  // `max_participants` (none: absent).
  static QVariantMap detailsOf(const models::Activity& activity);
  static QVariant maxParticipantsOf(const models::Activity& activity);

  static int iconOf(models::StaySpace space);
  static int iconOf(models::StayHostStatus status);
  // The picker's rows, {value, label}, in declaration order.
  static QVariantList spaceChoices();
  static QVariantList statusChoices();
  // The details with one field set to a value name; unknown names change nothing.
  QVariantMap withSpace(const QString& name) const;
  QVariantMap withStatus(const QString& name) const;

  // Open the picker of the field; a value other than the current one comes back in picked().
  Q_INVOKABLE void pickSpace();
  Q_INVOKABLE void pickStatus();

 signals:
  void changed();
  void picked(const QVariantMap& details);

 private:
  void pick(const QString& titleKey, QVariantList rows, const QString& current, bool space);

  QVariantMap m_details;
  QVariant m_maxParticipants;
};

}  // namespace mrv
