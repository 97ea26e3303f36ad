#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVector>
#include <map>
#include <memory>

#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/service_registry.h"

class QQmlEngine;
class QJSEngine;

namespace mrv {

class OverlayListModel;

// One button of an alert dialog.
struct AlertAction {
  QString id;    // what the dialog answers when this button is pressed
  QString text;  // already translated
  bool destructive = false;
};

struct AlertRequest {
  QString title;
  QString message;
  QVector<AlertAction> actions;
  // A tap on the scrim (or Escape) closes the dialog without a choice.
  bool dismissible = true;
};

struct SheetRequest {
  // The content: a QML file of the App module, e.g.
  // appModuleUrl("pages/x/ui/YSheet.qml") (app/utils/module_url.h).
  QUrl source;
  // Set on the content when it is created (its controller, texts, ...).
  QVariantMap properties;
  // Content-sized up to this share of the host's height (screens use 0.5, 0.75, 0.8, 1.0, ...).
  double maxHeightRatio = 9.0 / 16.0;
  bool dragHandle = true;
  bool dismissible = true;
};

// A dialog of its own content, centred over a scrim: as wide as the window less 48, within 280
// to 400, and as high as the content up to the window less its margins, scrolling beyond.
struct DialogRequest {
  QUrl source;
  QVariantMap properties;
  // A tap on the scrim (or Escape) closes the dialog without a result.
  bool dismissible = true;
  // The content alone over the scrim, centred at its own implicit size, without the panel: for
  // content that is a card of its own (a QR card, a name card).
  bool bare = false;
  // The screen behind shows blurred with this sigma (none at 0).
  double backdropBlur = 0;
  // The panel is at most this share of the window's height.
  double maxHeightRatio = 1;
};

struct FullScreenRequest {
  QUrl source;
  QVariantMap properties;
};

// The dialog layer (DESIGN §8): controllers call this one service for toasts, the
// loading overlay, alert dialogs, modal bottom sheets and full-screen dialogs, and one QML
// OverlayHost over the root view shows them. Controllers never create QML themselves: they name
// the content, and the host builds it. Dialogs, sheets and full-screen dialogs answer through a
// task that ends when they close.
class OverlayService : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QAbstractItemModel* layers READ layers CONSTANT)
  Q_PROPERTY(QAbstractItemModel* toasts READ toasts CONSTANT)
  Q_PROPERTY(int loadingCount READ loadingCount NOTIFY loadingCountChanged)
  // Open dialogs, sheets and full-screen dialogs (the loading overlay is not one).
  Q_PROPERTY(int dialogCount READ dialogCount NOTIFY dialogCountChanged)

 public:
  // Plain: a passing word. The others are notices with a mark: done, failed, and the alert kind,
  // Warning, for what the member must heed though nothing failed (an account being deleted).
  // (QML reads the values unscoped, so none may share a name with a LayerKind value.)
  enum class ToastKind { Plain, Success, Error, Warning };
  Q_ENUM(ToastKind)
  enum class LayerKind { Loading, Alert, Sheet, FullScreen, Dialog };
  Q_ENUM(LayerKind)

  static constexpr Millis kToastDuration{2000};

  // Not default-constructible, so that QML takes the registered instance from create().
  explicit OverlayService(QObject* parent);
  ~OverlayService() override;

  // The registered service, registering one when none is.
  static OverlayService& instance();
  static OverlayService* create(QQmlEngine* engine, QJSEngine* script);

  QAbstractItemModel* layers() const;
  QAbstractItemModel* toasts() const;
  int loadingCount() const { return m_loadingCount; }
  int dialogCount() const { return static_cast<int>(m_pending.size()); }

  // Toasts and notices: shown for `duration` on the app's clock, then gone. Returns the id.
  Q_INVOKABLE int showToast(const QString& text,
                            mrv::OverlayService::ToastKind kind = ToastKind::Plain);
  int showToast(const QString& text, ToastKind kind, Millis duration);
  void dismissToast(int id);

  // The loading overlay: LoadingClock over a mask that takes every tap; an optional text below.
  Q_INVOKABLE int showLoading(const QString& text = {});
  // Dismisses that loading overlay, or the newest one with no id.
  Q_INVOKABLE void dismissLoading(int id = -1);
  // Force-dismisses every loading overlay.
  Q_INVOKABLE void dismissAllLoading();

  // The id of the pressed action, or an empty text when the dialog was dismissed.
  QCoro::Task<QString> showAlert(AlertRequest request);
  // `cancel` answers false, `confirm` true; dismissing counts as no.
  QCoro::Task<bool> confirm(QString title, QString message, QString cancelText,
                            QString confirmText);
  // What the content closed the sheet with; an invalid QVariant when it was dismissed.
  QCoro::Task<QVariant> showSheet(SheetRequest request);
  QCoro::Task<QVariant> showFullScreen(FullScreenRequest request);
  // What the content closed the dialog with; an invalid QVariant when it was dismissed.
  QCoro::Task<QVariant> showDialog(DialogRequest request);

  // Closes a layer with a result (content calls OverlayEntry.close(result)).
  Q_INVOKABLE void close(int id, const QVariant& result = QVariant());
  // The newest dialog, sheet or full-screen dialog, closed with no result (back, Escape), unless
  // it is not dismissible. The loading overlay is not touched. Returns whether one closed.
  Q_INVOKABLE bool dismissTop();
  // Everything closes: the loading overlays, every dialog and sheet (with no result), the toasts.
  void clear();

  // The id of the newest layer of a kind, or -1; for tests and for "close the open sheet".
  int topLayer(LayerKind kind) const;

 signals:
  void loadingCountChanged();
  void dialogCountChanged();

 private:
  struct Layer;
  int addLayer(LayerKind kind, QVariantMap roles, Completer<QVariant> done);
  void removeLayer(int id, const QVariant& result);
  void updateLoadingCount();

  std::unique_ptr<OverlayListModel> m_layers;
  std::unique_ptr<OverlayListModel> m_toasts;
  std::map<int, Completer<QVariant>> m_pending;
  std::map<int, Timer> m_toastTimers;
  int m_nextId = 1;
  int m_loadingCount = 0;
};

// Dismisses its loading overlay when it goes out of scope, so a failure cannot leave it up.
class LoadingScope {
 public:
  explicit LoadingScope(const QString& text = {});
  ~LoadingScope();
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;
  void dismiss();

 private:
  int m_id;
};

class OverlayEntryAttached;

// Lets content shown by the overlay host close its own layer: `OverlayEntry.close(result)`.
class OverlayEntry : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("OverlayEntry is only an attached type")
  QML_ATTACHED(mrv::OverlayEntryAttached)

 public:
  static OverlayEntryAttached* qmlAttachedProperties(QObject* object);
};

class OverlayEntryAttached : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  Q_PROPERTY(int entryId READ entryId)

 public:
  explicit OverlayEntryAttached(QObject* attachee);
  // The layer that holds the attachee, or -1.
  int entryId() const;
  Q_INVOKABLE void close(const QVariant& result = QVariant());
};

}  // namespace mrv
