// The root controller: the dock's widgets (which are installed, where the choice is kept, the
// widget catalogue) and the tab that falls back when its widget goes.
#include "app/pages/root/root_logic.h"

#include <QPointer>
#include <array>

#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/pages/root/root_logic_support.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/session_restore_service.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using platform::store::MapValue;
using platform::store::SetOptions;
using root_detail::describeCurrent;
using root_detail::log;

QString navPrefKey(const QString& kind, const QString& uid) {
  return QStringLiteral("nav_") + kind + QStringLiteral("_installed_") + uid;
}

QString navField(const QString& kind) {
  return QStringLiteral("nav_") + kind + QStringLiteral("_installed");
}

MapValue navFieldData(const QString& kind, bool installed) {
  return MapValue{{navField(kind), installed}};
}

}  // namespace

// The member service publishes the member's Explore choice at every sign-in; one published before
// this controller started counts as well.
void RootLogic::applyExploreNavSeed(bool installed) {
  m_exploreNavInstalled = installed;
  if (!installed) m_dockEditMode = false;
  dockChangedFallingBack();
}

void RootLogic::setDockEditMode(bool on) {
  if (std::exchange(m_dockEditMode, on) != on) emit dockChanged();
}

void RootLogic::setSelectedCatalogueCard(int card) {
  if (card < NoCard || card > FleaCard) card = NoCard;
  if (std::exchange(m_selectedCard, card) != card) emit dockChanged();
}

bool RootLogic::isTabShowable(int tab) const {
  switch (tab) {
    case Explore:
      return m_exploreNavInstalled;
    case Stays:
      return m_staysNavInstalled;
    case FleaMarket:
      return m_fleaNavInstalled;
    case Chat:
    case Profile:
      return true;
    default:
      return false;  // the invitations tab is never restored
  }
}

void RootLogic::dockChangedFallingBack() {
  // A widget's tab cannot stay shown without its widget.
  if ((m_tabIndex == Explore || m_tabIndex == Stays || m_tabIndex == FleaMarket) &&
      !isTabShowable(m_tabIndex)) {
    setTabIndex(m_lastFixedTab);
  }
  emit dockChanged();
}

void RootLogic::setWidgetFlag(bool& flag, bool installed) {
  flag = installed;
  dockChangedFallingBack();
}

void RootLogic::setExploreNavInstalled(bool installed) {
  if (!installed) m_dockEditMode = false;
  setWidgetFlag(m_exploreNavInstalled, installed);
  spawn(storeNavInstalled(QStringLiteral("explore"), installed),
        QStringLiteral("setExploreNavInstalled"));
}

void RootLogic::setStaysNavInstalled(bool installed) {
  setWidgetFlag(m_staysNavInstalled, installed);
  spawn(storeNavInstalled(QStringLiteral("stays"), installed),
        QStringLiteral("setWidgetNavInstalled(stays)"));
}

void RootLogic::setFleaNavInstalled(bool installed) {
  setWidgetFlag(m_fleaNavInstalled, installed);
  spawn(storeNavInstalled(QStringLiteral("flea"), installed),
        QStringLiteral("setWidgetNavInstalled(flea)"));
}

// The flag has already changed, so the dock reacted at once; signed out, only the flag changes.
QCoro::Task<> RootLogic::storeNavInstalled(QString kind, bool installed) {
  const std::optional<QString> uid = m_deps.authUid();
  if (!uid || !m_deps.preferences || !m_deps.opening.store) co_return;
  m_deps.preferences->setBool(navPrefKey(kind, *uid), installed);
  try {
    if (kind == QLatin1String("explore")) {
      auto write = writeExploreNavToAccount(*uid, installed);
      co_await std::move(write);
      co_return;
    }
    auto write = m_deps.opening.store->collection(QStringLiteral("users"))
                     .doc(*uid)
                     .set(navFieldData(kind, installed), SetOptions{.merge = true});
    co_await std::move(write);
  } catch (...) {
    log((kind == QLatin1String("explore")
             ? QStringLiteral("setExploreNavInstalled: ")
             : QStringLiteral("setWidgetNavInstalled(%1): ").arg(kind)) +
        describeCurrent());
  }
}

QCoro::Task<> RootLogic::writeExploreNavToAccount(QString uid, bool installed) {
  rememberExploreNavOnCurrent(installed);
  auto write =
      m_deps.opening.store->collection(QStringLiteral("users"))
          .doc(uid)
          .set(navFieldData(QStringLiteral("explore"), installed), SetOptions{.merge = true});
  co_await std::move(write);
}

// Only the record in memory: the document is written by whoever asked, or already holds it.
void RootLogic::rememberExploreNavOnCurrent(bool installed) {
  if (!m_deps.currentMember || !m_deps.replaceCurrentMember) return;
  std::optional<models::Person> member = m_deps.currentMember();
  if (!member || member->navExploreInstalled == installed) return;
  member->navExploreInstalled = installed;
  m_deps.replaceCurrentMember(std::move(*member));
}

// The preferences give the flags at once; the member document then wins over them and is copied
// into them (a Search preference alone is copied to the account). A document that cannot be read
// (offline) leaves the preferences' values, and the tab of the last run is restored all the same.
QCoro::Task<> RootLogic::loadExploreNavSlot() {
  const std::optional<QString> uid = m_deps.authUid();
  if (!uid || !m_deps.preferences || !m_deps.opening.store) co_return;
  auto& prefs = *m_deps.preferences;
  QPointer<RootLogic> alive(this);
  const std::array<std::pair<QString, bool*>, 2> widgets{
      std::pair{QStringLiteral("stays"), &m_staysNavInstalled},
      std::pair{QStringLiteral("flea"), &m_fleaNavInstalled}};
  for (const auto& [kind, flag] : widgets)
    *flag = prefs.getBool(navPrefKey(kind, *uid)).value_or(false);
  const QString exploreKey = navPrefKey(QStringLiteral("explore"), *uid);
  const bool hadPreference = prefs.containsKey(exploreKey);
  if (hadPreference) m_exploreNavInstalled = prefs.getBool(exploreKey).value_or(true);
  try {
    MapValue member;
    try {
      auto read = m_deps.opening.store->collection(QStringLiteral("users")).doc(*uid).get();
      member = (co_await std::move(read)).data();
    } catch (...) {
      for (const auto& [kind, flag] : widgets)
        log(QStringLiteral("loadWidgetNavSlot(%1): ").arg(kind) + describeCurrent());
      throw;
    }
    if (!alive) co_return;
    for (const auto& [kind, flag] : widgets) {
      if (const auto* stored = member.find(navField(kind))) {
        *flag = stored->isBool() && stored->toBool();
        prefs.setBool(navPrefKey(kind, *uid), *flag);
      }
    }
    if (const auto* stored = member.find(navField(QStringLiteral("explore")))) {
      m_exploreNavInstalled = stored->isBool() && stored->toBool();
      prefs.setBool(exploreKey, m_exploreNavInstalled);
      rememberExploreNavOnCurrent(m_exploreNavInstalled);
    } else if (hadPreference) {
      auto write = writeExploreNavToAccount(*uid, m_exploreNavInstalled);
      co_await std::move(write);
    } else {
      m_exploreNavInstalled = true;
      prefs.setBool(exploreKey, true);
    }
  } catch (...) {
    log(QStringLiteral("loadExploreNavSlot: ") + describeCurrent());
  }
  if (!alive) co_return;
  dockChangedFallingBack();
  // The tab of the last run, once, when its widget is there.
  if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>()) {
    if (const std::optional<int> tab = restore->takePendingRestoreTab(); tab && isTabShowable(*tab))
      setTabIndex(*tab);
  }
}

bool RootLogic::isInstalled(int card) const {
  switch (card) {
    case SearchCard:
      return m_exploreNavInstalled;
    case StaysCard:
      return m_staysNavInstalled;
    case FleaCard:
      return m_fleaNavInstalled;
    default:
      return false;
  }
}

void RootLogic::setInstalled(int card, bool installed) {
  switch (card) {
    case SearchCard:
      setExploreNavInstalled(installed);
      break;
    case StaysCard:
      setStaysNavInstalled(installed);
      break;
    case FleaCard:
      setFleaNavInstalled(installed);
      break;
    default:
      break;
  }
}

void RootLogic::openWidgetCatalogue() {
  // A new visit never shows a card chosen on an earlier one.
  setSelectedCatalogueCard(NoCard);
  spawn(
      [](QPointer<RootLogic> self) -> QCoro::Task<> {
        auto sheet = OverlayService::instance().showSheet(
            {.source = appModuleUrl(QStringLiteral("pages/root/ui/WidgetCatalogueSheet.qml")),
             .properties = {},
             .maxHeightRatio = 0.8});
        co_await std::move(sheet);
        if (self) self->setSelectedCatalogueCard(NoCard);
      }(this),
      QStringLiteral("RootLogic.openWidgetCatalogue"));
}

void RootLogic::toggleCatalogueCard(int card) {
  if (card < SearchCard || card > FleaCard || isInstalled(card)) return;
  setSelectedCatalogueCard(m_selectedCard == card ? NoCard : card);
}

void RootLogic::installSelectedWidget() {
  const int card = m_selectedCard;
  if (card == NoCard || isInstalled(card)) return;
  setSelectedCatalogueCard(NoCard);
  spawn(installWidget(card), QStringLiteral("RootLogic.installSelectedWidget"));
}

// The slot shows at once; its tab follows once the slot has grown into the dock.
QCoro::Task<> RootLogic::installWidget(int card) {
  QPointer<RootLogic> alive(this);
  setInstalled(card, true);
  auto pause = clock().sleep(kAfterInstallPause);
  co_await std::move(pause);
  if (!alive) co_return;
  const int tabs[] = {Explore, Stays, FleaMarket};
  setTabIndex(tabs[card]);
}

void RootLogic::confirmRemoveWidget(int card) {
  if (card < SearchCard || card > FleaCard) return;
  spawn(removeWidgetAfterConfirming(card), QStringLiteral("RootLogic.confirmRemoveWidget"));
}

QCoro::Task<> RootLogic::removeWidgetAfterConfirming(int card) {
  QPointer<RootLogic> alive(this);
  static const char* const titles[] = {"removeExploreDialogTitle", "removeStaysDialogTitle",
                                       "removeFleaDialogTitle"};
  static const char* const bodies[] = {"removeExploreDialogBody", "removeStaysDialogBody",
                                       "removeFleaDialogBody"};
  auto answer = OverlayService::instance().confirm(
      mrv::tr(QString::fromLatin1(titles[card])), mrv::tr(QString::fromLatin1(bodies[card])),
      mrv::tr(QStringLiteral("cancel")), mrv::tr(QStringLiteral("confirm")));
  const bool confirmed = co_await std::move(answer);
  if (!alive) co_return;
  setDockEditMode(false);
  if (confirmed) setInstalled(card, false);
}

}  // namespace mrv
