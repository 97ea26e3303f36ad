/*
 * Pairs each venue id with its current name and passes on changes in the details.
 */
#include "venue_manage_sheet_logic.h"

namespace mrv {

VenueManageSheetLogic::VenueManageSheetLogic(QStringList ids, QObject* parent)
    : QObject(parent), m_ids(std::move(ids)) {
  // Connected before follow(), which emits changed() itself.
  connect(&m_details, &VenueDetails::changed, this, &VenueManageSheetLogic::changed);
  m_details.follow(m_ids);
}

QVariantList VenueManageSheetLogic::venues() const {
  QVariantList rows;
  for (const QString& id : m_ids) {
    rows.append(
        QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), m_details.nameOf(id)}});
  }
  return rows;
}

}  // namespace mrv
