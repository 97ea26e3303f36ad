/*
 * Works out the figures a chat row's motion is drawn from. Three cubic Bézier curves ease a
 * progress value, and the entrance and exit functions mix them into a map describing the bubble at
 * a single moment. Separately, the size estimate lays a text out with QTextLayout, then adds
 * padding and applies limits. Only the curves outlive a call, each built on first use.
 */
#include "chat_send_motion.h"

#include <QEasingCurve>
#include <QFont>
#include <QTextLayout>
#include <algorithm>

#include "app/theme/text_style.h"
#include "app/theme/theme.h"

namespace mrv {
namespace {

constexpr int kMaxLines = 12;
constexpr double kPaddingX = 16;
constexpr double kPaddingY = 12;
constexpr double kMinWidth = 48;
constexpr double kMinHeight = 36;
constexpr double kMaxHeight = 320;
constexpr double kWidthShare = 0.75;

QEasingCurve bezier(double x1, double y1, double x2, double y2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return curve;
}

// Holds the progress within 0 to 1, which callers rely on: the entrance passes u / 0.55, already
// past 1 once u exceeds 0.55.
double along(const QEasingCurve& curve, double t) {
  return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

}  // namespace

double ChatSendMotion::easeOut(double t) {
  static const QEasingCurve curve = bezier(0, 0, 0.58, 1);
  return along(curve, t);
}

double ChatSendMotion::easeOutQuint(double t) {
  static const QEasingCurve curve = bezier(0.23, 1, 0.32, 1);
  return along(curve, t);
}

double ChatSendMotion::fastOutSlowIn(double t) {
  static const QEasingCurve curve = bezier(0.4, 0, 0.2, 1);
  return along(curve, t);
}

namespace {

// The bubble's motion, by the keys the row reads.
QVariantMap bubbleAt(double opacity, double dx, double dy, double scale, double originX,
                     double originY) {
  return {{QStringLiteral("opacity"), opacity}, {QStringLiteral("dx"), dx},
          {QStringLiteral("dy"), dy},           {QStringLiteral("scale"), scale},
          {QStringLiteral("originX"), originX}, {QStringLiteral("originY"), originY}};
}

}  // namespace

QVariantMap ChatSendMotion::bubbleEntrance(double u, bool incoming) {
  const double settle = easeOutQuint(u);
  const double away = 1 - settle;
  // At u = 0 an incoming bubble has opacity 0, dx -0.03, dy 0.06 and scale 0.96; at u = 1 both
  // offsets are 0 and the scale is 1.
  return bubbleAt(easeOut(u / 0.55), (incoming ? -0.03 : 0.03) * away,
                  (incoming ? 0.06 : 0.08) * away, 0.96 + 0.04 * settle, incoming ? 0 : 1, 1);
}

QVariantMap ChatSendMotion::bubbleExit(double t, bool incoming) {
  const double a = fastOutSlowIn(t);
  // As t runs down, a falls from 1 to 0, so the bubble ends at scale 0.9 with a drift of 0.05 and
  // the row at height 0.
  QVariantMap exit = bubbleAt(easeOut(t / 0.65), (incoming ? -0.05 : 0.05) * (1 - a), 0,
                              0.9 + 0.1 * a, incoming ? 0 : 1, 0.5);
  exit.insert(QStringLiteral("height"), a);
  return exit;
}

QSizeF ChatSendMotion::estimateBubbleSize(const QString& text, double screenWidth) {
  return estimateBubbleSize(text, screenWidth, Theme::instance().bodyMedium()->font());
}

QSizeF ChatSendMotion::estimateBubbleSize(const QString& text, double screenWidth,
                                          const QFont& font) {
  const double widest = kWidthShare * screenWidth;
  // On a screen 400 wide, widest is 300 and a line gets 300 - 32 = 268.
  const double lineWidth = std::clamp(widest - 2 * kPaddingX, 40.0, 400.0);
  // The bubble breaks its lines where the text does.
  QString laidOut = text;
  // QTextLayout does not start a new line at a newline character, but does at the Unicode line
  // separator.
  laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(laidOut, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
  double width = 0;
  double height = 0;
  layout.beginLayout();
  for (int lines = 0; lines < kMaxLines; ++lines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(lineWidth);
    width = std::max(width, line.naturalTextWidth());
    height += line.height();
  }
  layout.endLayout();
  // The upper bound wins on a screen too narrow for the lower one.
  return {std::min(std::max(width + 2 * kPaddingX, kMinWidth), widest),
          std::clamp(height + 2 * kPaddingY, kMinHeight, kMaxHeight)};
}

}  // namespace mrv
