#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include "venue_details.h"

namespace mrv {

// The venues of an activity as its manage sheet lists them: each with its name (the id until the
// name arrives; its logo follows the venue itself). The sheet closes with what the host chose,
// {remove: id} or {add: true}; the card does it once the sheet has gone.
class VenueManageSheetLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the invitation card")
  // {id, name}, in the activity's order.
  Q_PROPERTY(QVariantList venues READ venues NOTIFY changed)

 public:
  explicit VenueManageSheetLogic(QStringList ids, QObject* parent = nullptr);

  QVariantList venues() const;

 signals:
  void changed();

 private:
  QStringList m_ids;
  VenueDetails m_details;
};

}  // namespace mrv
