/*
 * Turns two desktop settings into booleans with change signals. DBusSettingsPortal fetches raw
 * values over the session bus and passes on its change signal; PortalAppearance subscribes first,
 * then reads both keys, and sends either kind of value through take(), which unwraps and compares
 * it. The setters store before they emit, so a receiver may call the getter from its slot. From Qt
 * 6.5, StyleHintsAppearance takes dark from Qt and only reduced motion from an inner
 * PortalAppearance. Until a value arrives, a PortalAppearance reports false for both.
 */
#include "app/theme/system_appearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDebug>
#include <QGuiApplication>
#include <QStyleHints>

namespace mrv {
namespace {

constexpr auto kPortalService = "org.freedesktop.portal.Desktop";
constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr auto kAppearanceGroup = "org.freedesktop.appearance";
constexpr auto kColorSchemeKey = "color-scheme";
constexpr auto kReducedMotionKey = "reduced-motion";
constexpr uint kPrefersDark = 1;
constexpr uint kPrefersReducedMotion = 1;

// Peels one variant layer per pass and stops at the first plain value, so a nested 1 and a bare 1
// both come out as 1. The limit of four passes bounds the work on a deeply nested answer; what is
// left then goes back as it is.
QVariant unwrap(QVariant value) {
  // Read answers a variant inside a variant; ReadOne and the change signal answer one level.
  for (int depth = 0; depth < 4; ++depth) {
    if (value.canConvert<QDBusVariant>() &&
        value.metaType() == QMetaType::fromType<QDBusVariant>()) {
      value = value.value<QDBusVariant>().variant();
    } else if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
      const auto argument = value.value<QDBusArgument>();
      // Extracting a QDBusVariant is valid only when the argument stands at a variant; a structure
      // or array stays wrapped and later fails the number conversion.
      if (argument.currentType() != QDBusArgument::VariantType) break;
      QDBusVariant inner;
      argument >> inner;
      value = inner.variant();
    } else {
      break;
    }
  }
  return value;
}

// Keeps "not a number" apart from 0, since toUInt() alone gives 0 for both.
std::optional<uint> portalNumber(const QVariant& value) {
  const QVariant plain = unwrap(value);
  bool ok = false;
  const uint number = plain.toUInt(&ok);
  return ok ? std::optional<uint>(number) : std::nullopt;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
class StyleHintsAppearance : public SystemAppearance {
 public:
  StyleHintsAppearance() : m_portal(createDBusSettingsPortal()) {
    QStyleHints* hints = QGuiApplication::styleHints();
    // Ignores the signal's argument and asks isDark(), so the signal and the getter agree; an
    // unknown scheme counts as light in both.
    connect(hints, &QStyleHints::colorSchemeChanged, this,
            [this](Qt::ColorScheme) { emit darkChanged(isDark()); });
    // Only this signal of the inner portal is relayed; its darkChanged stays unconnected, so Qt
    // remains the one source of dark.
    connect(&m_portal, &SystemAppearance::reducedMotionChanged, this,
            &SystemAppearance::reducedMotionChanged);
  }
  bool isDark() const override {
    return QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark;
  }
  bool reducedMotion() const override { return m_portal.reducedMotion(); }

 private:
  PortalAppearance m_portal;
};
#endif

class DBusSettingsPortal : public SettingsPortal {
  Q_OBJECT

 public:
  DBusSettingsPortal();
  void read(const QString& group, const QString& key,
            std::function<void(std::optional<QVariant>)> done) override;

 private slots:
  // The bus finds this slot by its name and parameter types as text, so renaming it or changing a
  // type must be repeated in the SLOT() string of the constructor.
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

}  // namespace

std::unique_ptr<SettingsPortal> createDBusSettingsPortal() {
  return std::make_unique<DBusSettingsPortal>();
}

std::unique_ptr<SystemAppearance> SystemAppearance::createDefault() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
  return std::make_unique<StyleHintsAppearance>();
#else
  return std::make_unique<PortalAppearance>(createDBusSettingsPortal());
#endif
}

void FixedAppearance::setDark(bool dark) {
  if (m_dark == dark) return;
  m_dark = dark;
  emit darkChanged(dark);
}

void FixedAppearance::setReducedMotion(bool reduced) {
  if (m_reducedMotion == reduced) return;
  m_reducedMotion = reduced;
  emit reducedMotionChanged(reduced);
}

DBusSettingsPortal::DBusSettingsPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a bus the object stays usable: it never signals, and read() answers nothing.
  if (!bus.isConnected()) return;
  bus.connect(QLatin1String(kPortalService), QLatin1String(kPortalPath),
              QLatin1String(kSettingsInterface), QStringLiteral("SettingChanged"), this,
              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void DBusSettingsPortal::read(const QString& group, const QString& key,
                              std::function<void(std::optional<QVariant>)> done) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    // Here the callback runs before read() returns, so a caller must have what its callback uses
    // ready beforehand.
    done(std::nullopt);
    return;
  }
  auto call = [bus, group, key](const QString& method) mutable {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                       QLatin1String(kSettingsInterface), method);
    message << group << key;
    // The timeout is in milliseconds and applies to each method, so a silent portal can take about
    // four seconds for ReadOne and Read together.
    return bus.asyncCall(message, 2000);
  };
  // ReadOne is the current method; portals older than version 2 only have Read.
  auto* watcher = new QDBusPendingCallWatcher(call(QStringLiteral("ReadOne")), this);
  // The watcher is a child of this object and the object is also the connection's context, so
  // destroying the portal drops a pending answer without calling done.
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, call, done = std::move(done)](QDBusPendingCallWatcher* first) mutable {
            first->deleteLater();
            const QDBusPendingReply<QDBusVariant> reply = *first;
            // Any error leads to the fallback, a timeout or a reply of another type as much as an
            // unknown method.
            if (!reply.isError()) {
              done(reply.value().variant());
              return;
            }
            auto* fallback = new QDBusPendingCallWatcher(call(QStringLiteral("Read")), this);
            connect(fallback, &QDBusPendingCallWatcher::finished, this,
                    [done = std::move(done)](QDBusPendingCallWatcher* second) {
                      second->deleteLater();
                      const QDBusPendingReply<QDBusVariant> old = *second;
                      if (old.isError()) {
                        done(std::nullopt);
                      } else {
                        done(old.value().variant());
                      }
                    });
          });
}

void DBusSettingsPortal::onSettingChanged(const QString& group, const QString& key,
                                          const QDBusVariant& value) {
  emit settingChanged(group, key, value.variant());
}

PortalAppearance::PortalAppearance(std::unique_ptr<SettingsPortal> portal, QObject* parent)
    : SystemAppearance(parent), m_portal(std::move(portal)) {
  connect(m_portal.get(), &SettingsPortal::settingChanged, this,
          [this](const QString& group, const QString& key, const QVariant& value) {
            // The portal reports changes of other groups through the same signal; keys within this
            // group are sorted out by take().
            if (group == QLatin1String(kAppearanceGroup)) take(key, value);
          });
  for (const char* key : {kColorSchemeKey, kReducedMotionKey}) {
    // The callback may run long after the loop, which is fine for key: it points to a string
    // literal, not to a loop-local copy.
    m_portal->read(
        QLatin1String(kAppearanceGroup), QLatin1String(key),
        [this, key, alive = std::weak_ptr<bool>(m_alive)](std::optional<QVariant> value) {
          // A portal may hold the callback longer than this object lives; the weak pointer is
          // checked before anything touches this.
          if (alive.expired()) return;
          // No answer is not an error: the current value stays, which is false unless a change
          // signal has already set it.
          if (!value) {
            qDebug().noquote()
                << QString::fromUtf8(
                       "⚠️ No desktop settings portal answered %1; its default stays")
                       .arg(QLatin1String(key));
            return;
          }
          take(QLatin1String(key), *value);
        });
  }
}

// m_alive is declared last and so released first; a callback run while m_portal is being destroyed
// already finds it expired.
PortalAppearance::~PortalAppearance() = default;

bool PortalAppearance::darkFromPortalValue(const QVariant& value) {
  // An empty optional equals no number, so an unreadable value gives false, as 0 and 2 do.
  return portalNumber(value) == kPrefersDark;
}

bool PortalAppearance::reducedMotionFromPortalValue(const QVariant& value) {
  return portalNumber(value) == kPrefersReducedMotion;
}

void PortalAppearance::take(const QString& key, const QVariant& value) {
  if (key == QLatin1String(kColorSchemeKey)) {
    setDark(darkFromPortalValue(value));
  } else if (key == QLatin1String(kReducedMotionKey)) {
    setReducedMotion(reducedMotionFromPortalValue(value));
  }
}

void PortalAppearance::setDark(bool dark) {
  // A first answer of "light" matches the initial false and so emits nothing.
  if (m_dark == dark) return;
  m_dark = dark;
  emit darkChanged(dark);
}

void PortalAppearance::setReducedMotion(bool reduced) {
  if (m_reducedMotion == reduced) return;
  m_reducedMotion = reduced;
  emit reducedMotionChanged(reduced);
}

}  // namespace mrv

#include "system_appearance.moc"
