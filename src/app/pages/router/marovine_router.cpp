/*
 * Keeps the stack of open pages and decides whether a requested route may join it. A request goes
 * through navigate(), which finds the route's configuration and runs its guards, then open(),
 * which builds the page and inserts the row. Pages leave through closeRows(), which updates the
 * model first and completes each page's waiter afterwards. The stack, the rows seen by views and
 * the completers therefore change in a fixed order that callers can rely on.
 */
#include "app/pages/router/marovine_router.h"

#include <QDebug>

#include "app/navigation/routes.h"
#include "app/pages/guards/guest_guard.h"
#include "app/pages/guards/logged_in_guard.h"
#include "app/pages/guards/profile_filled_guard.h"
#include "app/pages/guards/staff_guard.h"
#include "app/pages/router/tabs_router.h"

namespace mrv {

// One open page. The key comes from a counter that is not reused, so it still identifies the page
// when its row number shifts. `closed` is completed when the page leaves the stack, and `tabs`
// stays null unless the route has children.
struct MarovineRouter::Entry {
  int key;
  PageRoute route;
  RoutePage page;
  Completer<QVariant> closed;
  QPointer<TabsRouter> tabs;
};

const QStringList MarovineRouter::kRootTabs = {
    QString::fromLatin1(ExploreRoute::kName), QString::fromLatin1(InvitationsRoute::kName),
    QString::fromLatin1(ChatRoute::kName),    QString::fromLatin1(ProfileRoute::kName),
    QString::fromLatin1(StaysRoute::kName),   QString::fromLatin1(FleaMarketRoute::kName),
};

namespace {

// Guards run in the order listed, and the first that does not let the route through ends the
// check. The root route therefore tests the login before the filled profile. Each guard object is
// shared by the routes that name it and reads the one session passed in.
std::vector<RouteConfig> buildRoutes(const std::shared_ptr<GuardSession>& session) {
  const std::shared_ptr<const RouteGuard> loggedIn = std::make_shared<LoggedInGuard>(session);
  const std::shared_ptr<const RouteGuard> guest = std::make_shared<GuestGuard>(session);
  const std::shared_ptr<const RouteGuard> profileFilled =
      std::make_shared<ProfileFilledGuard>(session);
  const std::shared_ptr<const RouteGuard> staff = std::make_shared<StaffGuard>(session);
  const auto route = [](const char* name,
                        std::vector<std::shared_ptr<const RouteGuard>> guards = {}) {
    return RouteConfig{.name = QString::fromLatin1(name), .guards = std::move(guards)};
  };

  RouteConfig splash = route(VideoSplashRoute::kName);
  splash.initial = true;
  RouteConfig root = route(RootRoute::kName, {loggedIn, profileFilled});
  root.children = {route(ProfileRoute::kName), route(ChatRoute::kName),
                   route(ExploreRoute::kName), route(InvitationsRoute::kName),
                   route(StaysRoute::kName),   route(FleaMarketRoute::kName)};
  // Index 1 is the chat route in the list just above, so reordering the children changes which tab
  // starts open.
  root.children[1].initial = true;

  return {
      splash,
      root,
      route(LandingRoute::kName, {guest}),
      route(PhoneAuthRoute::kName, {guest}),
      route(VerificationCodeRoute::kName, {guest}),
      route(EmailAuthRoute::kName, {guest}),
      route(RegisterRoute::kName, {loggedIn}),
      route(EmailVerificationRoute::kName, {loggedIn}),
      route(BasicInformationRoute::kName, {loggedIn}),
      route(UploadPhotoRoute::kName, {loggedIn}),
      route(EditProfileRoute::kName, {loggedIn, profileFilled}),
      route(NotificationChatSettingsRoute::kName, {loggedIn}),
      // The member's own notification diagnostics, under the settings above.
      route(DebugNotificationRoute::kName, {loggedIn}),
      route(SystemLanguageRoute::kName, {loggedIn}),
      route(AccountSecurityRoute::kName, {loggedIn}),
      route(ThemeModeRoute::kName, {loggedIn}),
      // The reward-points exchange, opened from the points in the drawer.
      route(StoreRoute::kName, {loggedIn}),
      route(UserInfoRoute::kName, {loggedIn}),
      route(ProfileConnectionsRoute::kName, {loggedIn}),
      route(CommercialPresenceProfileRoute::kName, {loggedIn}),
      route(PresenceFollowersRoute::kName, {loggedIn}),
      // Listed twice; lookups take the first, which carries the same guard.
      route(ProfileConnectionsRoute::kName, {loggedIn}),
      route(StoreGroupInfoRoute::kName, {loggedIn}),
      route(AddFriendRoute::kName, {loggedIn}),
      // The venue search of the chat tab's action menu.
      route(SearchStoreRoute::kName, {loggedIn}),
      route(SearchFriendRoute::kName, {loggedIn}),
      route(InboxRoute::kName, {loggedIn}),
      route(ChatRoomRoute::kName, {loggedIn}),
      // The report page, which another member's profile opens as a plain page.
      route(FlagRoute::kName, {loggedIn}),
      route(InvitationInfoRoute::kName),
      route(ExpertRoute::kName, {loggedIn, staff}),
      route(MarovineAIChatRoute::kName, {loggedIn}),
      route(UserSupportRoute::kName, {loggedIn}),
      route(ButlerServiceRoute::kName, {loggedIn}),
      // The investor page, which the drawer opens as a plain page; the stack holds named routes.
      route(InvestorPortalRoute::kName, {loggedIn}),
      // The face-verification page: the drawer's verification chip and the card's "go to verify".
      route(FaceVerificationRoute::kName, {loggedIn}),
      // The profile editor's preview, which it opens as a plain page with the member's record.
      route(ActivityPreviewRoute::kName),
  };
}

}  // namespace

// The page map and the route list are members built before this body runs, which open() needs. The
// initial route goes straight to open() rather than navigate(), so its guards would not be
// consulted here.
MarovineRouter::MarovineRouter(std::shared_ptr<GuardSession> session, QObject* parent)
    : QAbstractListModel(parent), m_session(std::move(session)), m_routes(buildRoutes(m_session)) {
  for (const RouteConfig& config : m_routes) {
    if (config.initial) {
      open(PageRoute(config.name), config, Operation::Push);
      break;
    }
  }
}

MarovineRouter::~MarovineRouter() {
  // Pages still open are never closed with a result; their waiters hear "no result".
  auto stack = std::move(m_stack);
  for (auto& entry : stack) entry->closed.complete(QVariant());
}

std::vector<RouteConfig> MarovineRouter::routes() const {
  return buildRoutes(m_session);
}

int MarovineRouter::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : depth();
}

QVariant MarovineRouter::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= depth()) return {};
  const Entry& entry = *m_stack[index.row()];
  switch (role) {
    case RouteNameRole:
      return entry.route.name();
    case PageSourceRole:
      return entry.page.source;
    case PagePropertiesRole:
      return entry.page.properties;
    case TabsRole:
      return QVariant::fromValue<QObject*>(entry.tabs.data());
    case EntryKeyRole:
      return entry.key;
    default:
      return {};
  }
}

QHash<int, QByteArray> MarovineRouter::roleNames() const {
  return {{RouteNameRole, "routeName"},
          {PageSourceRole, "pageSource"},
          {PagePropertiesRole, "pageProperties"},
          {TabsRole, "tabs"},
          {EntryKeyRole, "entryKey"}};
}

bool MarovineRouter::push(const PageRoute& route) {
  return navigate(route, Operation::Push).has_value();
}

bool MarovineRouter::replace(const PageRoute& route) {
  return navigate(route, Operation::Replace).has_value();
}

// The route is taken by value so that the coroutine owns its copy while suspended. The completer
// held here is a copy of the entry's, and closeRows() completes it with the pop result or an empty
// one.
QCoro::Task<QVariant> MarovineRouter::pushAndAwaitClose(PageRoute route) {
  std::optional<Completer<QVariant>> closed = navigate(route, Operation::Push);
  if (!closed) co_return QVariant();
  co_return co_await *closed;
}

// Old pages are closed with an empty result before the first new route is tried, so the new guards
// run against an emptied stack. If the second of three routes is refused, the third is not tried;
// a redirect by its guard can still have put another page on top of the first.
void MarovineRouter::replaceAll(const QList<PageRoute>& routes) {
  closeRows(0, depth());
  for (const PageRoute& route : routes) {
    if (!navigate(route, Operation::Push)) break;
  }
}

bool MarovineRouter::pop(const QVariant& result) {
  if (!canPop()) return false;
  closeRows(depth() - 1, depth(), result);
  return true;
}

bool MarovineRouter::canPop() const {
  return depth() > 1;
}

QString MarovineRouter::topRouteName() const {
  return m_stack.empty() ? QString() : m_stack.back()->route.name();
}

QStringList MarovineRouter::stackNames() const {
  QStringList names;
  for (const auto& entry : m_stack) names << entry->route.name();
  return names;
}

// at() throws std::out_of_range for a row outside the stack, negative rows included, unlike
// data(), which returns an empty value for rows past the end.
const PageRoute& MarovineRouter::routeAt(int row) const {
  return m_stack.at(row)->route;
}

TabsRouter* MarovineRouter::tabsAt(int row) const {
  return m_stack.at(row)->tabs.data();
}

// Returns the new page's completer, or nothing when the asked route did not open. A redirect also
// returns nothing, even if its target opened, so push() reports false and pushAndAwaitClose() does
// not wait for the target.
std::optional<Completer<QVariant>> MarovineRouter::navigate(const PageRoute& route,
                                                            Operation operation) {
  const RouteConfig* config = configOf(route.name());
  if (!config) {
    qWarning().noquote() << "MarovineRouter: no route named" << route.name();
    return std::nullopt;
  }
  for (const auto& guard : config->guards) {
    NavigationResolver resolver(route);
    guard->onNavigation(resolver);
    if (resolver.outcome() == NavigationResolver::Outcome::Next) continue;
    if (const auto& redirection = resolver.redirection()) {
      // The target goes through navigate() again, so its own guards apply and may redirect
      // further. The guard's mode decides between push and replace, whatever operation the caller
      // asked for.
      navigate(redirection->target,
               redirection->mode == RedirectMode::Push ? Operation::Push : Operation::Replace);
    }
    return std::nullopt;
  }
  open(route, *config, operation);
  return m_stack.back()->closed;
}

void MarovineRouter::open(const PageRoute& route, const RouteConfig& config, Operation operation) {
  // The page is built before any row is inserted, so an Error thrown by the page map for an
  // unknown route or wrong arguments leaves the stack as it was.
  auto entry = std::make_unique<Entry>(Entry{m_nextKey++, route, m_pageMap.build(route), {}, {}});
  if (!config.children.empty()) {
    QString initialChild;
    for (const RouteConfig& child : config.children) {
      if (child.initial) initialChild = child.name;
    }
    // The start index is looked up in kRootTabs, whose order differs from the children's: the chat
    // route is child 1 but tab 2. A child missing from kRootTabs gives −1, which is raised to 0.
    entry->tabs = new TabsRouter(kRootTabs, std::max<int>(0, kRootTabs.indexOf(initialChild)),
                                 m_pageMap, this);
    entry->page.properties.insert(QStringLiteral("tabs"),
                                  QVariant::fromValue<QObject*>(entry->tabs.data()));
  }
  if (operation == Operation::Replace && !m_stack.empty()) {
    // The new page goes in before the old one leaves, so the stack is never empty in between.
    const int top = depth() - 1;
    // With three pages open, top is 2: the new page enters at row 3, then closeRows(2, 3) removes
    // the old one and the new page moves down to row 2. closeRows() emits depthChanged, which
    // topRouteName also depends on, and routePushed is not sent.
    beginInsertRows(QModelIndex(), depth(), depth());
    m_stack.push_back(std::move(entry));
    endInsertRows();
    closeRows(top, top + 1);
    return;
  }
  beginInsertRows(QModelIndex(), depth(), depth());
  m_stack.push_back(std::move(entry));
  endInsertRows();
  emit depthChanged();
  emit routePushed(route.name());
}

void MarovineRouter::closeRows(int first, int end, const QVariant& result) {
  if (first >= end) return;
  beginRemoveRows(QModelIndex(), first, end - 1);
  // The entries are moved out so that their completers survive the erase and can be completed once
  // the model is consistent again. The model call takes an inclusive last row, hence end - 1
  // above.
  std::vector<std::unique_ptr<Entry>> removed;
  for (int row = first; row < end; ++row) removed.push_back(std::move(m_stack[row]));
  m_stack.erase(m_stack.begin() + first, m_stack.begin() + end);
  endRemoveRows();
  emit depthChanged();
  for (auto& entry : removed) {
    if (entry->tabs) entry->tabs->deleteLater();
    entry->closed.complete(result);
  }
}

// Only the top-level list is searched, so asking to push a tab such as the chat route fails with a
// warning. The pointer stays valid because m_routes is not changed after construction.
const RouteConfig* MarovineRouter::configOf(const QString& name) const {
  for (const RouteConfig& config : m_routes) {
    if (config.name == name) return &config;
  }
  return nullptr;
}

Navigator* registeredNavigator() {
  return ServiceRegistry::instance().tryFind<MarovineRouter>();
}

}  // namespace mrv
