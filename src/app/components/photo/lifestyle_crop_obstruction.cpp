/*
 * Estimates how much of a slide the Explore screen's chrome covers and turns that into shapes to
 * paint. profileOf reads the display, measure turns the profile into fractions of a reference
 * slide height, and obstructionBlocks multiplies those by the height of the slide on show and
 * stacks the results inside the frame. fitObstructionLabel then sets a text into one block.
 * compositionGuidePath stands apart from this chain: it needs only a kind and a rectangle. The
 * functions share no mutable state.
 */
#include "app/components/photo/lifestyle_crop_obstruction.h"

#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "app/theme/fonts.h"
#include "app/utils/display_image_decode.h"

namespace mrv {
namespace {

using Profile = LifestyleCropObstruction::Profile;

// A NaN equals nothing, itself included, so measures that hold one count as changed on each
// comparison.
bool sameMeasure(double a, double b) {
  return !std::isnan(a) && !std::isnan(b) && a == b;
}

// The system inset at the top (bottom): the padding when there is one, else the view padding.
double insetTop(const LifestyleCropObstruction::Screen& screen) {
  // A padding under half a pixel counts as none: with a padding of 0.3 and a view padding of 47
  // the inset is 47.
  return screen.topPadding >= 0.5 ? screen.topPadding : screen.topViewPadding;
}
double insetBottom(const LifestyleCropObstruction::Screen& screen) {
  return screen.bottomPadding >= 0.5 ? screen.bottomPadding : screen.bottomViewPadding;
}

// `measure` of the slide height when the reference height is usable, else `fallback`.
template <class F>
double fractionOf(const Profile& profile, double fallback, double low, double high, F measure) {
  const double reference = LifestyleCropObstruction::exploreSlideReferenceHeight(profile);
  // This guards the division below. A missing profile does not by itself lead to the fallback: it
  // has a reference height of its own, and the measure then runs on a default Screen.
  if (reference < 1) return fallback;
  const LifestyleCropObstruction::Screen screen =
      profile.value_or(LifestyleCropObstruction::Screen{});
  return std::clamp(measure(screen) / reference, low, high);
}

// The label font: pixel sizes are whole numbers in Qt, so the size is rounded.
constexpr double kLabelLineHeight = 1.05;
QFont labelFont(double size) {
  QFont font(QString::fromLatin1(fonts::kTextFamily));
  font.setPixelSize(static_cast<int>(std::lround(size)));
  font.setWeight(QFont::DemiBold);
  return font;
}

}  // namespace

bool LifestyleCropMeasures::operator==(const LifestyleCropMeasures& other) const {
  return sameMeasure(topAppBarRatio, other.topAppBarRatio) &&
         sameMeasure(combinedBottomRatio, other.combinedBottomRatio) &&
         sameMeasure(bottomNavBarFraction, other.bottomNavBarFraction) &&
         sameMeasure(activityCardStackFraction, other.activityCardStackFraction) &&
         sameMeasure(publisherStripFraction, other.publisherStripFraction) &&
         sameMeasure(referenceHeight, other.referenceHeight) &&
         sameMeasure(screenWidth, other.screenWidth) &&
         sameMeasure(statusBarInsetFraction, other.statusBarInsetFraction);
}

double LifestyleCropObstruction::exploreSlideReferenceHeight(const Profile& profile) {
  // Written as a negated comparison so that a NaN width is also caught here, along with zero and
  // negative ones.
  if (!profile || !(profile->width > 0)) return kNoMediaReferenceHeight;
  const double aspect =
      DisplayImageDecode::exploreInvitationBackgroundAspectRatio(DisplayImageDecode::ScreenMetrics{
          profile->width, profile->height, profile->bottomViewPadding});
  // The slide is as wide as the screen, so its height follows from the aspect: 390 / 0.5 = 780. An
  // aspect near zero would blow the quotient up, so the screen's height stands in.
  const double height = aspect < 1e-6 ? profile->height : profile->width / aspect;
  return std::clamp(height, DisplayImageDecode::kMinUsableHeight,
                    DisplayImageDecode::kMaxUsableHeight);
}

double LifestyleCropObstruction::statusBarInsetFractionForHollow(const Profile& profile) {
  return fractionOf(profile, 0, 0, 0.22, [](const Screen& s) { return insetTop(s); });
}

double LifestyleCropObstruction::topAppBarRatioForHollow(const Profile& profile) {
  // The lower limit of 0.06 keeps a band at the top however tall the reference slide is.
  return fractionOf(profile, 0.14, 0.06, 0.40,
                    [](const Screen& s) { return insetTop(s) + kTopAppBar + kTopAppBarGap; });
}

double LifestyleCropObstruction::combinedBottomRatioForHollow(const Profile& profile) {
  return fractionOf(profile, 0.34, 0.12, 0.52, [](const Screen& s) {
    // The same stack, bottom to top, that obstructionBlocks lays out: bar, gap, cards, gap, strip.
    // A part added here needs its place there too, or the sum and the blocks drift apart.
    return insetBottom(s) + kBottomNavBar + kStackGap + kCardStack + kStackGap + kPublisherStrip;
  });
}

double LifestyleCropObstruction::bottomNavBarFractionForHollow(const Profile& profile) {
  return fractionOf(profile, 0.12, 0, 0.28,
                    [](const Screen& s) { return insetBottom(s) + kBottomNavBar; });
}

double LifestyleCropObstruction::activityCardStackFractionForHollow(const Profile& profile) {
  return fractionOf(profile, 0.24, 0, 0.36, [](const Screen&) { return kCardStack; });
}

double LifestyleCropObstruction::publisherStripFractionForHollow(const Profile& profile) {
  return fractionOf(profile, 0.12, 0, 0.22, [](const Screen&) { return kPublisherStrip; });
}

LifestyleCropMeasures LifestyleCropObstruction::measure(const Profile& profile) {
  LifestyleCropMeasures m;
  m.topAppBarRatio = topAppBarRatioForHollow(profile);
  m.combinedBottomRatio = combinedBottomRatioForHollow(profile);
  m.bottomNavBarFraction = bottomNavBarFractionForHollow(profile);
  m.activityCardStackFraction = activityCardStackFractionForHollow(profile);
  m.publisherStripFraction = publisherStripFractionForHollow(profile);
  m.referenceHeight = exploreSlideReferenceHeight(profile);
  // 0 means unknown; obstructionBlocks then takes the frame's own width for the screen's.
  m.screenWidth = profile ? profile->width : 0;
  m.statusBarInsetFraction = statusBarInsetFractionForHollow(profile);
  return m;
}

LifestyleCropObstruction::Profile LifestyleCropObstruction::profileOf(const QQuickItem* context) {
  const auto metrics = DisplayImageDecode::metricsOf(context);
  if (!metrics) return std::nullopt;
  // Only these three fields come from the display. The top paddings and bottomPadding keep their
  // defaults, so insetBottom can fall through to the view padding set here.
  return Screen{.width = metrics->width,
                .height = metrics->height,
                .bottomViewPadding = metrics->bottomInset};
}

QString LifestyleComposition::name(Kind kind) {
  // Indexed by the kind's number, so the order here must follow the enum's.
  static const char* const names[] = {"ruleOfThirds",   "goldenSpiral", "goldenTriangle",
                                      "centerSymmetry", "phiGrid",      "none"};
  return QStringLiteral("LifestyleCompositionKind.") + QLatin1String(names[kind]);
}

QPainterPath ObstructionBlock::shape() const {
  // Each corner's radius no more than half of either side.
  const auto fit = [this](double r) {
    // A radius of 14 on a block 10 high becomes 5, so that neighbouring arcs meet and do not
    // cross. The rectangle must not have a negative side, as the clamp needs its upper limit at or
    // above 0.
    return std::clamp(r, 0.0, std::min(rect.width(), rect.height()) / 2);
  };
  const double tl = fit(topLeft), tr = fit(topRight), br = fit(bottomRight), bl = fit(bottomLeft);
  QPainterPath path;
  path.moveTo(rect.left() + tl, rect.top());
  path.lineTo(rect.right() - tr, rect.top());
  // The outline runs clockwise from the top left. Qt counts angles counter-clockwise from the
  // right, so each corner sweeps -90, starting at 90, 0, 270 and 180 in turn.
  path.arcTo(QRectF(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr), 90, -90);
  path.lineTo(rect.right(), rect.bottom() - br);
  path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  path.lineTo(rect.left() + bl, rect.bottom());
  path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  path.lineTo(rect.left(), rect.top() + tl);
  path.arcTo(QRectF(rect.left(), rect.top(), 2 * tl, 2 * tl), 180, -90);
  path.closeSubpath();
  return path;
}

std::vector<ObstructionBlock> obstructionBlocks(const QRectF& frame, double h,
                                                const LifestyleCropMeasures& m) {
  std::vector<ObstructionBlock> blocks;
  if (h < 0.5) return blocks;
  const double t = std::clamp(m.topAppBarRatio, 0.0, 0.52) * h;
  if (t > 0.5) {
    const double r = std::min(0.38 * t, 14.0);
    blocks.push_back(
        {ObstructionBlock::Top, QRectF(frame.left(), frame.top(), frame.width(), t), 0, 0, r, r});
  }
  const double bottom = std::clamp(m.combinedBottomRatio, 0.0, 0.58) * h;
  double n = std::clamp(m.bottomNavBarFraction, 0.0, 0.42) * h;
  double c = std::clamp(m.activityCardStackFraction, 0.0, 0.5) * h;
  double p = std::clamp(m.publisherStripFraction, 0.0, 0.3) * h;
  // 8 pixels of the reference slide, scaled to the frame: at a frame height of 400 and a reference
  // of 800 the gap is 4. The clamp also keeps a reference of 0 out of the division.
  double g = frame.height() * 8 / std::clamp(m.referenceHeight, 400.0, 2000.0);
  // With no share known for the three parts, the whole bottom area becomes a single block.
  if (m.bottomNavBarFraction <= 1e-6 && m.activityCardStackFraction <= 1e-6 &&
      m.publisherStripFraction <= 1e-6) {
    if (bottom > 0.5) {
      blocks.push_back({ObstructionBlock::BottomAll,
                        QRectF(frame.left(), frame.bottom() - bottom, frame.width(), bottom)});
    }
    return blocks;
  }
  const double total = n + g + c + g + p;
  // The parts are shrunk together to fit the combined height, never stretched. With h = 500,
  // shares of 0.12, 0.24 and 0.12 and gaps of 4 make 248; a combined 0.34 allows 170, so all are
  // scaled by about 0.685 and the bar's 60 becomes about 41.
  if (total > bottom && total > 0) {
    const double scale = bottom / total;
    n *= scale, g *= scale, c *= scale, p *= scale;
  }
  if (n > 0.5) {
    const double r = std::min(0.42 * n, 18.0);
    blocks.push_back({ObstructionBlock::Nav,
                      QRectF(frame.left(), frame.bottom() - n, frame.width(), n), r, r, 0, 0});
  }
  // The negated test lets a NaN width fall back to the frame's as well.
  const double screenWidth =
      m.screenWidth < 8 || !(m.screenWidth > 0.5) ? frame.width() : m.screenWidth;
  // A side margin of 16 screen pixels at the frame's scale: a frame 195 wide for a screen of 390
  // gives 8. The cap leaves at least 56% of the width for the card.
  const double inset = std::clamp(16 * frame.width() / screenWidth, 0.0, 0.22 * frame.width());
  // Positions build up from the bottom edge. The card's rectangle is worked out even when it is
  // too thin to draw, because the strip above is placed from its top.
  const double cardBottom = frame.bottom() - n - g;
  const QRectF card(QPointF(frame.left() + inset, cardBottom - c),
                    QPointF(frame.right() - inset, cardBottom));
  if (c > 0.5 && card.height() > 2 && card.width() > 8) {
    // The minimum of 8 can exceed half of a thin card's height; shape() cuts it down again when
    // the path is built.
    const double r = std::clamp(0.5 * std::min(card.width(), card.height()), 8.0, 28.0);
    blocks.push_back({ObstructionBlock::Card, card, r, r, r, r});
  }
  if (p > 0.5) {
    const double stripBottom = card.top() - g;
    const QRectF strip(QPointF(frame.left() + inset, stripBottom - p),
                       QPointF(frame.right() - inset, stripBottom));
    if (strip.height() > 2 && strip.width() > 8) {
      const double r = std::min(0.2 * p, 18.0);
      blocks.push_back({ObstructionBlock::Publisher, strip, r, r, r, r});
    }
  }
  return blocks;
}

std::optional<FittedLabel> fitObstructionLabel(const QString& text, const QRectF& rect) {
  if (text.isEmpty() || rect.height() < 18 || rect.width() < 36) return std::nullopt;
  // A block 40 high gives 10.4, and from 50 up the size stays at 13. labelFont rounds it to whole
  // pixels, while the line height below uses the unrounded value.
  const double size = std::clamp(0.26 * rect.height(), 10.0, 13.0);
  const double maxWidth = std::clamp(rect.width() - 12, 8.0, 400.0);
  FittedLabel label{labelFont(size), {}, {}};
  QTextLayout layout(text, label.font);
  layout.beginLayout();
  while (label.lines.size() < 3) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width decides where this line ends, so it must be set before the line's text is read and
    // before the next line is created.
    line.setLineWidth(maxWidth);
    label.lines << text.mid(line.textStart(), line.textLength()).trimmed();
    // The loop ends here at the latest, so a label has at most two lines.
    if (label.lines.size() == 2) {
      // The rest of the text goes into the second line, cut with an ellipsis when it overflows.
      label.lines.back() =
          QFontMetricsF(label.font)
              .elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, maxWidth);
      break;
    }
  }
  layout.endLayout();
  const double lineHeight = kLabelLineHeight * size;
  const double height = lineHeight * label.lines.size();
  // A label that does not fit is dropped, not shrunk. In a block 18 high one line takes 10.5 of
  // the 14 allowed, but two would take 21.
  if (height > rect.height() - 4) return std::nullopt;
  const QFontMetricsF metrics(label.font);
  double y = rect.center().y() - height / 2;
  for (const QString& line : label.lines) {
    // A single word wider than the limit is not broken by the default wrapping, so the box is held
    // to the limit.
    const double width = std::min(metrics.horizontalAdvance(line), maxWidth);
    label.lineBoxes.emplace_back(rect.center().x() - width / 2, y, width, lineHeight);
    y += lineHeight;
  }
  return label;
}

QPainterPath compositionGuidePath(LifestyleComposition::Kind kind, const QRectF& r) {
  QPainterPath path;
  const auto line = [&path](QPointF a, QPointF b) {
    path.moveTo(a);
    path.lineTo(b);
  };
  const double w = r.width(), h = r.height();
  switch (kind) {
    case LifestyleComposition::RuleOfThirds:
    case LifestyleComposition::PhiGrid: {
      // Each pair adds up to 1, which places the lines symmetrically about the centre.
      const double a = kind == LifestyleComposition::RuleOfThirds ? 1.0 / 3 : 0.3819660112501052;
      const double b = kind == LifestyleComposition::RuleOfThirds ? 2.0 / 3 : 0.6180339887498948;
      for (const double f : {a, b}) {
        line({r.left() + f * w, r.top()}, {r.left() + f * w, r.bottom()});
        line({r.left(), r.top() + f * h}, {r.right(), r.top() + f * h});
      }
      break;
    }
    case LifestyleComposition::GoldenTriangle: {
      const QPointF from = r.topRight(), to = r.bottomLeft();
      line(from, to);
      const QPointF d = to - from;
      const double length2 = QPointF::dotProduct(d, d);
      // A rectangle without any size has no diagonal to project on, and the division below would
      // be by zero.
      if (length2 < 1e-6) break;
      for (const QPointF corner : {r.topLeft(), r.bottomRight()}) {
        // Finds the foot of the perpendicular from the corner to the diagonal. In a 300 x 400
        // frame at the origin, the top left corner gives 90000 / 250000 = 0.36, so its line ends
        // at (192, 144).
        const double along = std::clamp(QPointF::dotProduct(corner - from, d) / length2, 0.0, 1.0);
        line(corner, from + along * d);
      }
      break;
    }
    case LifestyleComposition::CenterSymmetry:
      line(r.topLeft(), r.bottomRight());
      line(r.topRight(), r.bottomLeft());
      line({r.center().x(), r.top()}, {r.center().x(), r.bottom()});
      line({r.left(), r.center().y()}, {r.right(), r.center().y()});
      break;
    case LifestyleComposition::GoldenSpiral: {
      // Angles on screen run clockwise; Qt's run counter-clockwise, hence the signs.
      double x = r.left(), y = r.top(), width = w, height = h;
      // Each pass cuts a square off the rest and draws a quarter arc in it: off the right side
      // when the rest is wide, off the top when it is tall. 160 x 100 leaves 60 x 100, then 60 x
      // 40. It stops after 14 arcs or when a side is down to 1.5.
      for (int i = 0; i < 14 && width > 1.5 && height > 1.5; ++i) {
        if (height <= width) {
          const QRectF square(x + width - height, y, height, height);
          // Moving to the arc's start first keeps arcTo from drawing a straight line there from
          // the end of the previous arc.
          path.arcMoveTo(square, -90);
          path.arcTo(square, -90, -90);
          width -= height;
        } else {
          const QRectF square(x, y, width, width);
          path.arcMoveTo(square, -180);
          path.arcTo(square, -180, -90);
          y += width;
          height -= width;
        }
      }
      break;
    }
    // The path stays empty, which paintOn takes as no guide to draw.
    case LifestyleComposition::None:
      break;
  }
  return path;
}

}  // namespace mrv
