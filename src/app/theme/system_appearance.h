#pragma once

#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace mrv {

// Whether the desktop asks for a dark appearance (what the theme follows in system mode) and for
// reduced motion (animations that move on their own stay still).
class SystemAppearance : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual bool isDark() const = 0;
  virtual bool reducedMotion() const = 0;

  // The desktop's source: Qt's own colour scheme where the toolkit has one (Qt 6.5 and later),
  // else the freedesktop settings portal over D-Bus; light when neither answers. Reduced motion
  // always comes from the portal, which Qt does not read; off when it does not answer.
  static std::unique_ptr<SystemAppearance> createDefault();

 signals:
  void darkChanged(bool dark);
  void reducedMotionChanged(bool reduced);
};

// A fixed answer that can be changed by hand: tests, and hosts without any source.
class FixedAppearance : public SystemAppearance {
  Q_OBJECT

 public:
  explicit FixedAppearance(bool dark = false, QObject* parent = nullptr)
      : SystemAppearance(parent), m_dark(dark) {}
  bool isDark() const override { return m_dark; }
  bool reducedMotion() const override { return m_reducedMotion; }
  void setDark(bool dark);
  void setReducedMotion(bool reduced);

 private:
  bool m_dark;
  bool m_reducedMotion = false;
};

// The part of org.freedesktop.portal.Settings that the appearance reads: one value read and its
// change signal. The real one speaks D-Bus; tests give their own answers.
class SettingsPortal : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Answers once, later, with the value, or nothing when no portal answered.
  virtual void read(const QString& group, const QString& key,
                    std::function<void(std::optional<QVariant>)> done) = 0;

 signals:
  void settingChanged(const QString& group, const QString& key, const QVariant& value);
};

// The session bus's portal. When there is no session bus or no portal, every read answers nothing.
std::unique_ptr<SettingsPortal> createDBusSettingsPortal();

// "org.freedesktop.appearance" "color-scheme": 1 prefers dark, 2 prefers light, 0 (no
// preference) and anything unreadable read as light. "reduced-motion": 1 asks for reduced motion;
// 0 (no preference) and anything unreadable leave motion on.
class PortalAppearance : public SystemAppearance {
  Q_OBJECT

 public:
  explicit PortalAppearance(std::unique_ptr<SettingsPortal> portal, QObject* parent = nullptr);
  ~PortalAppearance() override;
  bool isDark() const override { return m_dark; }
  bool reducedMotion() const override { return m_reducedMotion; }

  // The portal's value (possibly wrapped in variants, as the older Read method answers) to dark.
  static bool darkFromPortalValue(const QVariant& value);
  static bool reducedMotionFromPortalValue(const QVariant& value);

 private:
  void setDark(bool dark);
  void setReducedMotion(bool reduced);
  void take(const QString& key, const QVariant& value);

  std::unique_ptr<SettingsPortal> m_portal;
  bool m_dark = false;
  bool m_reducedMotion = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
