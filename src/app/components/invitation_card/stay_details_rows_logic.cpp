/*
 * Translates between a stay's stored details, held as a map of texts, and the labels, icons and
 * picker rows shown for it. stay() parses the map afresh on each call, and the text and icon
 * getters build on it, so setting a property needs no more than the changed signal. A pick runs
 * from pickSpace() or pickStatus() through pick(), which opens the sheet and waits, then builds a
 * new map with withSpace() or withStatus() and emits it. m_details itself changes through
 * setDetails() alone, so the rows show a pick once it is handed back to them.
 */
#include "app/components/invitation_card/stay_details_rows_logic.h"

#include <QPointer>

#include "app/i18n/translator.h"
#include "app/models/record/enum_descriptor.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "engine/async.h"

namespace mrv {

using models::StayDetails;
using models::StayHostStatus;
using models::StaySpace;

namespace {

template <class E>
QString nameOf(E value) {
  // Uses the enum value as an index into the descriptor's names, so both must be in the same
  // order; a value beyond the names gives an empty string.
  return models::enumDescriptor(value).names().value(static_cast<int>(value));
}

template <class E>
QVariantList choicesOf(const QList<E>& values) {
  QVariantList rows;
  for (const E value : values) {
    rows.append(QVariantMap{{QStringLiteral("value"), nameOf(value)},
                            {QStringLiteral("label"), models::label(value)}});
  }
  return rows;
}

}  // namespace

void StayDetailsRowsLogic::setDetails(const QVariantMap& details) {
  // Setting an equal map emits nothing, so bindings are not evaluated again for the same details.
  if (m_details == details) return;
  m_details = details;
  emit changed();
}

void StayDetailsRowsLogic::setMaxParticipants(const QVariant& value) {
  if (m_maxParticipants == value) return;
  m_maxParticipants = value;
  emit changed();
}

StayDetails StayDetailsRowsLogic::stay() const {
  platform::store::MapValue stored;
  for (const char* key : {"space_type", "host_status"}) {
    const QVariant value = m_details.value(QLatin1String(key));
    // Only texts name a value; anything else reads as unknown.
    if (value.typeId() == QMetaType::QString) stored.insert(QLatin1String(key), value.toString());
  }
  return StayDetails::fromMap(stored);
}

QString StayDetailsRowsLogic::spaceText() const {
  // An absent maximum is passed on as nullopt rather than 0, leaving the guest count for that case
  // to guestsFor().
  const std::optional<qint64> max = m_maxParticipants.isValid() && !m_maxParticipants.isNull()
                                        ? std::optional<qint64>(m_maxParticipants.toLongLong())
                                        : std::nullopt;
  return models::label(stay().space) + QStringLiteral(" · ") +
         mrv::tr(QStringLiteral("staysGuestsTemplate"),
                 {QString::number(StayDetails::guestsFor(max))});
}

int StayDetailsRowsLogic::spaceIcon() const {
  return iconOf(stay().space);
}

QString StayDetailsRowsLogic::statusText() const {
  return models::label(stay().status);
}

int StayDetailsRowsLogic::statusIcon() const {
  return iconOf(stay().status);
}

QVariantMap StayDetailsRowsLogic::detailsOf(const models::Activity& activity) {
  QVariantMap details;
  const auto stored = activity.listingDetails.value_or(platform::store::MapValue());
  for (const char* key : {"space_type", "host_status"}) {
    const platform::store::Value value = stored.value(QLatin1String(key));
    // Non-text values are left out here just as stay() ignores them, so the view's map holds
    // nothing the rows would not read.
    if (value.isString()) details.insert(QLatin1String(key), value.toString());
  }
  return details;
}

QVariant StayDetailsRowsLogic::maxParticipantsOf(const models::Activity& activity) {
  return activity.maxParticipants ? QVariant(*activity.maxParticipants) : QVariant();
}

int StayDetailsRowsLogic::iconOf(StaySpace space) {
  switch (space) {
    case StaySpace::couch:
      return 0xEFED;  // chair
    case StaySpace::privateRoom:
      return 0xEFDF;  // bed
    case StaySpace::sharedRoom:
      return 0xE7EF;  // group
    case StaySpace::floor:
      return 0xE630;  // airline_seat_flat
  }
  // Reached by a value outside the four cases, which gets the same icon as couch.
  return 0xEFED;
}

int StayDetailsRowsLogic::iconOf(StayHostStatus status) {
  // `accepting` and `maybe` share one icon; the label tells them apart.
  return status == StayHostStatus::notAccepting ? 0xE14B   // block
                                                : 0xE614;  // event_available
}

QVariantList StayDetailsRowsLogic::spaceChoices() {
  return choicesOf<StaySpace>(
      {StaySpace::couch, StaySpace::privateRoom, StaySpace::sharedRoom, StaySpace::floor});
}

QVariantList StayDetailsRowsLogic::statusChoices() {
  return choicesOf<StayHostStatus>(
      {StayHostStatus::accepting, StayHostStatus::maybe, StayHostStatus::notAccepting});
}

QVariantMap StayDetailsRowsLogic::withSpace(const QString& name) const {
  // The enum value passed here just selects the descriptor. indexOf() gives a negative index for
  // an unknown name, and the current details are then returned.
  const int index = models::enumDescriptor(StaySpace::couch).indexOf(name);
  const StayDetails next =
      index < 0 ? stay() : stay().copyWith(static_cast<StaySpace>(index), std::nullopt);
  // Both keys are written even if m_details lacked one, so the receiver gets a complete pair: a
  // status that was absent appears as the one stay() reads for it.
  return {{QStringLiteral("space_type"), nameOf(next.space)},
          {QStringLiteral("host_status"), nameOf(next.status)}};
}

QVariantMap StayDetailsRowsLogic::withStatus(const QString& name) const {
  const int index = models::enumDescriptor(StayHostStatus::accepting).indexOf(name);
  const StayDetails next =
      index < 0 ? stay() : stay().copyWith(std::nullopt, static_cast<StayHostStatus>(index));
  return {{QStringLiteral("space_type"), nameOf(next.space)},
          {QStringLiteral("host_status"), nameOf(next.status)}};
}

void StayDetailsRowsLogic::pickSpace() {
  pick(QStringLiteral("staysSpaceType"), spaceChoices(), nameOf(stay().space), true);
}

void StayDetailsRowsLogic::pickStatus() {
  pick(QStringLiteral("staysStatus"), statusChoices(), nameOf(stay().status), false);
}

void StayDetailsRowsLogic::pick(const QString& titleKey, QVariantList rows, const QString& current,
                                bool space) {
  // The two lists run in parallel: the sheet shows labels and answers with an index, which picks
  // the value at the same position.
  QStringList labels;
  QStringList values;
  for (const QVariant& row : rows) {
    labels.append(row.toMap().value(QStringLiteral("label")).toString());
    values.append(row.toMap().value(QStringLiteral("value")).toString());
  }
  auto sheet = OverlayService::instance().showSheet(
      {.source = appModuleUrl(QStringLiteral("components/ChoiceSheet.qml")),
       .properties = {{QStringLiteral("title"), mrv::tr(titleKey)},
                      {QStringLiteral("items"), labels},
                      {QStringLiteral("current"), values.indexOf(current)}}});
  // The rows may be gone (a rebuilt card) before the member picks.
  auto wait = [](QPointer<StayDetailsRowsLogic> self, QCoro::Task<QVariant> sheet,
                 QStringList values, QString current, bool space) -> QCoro::Task<> {
    const QVariant index = co_await std::move(sheet);
    // An invalid answer means that no choice was made.
    if (!self || !index.isValid()) co_return;
    // value() yields an empty string for an index out of range, which the next check drops along
    // with a pick of the current value.
    const QString chosen = values.value(index.toInt());
    if (chosen.isEmpty() || chosen == current) co_return;
    emit self->picked(space ? self->withSpace(chosen) : self->withStatus(chosen));
  };
  spawn(wait(this, std::move(sheet), values, current, space),
        QStringLiteral("StayDetailsRows.pick"));
}

}  // namespace mrv
