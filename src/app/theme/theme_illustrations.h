#pragma once

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>
#include <QSizeF>

class QPainter;

namespace mrv {

// `_ScenePainter` as a view item: fills itself with the scene's picture.
class ThemeScenePicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(Scene scene READ scene WRITE setScene NOTIFY sceneChanged)
  // The picture is clipped to a rectangle with this corner radius (0: square corners).
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

 public:
  enum class Scene { Day, Night, Auto };
  Q_ENUM(Scene)

  explicit ThemeScenePicture(QQuickItem* parent = nullptr);
  Scene scene() const { return m_scene; }
  void setScene(Scene scene);
  qreal radius() const { return m_radius; }
  void setRadius(qreal radius);
  void paint(QPainter* painter) override;

 signals:
  void sceneChanged();
  void radiusChanged();

 private:
  Scene m_scene = Scene::Day;
  qreal m_radius = 0;
};

// The pictures of the theme choice, drawn in a painting area of any size.
using ThemeScene = ThemeScenePicture::Scene;

// The drawer switch's picture: t from 0 (light: sun and clouds) to 1 (dark: moon and stars).
void paintMiniSwitch(QPainter& painter, const QSizeF& size, qreal t);
// A theme tile's picture.
void paintThemeScene(QPainter& painter, const QSizeF& size, ThemeScene scene);
void paintDay(QPainter& painter, const QSizeF& size, qreal sunX);
void paintNight(QPainter& painter, const QSizeF& size, qreal moonX);

// Linear mix of two colours, channel by channel (alpha included): a at 0, b at 1.
QColor blendColors(const QColor& a, const QColor& b, qreal t);

// `_MiniSwitchPainter` as a view item; the switch animates `t` itself (ThemeMiniSwitch, later).
class ThemeMiniSwitchPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal t READ t WRITE setT NOTIFY tChanged)

 public:
  explicit ThemeMiniSwitchPicture(QQuickItem* parent = nullptr);
  qreal t() const { return m_t; }
  void setT(qreal t);
  void paint(QPainter* painter) override;

 signals:
  void tChanged();

 private:
  qreal m_t = 0;
};

}  // namespace mrv
