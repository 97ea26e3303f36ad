/*
 * Draws the light, dark and automatic theme pictures and the small switch picture with plain
 * QPainter calls, placing shapes by fractions of the given size so that one drawing scales to any
 * area. The two view items at the end only hold properties: a setter that changes a value asks for
 * a repaint, and paint() hands the painter and the item's size to the free functions. The
 * automatic scene runs the day and the night painter one after the other, each clipped to its
 * half. Each scene gives the painter back as it found it, so scenes can follow one another on the
 * same painter.
 */
#include "app/theme/theme_illustrations.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <random>

#include "app/theme/theme.h"

namespace mrv {
namespace {

// Raising the count adds stars after the existing ones, which keep their places; another seed
// rearranges the whole sky.
constexpr int kStarCount = 22;
constexpr unsigned kStarSeed = 7;

QColor argb(QRgb value) {
  return QColor::fromRgba(value);
}

void fillCircle(QPainter& painter, const QPointF& centre, qreal radius, const QColor& color) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(centre, radius, radius);
}

QPainterPath disc(const QPointF& centre, qreal radius) {
  QPainterPath path;
  path.addEllipse(centre, radius, radius);
  return path;
}

// A scene's painting session: the painter's state is kept for the scene's lifetime (and given
// back after it), anti-aliasing is on and the sky, a vertical gradient, is already drawn.
class Sky {
 public:
  Sky(QPainter& painter, const QSizeF& size, const QColor& top, const QColor& bottom)
      : m_painter(painter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, top);
    sky.setColorAt(1, bottom);
    painter.fillRect(QRectF(QPointF(0, 0), size), sky);
  }
  ~Sky() { m_painter.restore(); }
  Sky(const Sky&) = delete;
  Sky& operator=(const Sky&) = delete;

 private:
  QPainter& m_painter;
};

// The colour reaches opacity 0 exactly at the rim of the ellipse that carries it, so the glow
// shows no edge.
void radialGlow(QPainter& painter, const QPointF& centre, qreal radius, const QColor& inner) {
  QRadialGradient glow(centre, radius);
  glow.setColorAt(0, inner);
  glow.setColorAt(1, Theme::withOpacity(inner, 0));
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(centre, radius, radius);
}

}  // namespace

QColor blendColors(const QColor& a, const QColor& b, qreal t) {
  // Rounds to the nearest step, then clamps, so a t outside 0 to 1 still gives a valid channel.
  // From 79 to 0 at t = 0.5 the sum is 39.5, which gives 40.
  const auto mix = [t](int x, int y) {
    return std::clamp(static_cast<int>(std::lround(x + (y - x) * t)), 0, 255);
  };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                mix(a.alpha(), b.alpha()));
}

void paintMiniSwitch(QPainter& painter, const QSizeF& size, qreal t) {
  const qreal w = size.width();
  const qreal h = size.height();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  // 1. The pill with its sky, which clips everything after it.
  QPainterPath pill;
  // A corner radius of half the height turns both ends into half circles.
  pill.addRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0, blendColors(argb(0xFF4FB0EE), argb(0xFF000000), t));
  sky.setColorAt(1, blendColors(argb(0xFF9ED9FF), argb(0xFF1C1C2B), t));
  painter.fillPath(pill, sky);
  // Intersecting keeps a clip the caller has already set; the restore at the end takes the pill's
  // clip off again.
  painter.setClipPath(pill, Qt::IntersectClip);

  // 2. Stars fade in.
  if (t > 0) {
    const QColor star = Theme::withOpacity(Qt::white, t);
    const qreal stars[][3] = {{0.2, 0.3, 0.07},
                              {0.36, 0.22, 0.04},
                              {0.3, 0.52, 0.04},
                              {0.14, 0.66, 0.035},
                              {0.4, 0.72, 0.055}};
    // Positions scale with both sides but the radius with the height alone, so the stars stay
    // round in a pill of any proportions.
    for (const auto& s : stars) fillCircle(painter, QPointF(s[0] * w, s[1] * h), s[2] * h, star);
  }

  // 3. Clouds fade out.
  if (t < 1) {
    const QColor cloud = Theme::withOpacity(Qt::white, 1 - t);
    fillCircle(painter, QPointF(0.62 * w, 0.78 * h), 0.22 * h, cloud);
    fillCircle(painter, QPointF(0.76 * w, 0.66 * h), 0.26 * h, cloud);
    fillCircle(painter, QPointF(0.92 * w, 0.74 * h), 0.24 * h, cloud);
    // Fills the space under the three puffs. It reaches slightly below the pill, whose clip cuts
    // it off.
    painter.fillRect(QRectF(QPointF(0.6 * w, 0.82 * h), QPointF(w, 1.02 * h)), cloud);
  }

  // 4. The knob: a sun at the left that a second disc bites into a crescent moon on the right.
  const qreal k = 0.34 * h;
  // The centre travels from h / 2 to w - h / 2, which keeps the same margin at both ends. For 52
  // by 28 that is x = 14 at t = 0, 26 at t = 0.5 and 38 at t = 1.
  const QPointF centre(h / 2 + (w - h / 2 - h / 2) * t, h / 2);
  // The biting disc starts about 2.42 k away, more than the 1.86 k at which the two discs touch,
  // so the sun is whole at t = 0. The bite begins near t = 0.3, and at t = 1 the offset of (-0.5
  // k, -0.3 k) leaves a crescent open to the upper left.
  const QPainterPath knob =
      disc(centre, k).subtracted(disc(centre + QPointF((-2.4 + 1.9 * t) * k, -0.3 * k), 0.86 * k));
  painter.fillPath(knob, blendColors(argb(0xFFFFD84D), argb(0xFFFFFFFF), t));
  painter.restore();
}

void paintDay(QPainter& painter, const QSizeF& size, qreal sunX) {
  // The session needs a name: an unnamed temporary would be destroyed at the end of this statement
  // and restore the painter before the scene is drawn.
  const Sky sky(painter, size, argb(0xFF7CC8F2), argb(0xFFD9F1FF));
  const qreal w = size.width();
  const qreal h = size.height();

  const QPointF sun(sunX * w, 0.26 * h);
  const qreal s = 0.13 * w;
  // The glow goes down first so that the sun's disc covers its bright middle and only the halo
  // around it shows.
  radialGlow(painter, sun, 2.4 * s, Theme::withOpacity(argb(0xFFFFF4C2), 0.9));
  fillCircle(painter, sun, s, argb(0xFFFFE27A));

  const QColor bank = Theme::withOpacity(Qt::white, 0.95);
  const qreal puffs[][3] = {{0.08, 0.92, 0.2},
                            {0.3, 0.86, 0.18},
                            {0.52, 0.94, 0.2},
                            {0.78, 0.88, 0.2},
                            {1.0, 0.95, 0.18}};
  for (const auto& p : puffs) fillCircle(painter, QPointF(p[0] * w, p[1] * h), p[2] * w, bank);
  // This strip closes the gaps between the puffs at the bottom edge and joins them into one bank.
  painter.fillRect(QRectF(QPointF(0, 0.92 * h), QPointF(w, h)), bank);

  const QColor small = Theme::withOpacity(Qt::white, 0.75);
  QPainterPath cloud;
  cloud.addRoundedRect(QRectF(0.1 * w, 0.3 * h, 0.34 * w, 0.09 * h), 0.05 * h, 0.05 * h);
  painter.fillPath(cloud, small);
  fillCircle(painter, QPointF(0.25 * w, 0.3 * h), 0.08 * w, small);
}

void paintNight(QPainter& painter, const QSizeF& size, qreal moonX) {
  const Sky sky(painter, size, argb(0xFF0A1630), argb(0xFF1B2C55));
  const qreal w = size.width();
  const qreal h = size.height();

  // A generator made anew with the same seed on every paint, so the stars never move.
  std::mt19937 random(kStarSeed);
  // The generator yields 32-bit values, so dividing by 2^32 gives a number from 0 up to but not
  // including 1. The standard fixes the generator's sequence but not that of its distributions, so
  // plain division keeps the stars the same with every standard library.
  const auto uniform = [&random] { return static_cast<qreal>(random()) / 4294967296.0; };
  for (int i = 0; i < kStarCount; ++i) {
    // Separate declarations are evaluated from left to right, whereas calls placed directly among
    // function arguments could run in any order and move the stars. Each star takes four draws;
    // taking more or fewer would shift all the stars after it.
    const qreal u1 = uniform(), u2 = uniform(), u3 = uniform(), u4 = uniform();
    fillCircle(painter, QPointF(u1 * w, u2 * h), (0.006 + 0.01 * u4) * w,
               Theme::withOpacity(Qt::white, 0.45 + 0.55 * u3));
  }

  const QPointF moon(moonX * w, 0.56 * h);
  const qreal m = 0.26 * w;
  radialGlow(painter, moon, 1.6 * m, Theme::withOpacity(argb(0xFFE9ECF5), 0.25));
  // The biting disc sits to the right of the moon and above it, so the lit part faces the lower
  // left.
  const QPainterPath crescent =
      disc(moon, m).subtracted(disc(moon + QPointF(0.55 * m, -0.3 * m), 0.92 * m));
  painter.fillPath(crescent, argb(0xFFF2F0E6));
}

void paintThemeScene(QPainter& painter, const QSizeF& size, ThemeScene scene) {
  // These are fractions of the whole width, also in the automatic scene: 0.24 falls in the left
  // half and 0.8 in the right half.
  constexpr qreal kDaySunX = 0.74, kNightMoonX = 0.34, kAutoSunX = 0.24, kAutoMoonX = 0.8;
  switch (scene) {
    case ThemeScene::Day:
      paintDay(painter, size, kDaySunX);
      return;
    case ThemeScene::Night:
      paintNight(painter, size, kNightMoonX);
      return;
    case ThemeScene::Auto:
      break;
  }
  const qreal half = size.width() / 2;
  painter.save();
  // Only the clip is halved. The scene is still painted at full size, so its shapes keep the
  // proportions they have in a full tile.
  painter.setClipRect(QRectF(0, 0, half, size.height()), Qt::IntersectClip);
  paintDay(painter, size, kAutoSunX);
  // The left clip must go before the right one is set, as the intersection of the two halves is
  // empty and the night would not show.
  painter.restore();
  painter.save();
  painter.setClipRect(QRectF(half, 0, size.width() - half, size.height()), Qt::IntersectClip);
  paintNight(painter, size, kAutoMoonX);
  painter.restore();
}

ThemeScenePicture::ThemeScenePicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void ThemeScenePicture::setScene(Scene scene) {
  if (m_scene == scene) return;
  m_scene = scene;
  emit sceneChanged();
  update();
}

void ThemeScenePicture::setRadius(qreal radius) {
  // The comparison is relative, so from a radius of 0 every other number counts as a change, while
  // 0 against 0 stops here.
  if (qFuzzyCompare(m_radius, radius)) return;
  m_radius = radius;
  emit radiusChanged();
  update();
}

void ThemeScenePicture::paint(QPainter* painter) {
  if (m_radius > 0) {
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(QPointF(0, 0), size()), m_radius, m_radius);
    // Set before the scene is drawn. The automatic scene intersects its own clips with this one,
    // so the rounded corners hold there too.
    painter->setClipPath(rounded);
  }
  paintThemeScene(*painter, size(), m_scene);
}

ThemeMiniSwitchPicture::ThemeMiniSwitchPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // The size the item takes when the view gives it none; the drawing itself follows the actual
  // size.
  setImplicitSize(52, 28);
}

void ThemeMiniSwitchPicture::setT(qreal t) {
  if (qFuzzyCompare(m_t, t)) return;
  m_t = t;
  emit tChanged();
  update();
}

void ThemeMiniSwitchPicture::paint(QPainter* painter) {
  paintMiniSwitch(*painter, size(), m_t);
}

}  // namespace mrv
