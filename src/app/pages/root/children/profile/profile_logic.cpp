/*
 * Turns the signed-in member's record into plain maps and lists for QML and keeps the carousel
 * position and the visibility of the floating buttons. Each change the member service reports runs
 * rebuild(), which empties and refills all three collections and then signals once. Editing is a
 * coroutine that waits for the editor to close, then resets the carousel and shows the buttons,
 * provided the controller still exists.
 */
#include "app/pages/root/children/profile/profile_logic.h"

#include <QPointer>

#include "app/components/profile_share_sheet/profile_share_sheet.h"
#include "app/i18n/member_languages.h"
#include "app/models/person.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/pages/root/root_logic.h"
#include "app/services/user_service.h"
#include "app/utils/frame_callbacks.h"
#include "engine/async.h"

namespace mrv {
namespace {

using models::Person;

// Looked up at each use; null when no member service is registered, which callers check for.
UserService* users() {
  return ServiceRegistry::instance().tryFind<UserService>();
}

// The pointer to member lets one loop in rebuild() read any of the lists; a new row needs only a
// table entry.
struct Row {
  const char* key;
  QStringList Person::*list;
  int icon;
};
struct Section {
  const char* title;
  std::initializer_list<Row> rows;
};

// The about sections in their order, each row with its symbol.
const Section kSections[] = {
    {"aboutMe", {{"tags", &Person::tags, 0xE851}, {"languages", &Person::languages, 0xE8E2}}},
    {"myInformation",
     {{"industry", &Person::industry, 0xE943},
      {"occupation", &Person::occupation, 0xF0E2},
      {"hometown", &Person::hometown, 0xE587}}},
    {"myInterests",
     {{"sports", &Person::sports, 0xE52F},
      {"musics", &Person::musics, 0xF01F},
      {"movies", &Person::movies, 0xE404},
      {"food", &Person::food, 0xF1EA},
      {"books", &Person::books, 0xE666},
      {"traveled", &Person::traveled, 0xE2DB},
      {"hangout", &Person::hangout, 0xF1DB}}},
};

}  // namespace

ProfileLogic::ProfileLogic(QObject* parent) : QObject(parent) {}
ProfileLogic::~ProfileLogic() = default;

void ProfileLogic::onInit() {
  if (UserService* service = users()) {
    m_memberWatch = connect(service, &UserService::currentChanged, this, &ProfileLogic::rebuild);
  }
  if (RootLogic* root = ServiceRegistry::instance().tryFind<RootLogic>()) {
    // root can be captured plainly: it is the sender, so the connection goes when it does.
    m_tabWatch = connect(root, &RootLogic::tabIndexChanged, this, [this, root] {
      if (root->tabIndex() == kTab) onPageEnter();
    });
  }
  // The signal tells only of later changes, so a record already there is read here.
  rebuild();
}

void ProfileLogic::onReady() {
  onPageEnter();
}

void ProfileLogic::onClose() {
  disconnect(m_tabWatch);
  disconnect(m_memberWatch);
}

// Can be true while loaded() is still false: the reference may be known before the record arrives.
bool ProfileLogic::signedIn() const {
  const UserService* service = users();
  return service && service->reference().has_value();
}

// Without a member the collections stay empty, and loaded() turns false.
void ProfileLogic::rebuild() {
  const UserService* service = users();
  const std::optional<Person> person = service ? service->current() : std::nullopt;
  m_member.clear();
  m_photos.clear();
  m_sections.clear();
  if (person) {
    m_photos = person->resolvedProfilePhotoUrls();
    m_member = {
        {QStringLiteral("uid"), person->uid},
        {QStringLiteral("username"), person->username},
        {QStringLiteral("verified"), person->isVerified},
        {QStringLiteral("gender"),
         models::enumDescriptor(person->gender).names().value(static_cast<int>(person->gender))},
        {QStringLiteral("age"), person->age()},
        {QStringLiteral("constellation"), person->constellation()},
        {QStringLiteral("mbti"), person->mbti},
        {QStringLiteral("location"), person->location()}};
    for (const Section& section : kSections) {
      QVariantList rows;
      for (const Row& row : section.rows) {
        const QStringList& stored = (*person).*(row.list);
        // A row with nothing stored is left out: with only hometown filled in, myInformation gets
        // one row.
        if (stored.isEmpty()) continue;
        // Languages alone are converted for display; other lists are shown as stored.
        const QStringList texts =
            row.list == &Person::languages ? memberLanguagesShown(stored) : stored;
        rows.append(QVariantMap{{QStringLiteral("key"), QLatin1String(row.key)},
                                {QStringLiteral("icon"), row.icon},
                                {QStringLiteral("texts"), texts}});
      }
      m_sections.append(QVariantMap{{QStringLiteral("title"), QLatin1String(section.title)},
                                    {QStringLiteral("rows"), rows}});
    }
  }
  emit memberChanged();
  // Photos removed elsewhere leave no dot past the end highlighted.
  if (!m_photos.isEmpty() && m_heroIndex >= m_photos.size()) {
    // With index 4 and three photos left, the carousel returns to 0. The test is repeated because
    // the index or the photos may change before the frame.
    runAtNextFrameStart([self = QPointer<ProfileLogic>(this)] {
      if (self && self->m_heroIndex >= self->m_photos.size()) self->setHeroIndex(0);
    });
  }
}

void ProfileLogic::setHeroIndex(int index) {
  if (std::exchange(m_heroIndex, index) != index) emit heroIndexChanged();
}

void ProfileLogic::setActionsVisible(bool visible) {
  if (std::exchange(m_actionsVisible, visible) != visible) emit actionsVisibleChanged();
}

void ProfileLogic::onPageEnter() {
  setActionsVisible(true);
}

// Signals even when the index was already 0, and the growing count makes such a reset noticeable.
void ProfileLogic::resetHeroCarouselAfterEdit() {
  m_heroIndex = 0;
  ++m_heroResetCount;
  emit heroIndexChanged();
}

// A delta of zero leaves the buttons as they are.
void ProfileLogic::onProfileScroll(qreal delta) {
  if (delta < 0) setActionsVisible(false);
  if (delta > 0) setActionsVisible(true);
}

void ProfileLogic::openEditor() {
  spawn(editProfile(), QStringLiteral("ProfileLogic.openEditor"));
}

QCoro::Task<> ProfileLogic::editProfile() {
  Navigator* navigator = registeredNavigator();
  if (!navigator) co_return;
  const QPointer<ProfileLogic> self(this);
  auto editing = navigator->pushAndAwaitClose(EditProfileRoute());
  co_await std::move(editing);
  if (!self) co_return;
  resetHeroCarouselAfterEdit();
  onPageEnter();
  // The reset runs at once and again at the next frame, so one edit raises the count by two.
  runAtNextFrameStart([self] {
    if (self) self->resetHeroCarouselAfterEdit();
  });
}

void ProfileLogic::openDrawer() {
  if (RootLogic* root = ServiceRegistry::instance().tryFind<RootLogic>()) root->openDrawer();
}

// Does nothing until the member's record is there, as the sheet is built from it.
void ProfileLogic::share() {
  const UserService* service = users();
  if (!service || !service->current()) return;
  spawn(ProfileShareSheet::openForPerson(*service->current(), this),
        QStringLiteral("ProfileLogic.share"));
}

}  // namespace mrv
