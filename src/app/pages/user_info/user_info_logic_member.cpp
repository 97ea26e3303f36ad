/*
 * Turns the member's stored document into the values the profile page shows. A document that
 * arrives sets m_member and m_status; when there is none but the page was opened for an
 * invitation, a reduced member is built from the public copy of that activity. The small getters
 * read m_member and fall back to neutral values while it is unset. The last online text also
 * depends on a separate check of whether the member hides it.
 */
#include "user_info_logic.h"

#include <QDebug>

#include "app/i18n/member_languages.h"
#include "app/i18n/translator.h"
#include "app/services/last_online_visibility.h"
#include "app/utils/crash_reports.h"
#include "app/utils/relative_time.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using models::Person;
using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::MapValue;

}  // namespace

// ---- The member ----

void UserInfoLogic::onMemberDocument(bool exists, const MapValue& data) {
  // A missing document ends in "missing" unless an invitation id offers a second source. The
  // status is then left alone until loadFallbackMember has an answer.
  if (!exists) {
    if (invitationId().isEmpty()) {
      m_member.reset();
      m_status = QStringLiteral("missing");
      emit memberChanged();
    } else {
      track(loadFallbackMember(), QStringLiteral("fallback member"));
    }
    return;
  }
  // A document that exists without fields counts as missing too, and here the fallback isn't
  // tried.
  if (data.isEmpty()) {
    m_member.reset();
    m_status = QStringLiteral("missing");
    emit memberChanged();
    return;
  }
  try {
    MapValue map = data;
    // The uid comes from the page, so the parsed member has it even if the document doesn't store
    // one.
    map.insert(QStringLiteral("uid"), m_uid);
    m_member = Person::fromJson(map);
    m_status = QStringLiteral("ready");
    const int photoCount = static_cast<int>(photos().size());
    // Keeps the carousel within the new photos: on page 4 with 3 photos left, it returns to page
    // 0.
    if (photoCount > 0 && m_state->carouselPage() >= photoCount) m_state->setCarouselPage(0);
  } catch (const std::exception& error) {
    // Parsing throws before m_member is assigned, so a member loaded earlier stays in place beside
    // the error status.
    m_status = QStringLiteral("error");
    m_errorText = QString::fromUtf8(error.what());
  }
  emit memberChanged();
  emit lastOnlineChanged();
}

// Builds a member with just a uid, name, photo and gender. A failed read is logged and then
// handled like a missing copy, so both end in "missing".
QCoro::Task<> UserInfoLogic::loadFallbackMember() {
  const auto alive = m_alive;
  std::optional<MapValue> copy;
  try {
    auto reading =
        m_deps.store->collection(QStringLiteral("activities_web")).doc(invitationId()).get();
    const DocumentSnapshot found = co_await std::move(reading);
    if (found.exists()) copy = found.data();
  } catch (const Error& error) {
    qWarning().noquote() << "UserInfoLogic fallback: " << error.what();
  }
  if (!*alive) co_return;
  if (!copy) {
    m_status = QStringLiteral("missing");
    emit memberChanged();
    co_return;
  }
  const auto text = [&](const char* key) { return copy->value(QLatin1String(key)).toString(); };
  Person person{.uid = m_uid};
  const QString photo = text("userphoto").trimmed();
  if (!photo.isEmpty()) person.photos = {photo};
  person.username = text("username").trimmed();
  // The name is the copy's username, then the name on the shared activity, then a dash, so the
  // page never gets an empty one.
  if (person.username.isEmpty()) {
    const QString fallbackName = m_sharedActivity ? m_sharedActivity->name : QString();
    person.username = fallbackName.isEmpty() ? QStringLiteral("—") : fallbackName;
  }
  const QString gender = text("usergender").trimmed();
  // Anything but the exact words "male" and "female", an empty text included, becomes secret.
  person.gender = gender == QLatin1String("male")     ? models::Gender::male
                  : gender == QLatin1String("female") ? models::Gender::female
                                                      : models::Gender::secret;
  m_member = person;
  m_status = QStringLiteral("ready");
  emit memberChanged();
}

QString UserInfoLogic::username() const {
  return m_member ? m_member->username : QString();
}

QStringList UserInfoLogic::photos() const {
  return m_member ? m_member->resolvedProfilePhotoUrls() : QStringList();
}

QString UserInfoLogic::gender() const {
  if (!m_member) return QStringLiteral("secret");
  switch (m_member->gender) {
    case models::Gender::male:
      return QStringLiteral("male");
    case models::Gender::female:
      return QStringLiteral("female");
    default:
      return QStringLiteral("secret");
  }
}

int UserInfoLogic::age() const {
  return m_member ? m_member->age() : 0;
}

QString UserInfoLogic::constellation() const {
  return m_member ? m_member->constellation() : QString();
}

QString UserInfoLogic::location() const {
  return m_member ? m_member->location() : QString();
}

// Lists the filled parts of the profile in a fixed order. Empty rows are skipped, and so are
// sections left without rows: a member with only sports set gets one section, "myInterests", with
// one row.
QVariantList UserInfoLogic::aboutSections() const {
  if (!m_member) return {};
  const Person& p = *m_member;
  // Kept in a local variable because the rows below store pointers to their lists, which must last
  // until the result is built.
  const QStringList languages = memberLanguagesShown(p.languages);
  struct Row {
    int icon;
    const QStringList* texts;
  };
  struct Section {
    const char* title;
    std::vector<Row> rows;
  };
  const std::vector<Section> sections{
      {"aboutMe", {{0xE851, &p.tags}, {0xE8E2, &languages}}},
      {"myInformation", {{0xE943, &p.industry}, {0xF0E2, &p.occupation}, {0xE587, &p.hometown}}},
      {"myInterests",
       {{0xE52F, &p.sports},
        {0xF01F, &p.musics},
        {0xE404, &p.movies},
        {0xF1EA, &p.food},
        {0xE666, &p.books},
        {0xE2DB, &p.traveled},
        {0xF1DB, &p.hangout}}},
  };
  QVariantList out;
  for (const Section& section : sections) {
    QVariantList rows;
    for (const Row& row : section.rows) {
      if (row.texts->isEmpty()) continue;
      rows.append(
          QVariantMap{{QStringLiteral("icon"), row.icon}, {QStringLiteral("texts"), *row.texts}});
    }
    if (rows.isEmpty()) continue;
    out.append(QVariantMap{{QStringLiteral("titleKey"), QString::fromLatin1(section.title)},
                           {QStringLiteral("rows"), rows}});
  }
  return out;
}

// ---- Last online ----

QCoro::Task<> UserInfoLogic::checkLatestHideOnlineTime() {
  if (m_uid.isEmpty() || !platform::store::isValidDocumentId(m_uid)) co_return;
  const auto alive = m_alive;
  std::optional<DateTime> latest;
  try {
    auto reading = latestHideOnlineEnd(*m_deps.store, m_uid);
    latest = co_await std::move(reading);
  } catch (const Error& error) {
    recordNonFatalError(QStringLiteral("chechLatestHideOnlineTime: ") + error.message(), {});
    qWarning().noquote() << "chechLatestHideOnlineTime: " << error.what();
  }
  if (!*alive) co_return;
  // Without a result, after a failed read for example, the earlier end time stays and is compared
  // with the present again.
  if (latest) m_hideOnlineUntil = *latest;
  // The end itself counts as visible: hidden until 12:00 means shown from 12:00 on.
  m_lastOnlineVisible =
      m_hideOnlineUntil.microsSinceEpoch() <= DateTime::now(true).microsSinceEpoch();
  emit lastOnlineChanged();
}

QString UserInfoLogic::lastOnlineText() const {
  // Hiding is tested before onlinedAt, so a member who hides the time isn't described as never
  // online either.
  if (!m_lastOnlineVisible || !m_member) return {};
  if (!m_member->onlinedAt) return mrv::tr(QStringLiteral("neverOnline"));
  return relativeTimeText(m_member->onlinedAt->microsSinceEpoch(), clock().nowMicros(),
                          Translator::instance().locale().get().name());
}

}  // namespace mrv
