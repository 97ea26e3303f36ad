#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "app/models/activity.h"

namespace mrv {

// The card's icons and venues sheet: works on copies of the activity's icons and venues and
// writes both together on OK; nothing is written before. OK without an icon does nothing.
class IconsEditor : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the invitation card")
  Q_PROPERTY(QStringList tags READ tags NOTIFY changed)
  Q_PROPERTY(QStringList venues READ venues NOTIFY changed)
  Q_PROPERTY(QStringList savedVenues READ savedVenues NOTIFY changed)
  Q_PROPERTY(QString mainTag READ mainTag NOTIFY changed)
  Q_PROPERTY(QStringList secondaryTags READ secondaryTags NOTIFY changed)

 public:
  explicit IconsEditor(models::Activity record, QObject* parent = nullptr);

  QStringList tags() const { return m_tags; }
  QStringList venues() const { return m_venues; }
  QStringList savedVenues() const { return m_saved; }
  QString mainTag() const { return m_tags.value(0); }
  QStringList secondaryTags() const { return m_tags.mid(1); }

  Q_INVOKABLE void tapIcon(const QString& tag);
  Q_INVOKABLE void removeTag(const QString& tag);
  // A tap on a venue's chip in the matrix, or on its logo in the main row.
  Q_INVOKABLE void tapVenue(const QString& id);
  // A long press on a venue's chip: asks, then takes it off the saved and the chosen venues
  // (`confirmed` answers without a dialog). Written, like the rest, only on OK.
  Q_INVOKABLE void requestForgetVenue(const QString& id);
  QCoro::Task<> forgetVenue(QString id, std::optional<bool> confirmed = std::nullopt);
  // The matrix's add button: a venue found in the venue search is saved and chosen.
  Q_INVOKABLE void requestAddVenue();
  QCoro::Task<> addVenue();

  // True when written (the sheet closes then); the saved venues join the member's own through the
  // invitations tab when it is open.
  QCoro::Task<bool> confirm();
  Q_INVOKABLE void requestConfirm();

 signals:
  void changed();
  void done();

 private:
  models::Activity m_record;
  QStringList m_tags;
  QStringList m_saved;
  QStringList m_venues;
};

}  // namespace mrv
