/*
 * Feeds two list models that QML draws, one of layers and one of toasts, and ties every layer
 * except a loading overlay to a completer kept under the layer's id. An asynchronous show call
 * builds a map of role values, hands it to addLayer with a completer and suspends on that
 * completer. Closing, by content, by back or by clear, goes through removeLayer, which takes the
 * row away, updates the counts and only then completes the waiter. Toasts and layers draw their
 * ids from one counter, so an id names one entry across both models.
 */
#include "app/services/overlay/overlay_service.h"

#include <QDebug>
#include <QJSEngine>
#include <QQuickItem>

#include "app/services/overlay/overlay_list_model.h"

namespace mrv {
namespace {

const QString kEntryId = QStringLiteral("entryId");
const QString kKind = QStringLiteral("kind");

QVariantList actionsToVariant(const QVector<AlertAction>& actions) {
  QVariantList list;
  for (const AlertAction& action : actions) {
    list.append(QVariantMap{{QStringLiteral("id"), action.id},
                            {QStringLiteral("text"), action.text},
                            {QStringLiteral("destructive"), action.destructive}});
  }
  return list;
}

}  // namespace

// A row may fill only some of these roles: a loading overlay sets entryId, kind, text and
// dismissible and leaves the rest out.
OverlayService::OverlayService(QObject* parent)
    : QObject(parent),
      m_layers(std::make_unique<OverlayListModel>(QList<QByteArray>{
          "entryId", "kind", "title", "text", "actions", "source", "contentProperties",
          "maxHeightRatio", "dragHandle", "dismissible", "bare", "backdropBlur"})),
      m_toasts(
          std::make_unique<OverlayListModel>(QList<QByteArray>{"entryId", "text", "toastKind"})) {}

OverlayService::~OverlayService() {
  // Whoever still waits on a dialog gets "dismissed" rather than waiting forever.
  for (auto& [id, done] : m_pending) done.complete(QVariant());
}

OverlayService& OverlayService::instance() {
  ServiceRegistry& registry = ServiceRegistry::instance();
  if (auto* service = registry.tryFind<OverlayService>()) return *service;
  // No QObject parent is given, because the shared pointer in the registry owns the service and a
  // parent would delete it a second time.
  return registry.put(std::make_shared<OverlayService>(nullptr));
}

OverlayService* OverlayService::create(QQmlEngine*, QJSEngine*) {
  OverlayService* service = &instance();
  // The registry owns this object. Without the explicit ownership the QML engine would treat the
  // singleton as its own and delete it with the engine.
  QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
  return service;
}

QAbstractItemModel* OverlayService::layers() const {
  return m_layers.get();
}
QAbstractItemModel* OverlayService::toasts() const {
  return m_toasts.get();
}

int OverlayService::showToast(const QString& text, ToastKind kind) {
  return showToast(text, kind, kToastDuration);
}

int OverlayService::showToast(const QString& text, ToastKind kind, Millis duration) {
  const int id = m_nextId++;
  m_toasts->append({{kEntryId, id},
                    {QStringLiteral("text"), text},
                    {QStringLiteral("toastKind"), static_cast<int>(kind)}});
  // The callback carries the id, not a row number, since rows shift when an older toast goes
  // first.
  m_toastTimers[id] = clock().singleShot(duration, [this, id] { dismissToast(id); });
  return id;
}

void OverlayService::dismissToast(int id) {
  m_toasts->removeById(id);
  m_toastTimers.erase(id);  // may be the running timer's own callback: the handle only cancels
}

int OverlayService::showLoading(const QString& text) {
  // The empty completer is a placeholder: addLayer does not store one for a loading overlay, so
  // nobody waits on it.
  const int id =
      addLayer(LayerKind::Loading,
               {{QStringLiteral("text"), text}, {QStringLiteral("dismissible"), false}}, {});
  updateLoadingCount();
  return id;
}

void OverlayService::dismissLoading(int id) {
  // A negative id stands for the newest loading overlay; if topLayer answers -1 as well, none is
  // open.
  if (id < 0) id = topLayer(LayerKind::Loading);
  if (id < 0) return;
  const int row = m_layers->rowOf(id);
  // Layers of all kinds share the id sequence, so the kind is checked: the id of an open alert
  // passed here must not dismiss that alert.
  if (row < 0 || m_layers->row(row).value(kKind).toInt() != static_cast<int>(LayerKind::Loading))
    return;
  removeLayer(id, QVariant());
}

void OverlayService::dismissAllLoading() {
  // The top layer is looked up afresh on every pass, because each removal shifts the rows and
  // emits signals.
  for (int id = topLayer(LayerKind::Loading); id >= 0; id = topLayer(LayerKind::Loading))
    removeLayer(id, QVariant());
}

QCoro::Task<QString> OverlayService::showAlert(AlertRequest request) {
  // The completer is copied into addLayer while this coroutine awaits its own copy, so both must
  // refer to the same state for removeLayer to wake it.
  Completer<QVariant> done;
  addLayer(LayerKind::Alert,
           {{QStringLiteral("title"), request.title},
            {QStringLiteral("text"), request.message},
            {QStringLiteral("actions"), actionsToVariant(request.actions)},
            {QStringLiteral("dismissible"), request.dismissible}},
           done);
  const QVariant answer = co_await done;
  // A dismissal completes with an invalid QVariant, which toString turns into an empty text;
  // confirm compares that with "confirm" and so answers false.
  co_return answer.toString();
}

QCoro::Task<bool> OverlayService::confirm(QString title, QString message, QString cancelText,
                                          QString confirmText) {
  AlertRequest request;
  request.title = std::move(title);
  request.message = std::move(message);
  request.actions.append(AlertAction{QStringLiteral("cancel"), std::move(cancelText)});
  request.actions.append(AlertAction{QStringLiteral("confirm"), std::move(confirmText)});
  const QString answer = co_await showAlert(std::move(request));
  co_return answer == QLatin1String("confirm");
}

// The result passes through unchanged, so content that closes itself without an argument looks the
// same to the caller as a dismissal.
QCoro::Task<QVariant> OverlayService::showSheet(SheetRequest request) {
  Completer<QVariant> done;
  addLayer(LayerKind::Sheet,
           {{QStringLiteral("source"), request.source},
            {QStringLiteral("contentProperties"), request.properties},
            {QStringLiteral("maxHeightRatio"), request.maxHeightRatio},
            {QStringLiteral("dragHandle"), request.dragHandle},
            {QStringLiteral("dismissible"), request.dismissible}},
           done);
  co_return co_await done;
}

// The request has no dismissible field: the role is fixed to true, so dismissTop can close a
// full-screen dialog.
QCoro::Task<QVariant> OverlayService::showFullScreen(FullScreenRequest request) {
  Completer<QVariant> done;
  addLayer(LayerKind::FullScreen,
           {{QStringLiteral("source"), request.source},
            {QStringLiteral("contentProperties"), request.properties},
            {QStringLiteral("dismissible"), true}},
           done);
  co_return co_await done;
}

QCoro::Task<QVariant> OverlayService::showDialog(DialogRequest request) {
  Completer<QVariant> done;
  addLayer(LayerKind::Dialog,
           {{QStringLiteral("source"), request.source},
            {QStringLiteral("contentProperties"), request.properties},
            {QStringLiteral("dismissible"), request.dismissible},
            {QStringLiteral("bare"), request.bare},
            {QStringLiteral("backdropBlur"), request.backdropBlur},
            {QStringLiteral("maxHeightRatio"), request.maxHeightRatio}},
           done);
  co_return co_await done;
}

void OverlayService::close(int id, const QVariant& result) {
  removeLayer(id, result);
}

// Walks from the newest row down, skipping loading overlays, and stops at the first other layer.
// With a dismissible sheet, a non-dismissible alert and a loading overlay open in that order, the
// alert answers false and the sheet below stays.
bool OverlayService::dismissTop() {
  for (int row = m_layers->count() - 1; row >= 0; --row) {
    const QVariantMap& layer = m_layers->row(row);
    if (layer.value(kKind).toInt() == static_cast<int>(LayerKind::Loading)) continue;
    if (!layer.value(QStringLiteral("dismissible")).toBool()) return false;
    // The id is read out before the call, since `layer` refers to the very row that removeLayer
    // deletes.
    removeLayer(layer.value(kEntryId).toInt(), QVariant());
    return true;
  }
  return false;
}

// Counts are read again on each pass, so a layer or toast added while others are closing is closed
// too.
void OverlayService::clear() {
  while (m_layers->count() > 0)
    removeLayer(m_layers->row(m_layers->count() - 1).value(kEntryId).toInt(), QVariant());
  while (m_toasts->count() > 0) dismissToast(m_toasts->row(0).value(kEntryId).toInt());
}

int OverlayService::topLayer(LayerKind kind) const {
  for (int row = m_layers->count() - 1; row >= 0; --row) {
    const QVariantMap& layer = m_layers->row(row);
    if (layer.value(kKind).toInt() == static_cast<int>(kind)) return layer.value(kEntryId).toInt();
  }
  return -1;
}

int OverlayService::addLayer(LayerKind kind, QVariantMap roles, Completer<QVariant> done) {
  const int id = m_nextId++;
  roles.insert(kEntryId, id);
  roles.insert(kKind, static_cast<int>(kind));
  m_layers->append(std::move(roles));
  if (kind != LayerKind::Loading) {
    // The completer goes in before the signal, because dialogCount is the size of this map and
    // listeners read it at once.
    m_pending.emplace(id, std::move(done));
    emit dialogCountChanged();
  }
  return id;
}

void OverlayService::removeLayer(int id, const QVariant& result) {
  // An id that is already gone ends here, so closing a layer twice completes its waiter only once.
  if (!m_layers->removeById(id)) return;
  updateLoadingCount();
  const auto it = m_pending.find(id);
  if (it == m_pending.end()) return;
  // Moved out and erased before completing: the resumed code may call back into this service and
  // must find neither the entry nor the old count.
  Completer<QVariant> done = std::move(it->second);
  m_pending.erase(it);
  emit dialogCountChanged();
  done.complete(result);  // resumes the awaiting controller last, with the layer already gone
}

// Counts the rows instead of stepping a counter, so it can run after any removal; closing a sheet
// leaves the count equal and emits nothing.
void OverlayService::updateLoadingCount() {
  int count = 0;
  for (int row = 0; row < m_layers->count(); ++row) {
    if (m_layers->row(row).value(kKind).toInt() == static_cast<int>(LayerKind::Loading)) ++count;
  }
  if (count == m_loadingCount) return;
  m_loadingCount = count;
  emit loadingCountChanged();
}

LoadingScope::LoadingScope(const QString& text)
    : m_id(OverlayService::instance().showLoading(text)) {}

LoadingScope::~LoadingScope() {
  dismiss();
}

// Safe to repeat: the id becomes -1 after the first call. The guard also matters because
// dismissLoading(-1) would take down the newest overlay, perhaps another scope's. tryFind is used
// since instance() would register a new service if none were left.
void LoadingScope::dismiss() {
  if (m_id < 0) return;
  if (auto* service = ServiceRegistry::instance().tryFind<OverlayService>())
    service->dismissLoading(m_id);
  m_id = -1;
}

OverlayEntryAttached* OverlayEntry::qmlAttachedProperties(QObject* object) {
  return new OverlayEntryAttached(object);
}

OverlayEntryAttached::OverlayEntryAttached(QObject* attachee) : QObject(attachee) {}

int OverlayEntryAttached::entryId() const {
  // The host puts the layer's id on the frame that holds the content.
  for (QObject* node = parent(); node;) {
    const QVariant id = node->property("overlayEntryId");
    if (id.isValid()) return id.toInt();
    auto* item = qobject_cast<QQuickItem*>(node);
    // Climbs by visual parent where there is one, as an item's QObject parent can lie outside the
    // frame, and by QObject parent otherwise.
    node = item && item->parentItem() ? static_cast<QObject*>(item->parentItem()) : node->parent();
  }
  return -1;
}

void OverlayEntryAttached::close(const QVariant& result) {
  const int id = entryId();
  if (id < 0) {
    qWarning().noquote() << "⚠️ OverlayEntry.close: the item is not inside an overlay layer";
    return;
  }
  OverlayService::instance().close(id, result);
}

}  // namespace mrv
