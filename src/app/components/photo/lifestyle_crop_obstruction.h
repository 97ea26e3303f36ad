#pragma once

#include <QtQml/qqmlregistration.h>
#include <QFont>
#include <QObject>
#include <QPainterPath>
#include <QRectF>
#include <QStringList>
#include <optional>
#include <vector>

class QQuickItem;

namespace mrv {

// How much of an Explore slide each piece of the Explore screen's chrome covers, as fractions of
// the slide's height, and the slide's height on this screen.
struct LifestyleCropMeasures {
  Q_GADGET
  Q_PROPERTY(double topAppBarRatio MEMBER topAppBarRatio)
  Q_PROPERTY(double combinedBottomRatio MEMBER combinedBottomRatio)
  Q_PROPERTY(double bottomNavBarFraction MEMBER bottomNavBarFraction)
  Q_PROPERTY(double activityCardStackFraction MEMBER activityCardStackFraction)
  Q_PROPERTY(double publisherStripFraction MEMBER publisherStripFraction)
  Q_PROPERTY(double referenceHeight MEMBER referenceHeight)
  Q_PROPERTY(double screenWidth MEMBER screenWidth)
  Q_PROPERTY(double statusBarInsetFraction MEMBER statusBarInsetFraction)
  QML_VALUE_TYPE(lifestyleCropMeasures)

 public:
  double topAppBarRatio = 0;
  double combinedBottomRatio = 0;
  double bottomNavBarFraction = 0;
  double activityCardStackFraction = 0;
  double publisherStripFraction = 0;
  double referenceHeight = 0;
  double screenWidth = 0;
  double statusBarInsetFraction = 0;

  // A value that is not a number is never the same as another.
  bool operator==(const LifestyleCropMeasures& other) const;
};

// The measures of Explore's chrome over a slide, taken from a device profile: the screen's logical
// size and its system insets (padding: less any part the keyboard takes; view padding: regardless
// of the keyboard). A desktop window has no insets, so its profile is its size with insets 0.
class LifestyleCropObstruction : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  struct Screen {
    double width = 0;
    double height = 0;
    double topPadding = 0;
    double topViewPadding = 0;
    double bottomPadding = 0;
    double bottomViewPadding = 0;
  };
  // Nothing when there is no display to measure (no media information).
  using Profile = std::optional<Screen>;

  // The Explore screen's chrome, in logical pixels.
  static constexpr double kTopAppBar = 112;
  static constexpr double kTopAppBarGap = 14;
  static constexpr double kBottomNavBar = 80;
  static constexpr double kStackGap = 8;
  static constexpr double kCardStack = 220;
  static constexpr double kPublisherStrip = 104;
  static constexpr double kNoMediaReferenceHeight = 800;

  explicit LifestyleCropObstruction(QObject* parent = nullptr) : QObject(parent) {}

  static double exploreSlideReferenceHeight(const Profile& profile);
  static double statusBarInsetFractionForHollow(const Profile& profile);
  static double topAppBarRatioForHollow(const Profile& profile);
  static double combinedBottomRatioForHollow(const Profile& profile);
  static double bottomNavBarFractionForHollow(const Profile& profile);
  static double activityCardStackFractionForHollow(const Profile& profile);
  static double publisherStripFractionForHollow(const Profile& profile);
  // All of the above, and the screen's width.
  static LifestyleCropMeasures measure(const Profile& profile);
  // The item's window stands for the screen.
  static Profile profileOf(const QQuickItem* context);

  Q_INVOKABLE LifestyleCropMeasures measuresFor(QQuickItem* context) const {
    return measure(profileOf(context));
  }
};

// The composition guides; the app only ever draws none.
class LifestyleComposition : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("an enumeration")

 public:
  enum Kind { RuleOfThirds, GoldenSpiral, GoldenTriangle, CenterSymmetry, PhiGrid, None };
  Q_ENUM(Kind)

  // "LifestyleCompositionKind.ruleOfThirds" and so on.
  static QString name(Kind kind);
};

// One dark block of the obstruction preview: its rectangle, its corner radii and its label.
struct ObstructionBlock {
  enum Label { Top, Nav, Card, Publisher, BottomAll };
  Label label;
  QRectF rect;
  double topLeft = 0;
  double topRight = 0;
  double bottomRight = 0;
  double bottomLeft = 0;

  QPainterPath shape() const;
};
// The blocks over frame `frame` whose slide (hollow) is `hollowHeight` high.
std::vector<ObstructionBlock> obstructionBlocks(const QRectF& frame, double hollowHeight,
                                                const LifestyleCropMeasures& measures);

// A block's label laid out: the font, its one or two lines (the second cut with "…" when the text
// needs more) and where each line's box is drawn.
struct FittedLabel {
  QFont font;
  QStringList lines;
  std::vector<QRectF> lineBoxes;
};
// Nothing for an empty text, a rectangle too small for a label, or text taller than it fits.
std::optional<FittedLabel> fitObstructionLabel(const QString& text, const QRectF& rect);

// The guide's lines inside `frame`, each line or arc its own contour.
QPainterPath compositionGuidePath(LifestyleComposition::Kind kind, const QRectF& frame);

}  // namespace mrv
