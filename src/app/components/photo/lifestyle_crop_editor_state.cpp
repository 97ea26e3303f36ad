/*
 * Runs the crop editor: decodes and filters the picture off the interface thread, keeps the one
 * transform that pan, zoom, fling and snap all write, and cuts out the visible part. Picture and
 * layout may arrive in either order; whichever comes second triggers applyLayout, which makes the
 * editor ready and sets the cover view. Gesture and fling steps go through setViewTransform, which
 * restarts the idle wait, while the editor's own moves go through writeProgrammatic, which does
 * not. A handle gives code outside the view the readiness and the crop.
 */
#include "app/components/photo/lifestyle_crop_editor_state.h"

#include <QPainter>
#include <cmath>

#include "app/services/storage_service.h"
#include "engine/async.h"
#include "engine/off_thread.h"
#include "platform/images/image_codec.h"

namespace mrv {

using namespace lifestyle_crop;

namespace {

const QString kNotMounted = QStringLiteral("LifestyleInteractiveCropEditor 未挂载");
const QString kNotReady = QStringLiteral("图片或布局未就绪");

qint64 elapsedMillis(qint64 sinceMicros) {
  return (clock().nowMicros() - sinceMicros) / 1000;
}

}  // namespace

LifestyleInteractiveCropHandle::LifestyleInteractiveCropHandle(QObject* parent) : QObject(parent) {}

LifestyleInteractiveCropHandle::~LifestyleInteractiveCropHandle() = default;

bool LifestyleInteractiveCropHandle::isReady() const {
  return m_state && m_state->isReady();
}

QCoro::Task<QImage> LifestyleInteractiveCropHandle::croppedBitmap() const {
  if (!m_state) throw StateError(kNotMounted);
  auto crop = m_state->croppedBitmap();
  co_return co_await std::move(crop);
}

LifestyleCropEditorState::LifestyleCropEditorState(QObject* parent) : QObject(parent) {}

LifestyleCropEditorState::~LifestyleCropEditorState() {
  // Only a handle that still points here lets go: a newer editor may have taken it.
  if (m_handle && m_handle->m_state == this) {
    // Cleared by hand and before the signal: a QPointer would empty itself later and silently, and
    // listeners must already read "not ready" here.
    m_handle->m_state = nullptr;
    emit m_handle->readyChanged();
  }
}

void LifestyleCropEditorState::setFile(const QString& file) {
  // The first non-empty path wins; an empty one leaves the slot open for a later call.
  if (!m_file.isEmpty() || file.isEmpty()) return;
  m_file = file;
  emit fileChanged();
  spawn(load(file), QStringLiteral("LifestyleCropEditorState.load"));
}

void LifestyleCropEditorState::setHandle(LifestyleInteractiveCropHandle* handle) {
  if (m_handle == handle) return;
  if (m_handle && m_handle->m_state == this) {
    m_handle->m_state = nullptr;
    emit m_handle->readyChanged();
  }
  m_handle = handle;
  if (m_handle) {
    // This may take the handle over from another editor, which is not told. That is why an editor
    // compares the handle's state with itself before clearing it or signalling through it.
    m_handle->m_state = this;
    emit m_handle->readyChanged();
  }
  emit handleChanged();
}

void LifestyleCropEditorState::setColorMatrix(const QList<double>& given) {
  // No filter given (or not a 4 x 5 matrix): the picture is shown as it is.
  const QList<double> matrix = given.size() == 20 ? given : identityColorMatrix();
  if (matrix == m_colorMatrix) return;
  m_colorMatrix = matrix;
  emit colorMatrixChanged();
  // Without a picture there is nothing to filter yet; load() applies the stored matrix once it has
  // decoded one.
  if (hasImage()) spawn(refilter(), QStringLiteral("LifestyleCropEditorState.refilter"));
}

QCoro::Task<> LifestyleCropEditorState::loaded() {
  co_await m_loaded;
}

QCoro::Task<> LifestyleCropEditorState::load(QString file) {
  QPointer<LifestyleCropEditorState> self(this);
  Completer<> done = m_loaded;
  auto decode = runOffThread([file] { return platform::images::decodeImageFile(file).image; });
  QImage image = co_await std::move(decode);
  // The editor may have been destroyed during the decode, so no member may be touched before this
  // check.
  if (!self) co_return;
  // An image that never decodes leaves the editor on its progress indicator.
  if (!image.isNull()) {
    m_image = std::move(image);
    m_display = m_image;
    emit imageChanged();
    emit displayImageChanged();
    // The unfiltered picture is already on show at this point; the filtered one replaces it when
    // it is done.
    if (!isIdentityMatrix(m_colorMatrix)) {
      spawn(refilter(), QStringLiteral("LifestyleCropEditorState.refilter"));
    }
    // The layout came first and could only store its box, so its work is done now.
    if (m_box) applyLayout();
    setReadyState();
  }
  done.complete();
}

QCoro::Task<> LifestyleCropEditorState::refilter() {
  QPointer<LifestyleCropEditorState> self(this);
  const int generation = ++m_filterGeneration;
  // Image and matrix are captured by value (QImage shares its pixels, so this is cheap), and the
  // worker never reads members that the interface thread may replace. It starts from m_image, not
  // m_display, so filters do not pile up on each other.
  auto filter = runOffThread([image = m_image, matrix = m_colorMatrix] {
    return isIdentityMatrix(matrix) ? image : applyColorMatrixToImage(image, matrix);
  });
  QImage filtered = co_await std::move(filter);
  // A later choice wins, whichever finishes first.
  if (!self || generation != m_filterGeneration) co_return;
  m_display = std::move(filtered);
  emit displayImageChanged();
}

void LifestyleCropEditorState::setReadyState() {
  // m_ready holds the last announced answer; isReady() is computed afresh, and a signal goes out
  // only when the two differ.
  if (m_ready == isReady()) return;
  m_ready = isReady();
  emit readyChanged();
  if (m_handle && m_handle->m_state == this) emit m_handle->readyChanged();
}

void LifestyleCropEditorState::layout(double width, double height, double devicePixelRatio) {
  m_box = QSizeF(width, height);
  m_devicePixelRatio = devicePixelRatio;
  if (hasImage()) applyLayout();
}

void LifestyleCropEditorState::updateChildSize() {
  const QSizeF child = childLogicalSize(m_image.size(), m_devicePixelRatio);
  if (child == m_childSize) return;
  m_childSize = child;
  emit childSizeChanged();
}

void LifestyleCropEditorState::applyLayout() {
  const QSizeF box = *m_box;
  // The visible frame in the viewer's coordinates, shifted by the outsets that surround it;
  // croppedBitmap maps this rectangle back onto the picture.
  m_inner = QRectF(kOutsetX, kOutsetY, box.width(), box.height());
  updateChildSize();
  setReadyState();
  // The cover view, for each new viewport or bitmap size. Written at once rather than after the
  // frame: Qt lets a layout write the transform, so the image never shows uncovered.
  if (box.width() < kMinViewport || box.height() < kMinViewport) return;
  // A repeated layout of nearly the same size must not throw away the member's framing.
  if (sameLayout(m_lastViewport, m_lastPixels, box, m_image.size())) return;
  m_lastViewport = expandedViewport(box);
  m_lastPixels = m_image.size();
  // Whatever is still running was started for the old layout and would move the view away from the
  // new cover.
  m_idleTimer.cancel();
  m_snapTicker.cancel();
  m_flingTicker.cancel();
  writeProgrammatic(coverTransform(m_lastViewport, m_childSize));
}

void LifestyleCropEditorState::writeTransform(const CropTransform& transform) {
  if (transform == m_transform) return;
  m_transform = transform;
  emit transformChanged();
}

void LifestyleCropEditorState::writeProgrammatic(const CropTransform& transform) {
  // Raised while transformChanged is emitted, so a slot that answers by panning or zooming starts
  // no idle wait.
  m_programmatic = true;
  writeTransform(transform);
  m_programmatic = false;
}

void LifestyleCropEditorState::setViewTransform(const CropTransform& transform) {
  writeTransform(transform);
  // Each gesture step and each step of a fling restarts the wait, so the snap comes after the
  // member has held still for the whole delay.
  if (m_programmatic || isSnapping()) return;
  m_idleTimer = clock().singleShot(kIdleDelay, [this] { runIdleSnap(); });
}

void LifestyleCropEditorState::beginGesture() {
  m_flingTicker.cancel();
}

void LifestyleCropEditorState::panBy(double dx, double dy) {
  if (!hasImage()) return;
  const CropTransform moved{m_transform.k, m_transform.tx + dx, m_transform.ty + dy};
  setViewTransform(keptInReach(moved, expandedViewport(m_box.value_or(QSizeF())), m_childSize));
}

void LifestyleCropEditorState::zoomBy(double factor, double focalX, double focalY) {
  if (!hasImage()) return;
  const CropTransform zoomed = zoomedAbout(m_transform, factor, QPointF(focalX, focalY));
  setViewTransform(keptInReach(zoomed, expandedViewport(m_box.value_or(QSizeF())), m_childSize));
}

void LifestyleCropEditorState::fling(double velocityX, double velocityY) {
  m_flingVelocity = QPointF(velocityX, velocityY);
  // The speed is the length of both components: 30 and 40 px/s make 50, above the limit of 20, so
  // the ticker starts.
  if (!hasImage() || std::hypot(velocityX, velocityY) < kFlingStopSpeed) return;
  m_flingLastTick = clock().nowMicros();
  m_flingTicker = clock().periodic(kFrameInterval, [this] { flingTick(); });
}

void LifestyleCropEditorState::flingTick() {
  const double seconds = (clock().nowMicros() - m_flingLastTick) / 1e6;
  m_flingLastTick = clock().nowMicros();
  // Uses the time really elapsed, so a late tick covers its full distance. At 1000 px/s and 16 ms
  // the decay is e^(-16/325), about 0.952: the step is 1000 * 0.325 * 0.048, about 15.6 px, and
  // 952 px/s remain.
  const double decay = std::exp(-seconds * 1000 / static_cast<double>(kFlingTimeConstant.count()));
  // The distance covered while the speed decays over this step.
  const QPointF step = m_flingVelocity * (kFlingTimeConstant.count() / 1000.0) * (1 - decay);
  m_flingVelocity *= decay;
  // Going through panBy gives the fling the same reach limits and the same idle wait as a drag.
  panBy(step.x(), step.y());
  if (std::hypot(m_flingVelocity.x(), m_flingVelocity.y()) < kFlingStopSpeed) {
    m_flingTicker.cancel();
  }
}

void LifestyleCropEditorState::runIdleSnap() {
  // The stored viewport is zero until applyLayout has written a cover view, so there is nothing to
  // return to before that.
  if (!isReady() || m_lastViewport.width() < kMinViewport ||
      m_lastViewport.height() < kMinViewport) {
    return;
  }
  const CropTransform cover = coverTransform(m_lastViewport, m_childSize);
  if (idleSnapDecision(m_transform, cover) != IdleSnap::SnapToCover) return;
  m_idleTimer.cancel();
  m_flingTicker.cancel();
  // Start and target stay fixed for the whole snap; each tick interpolates between them rather
  // than from the current view, so rounding does not add up.
  m_snapStart = m_transform;
  m_snapTarget = cover;
  m_snapStartedAt = clock().nowMicros();
  m_snapTicker = clock().periodic(kFrameInterval, [this] { snapTick(); });
}

void LifestyleCropEditorState::snapTick() {
  // Progress follows the clock, not the number of ticks, and is capped at 1, so a late last tick
  // ends on the cover view instead of passing it.
  const double value = std::min(1.0, static_cast<double>(elapsedMillis(m_snapStartedAt)) /
                                         static_cast<double>(kSnapDuration.count()));
  writeProgrammatic(lerp(m_snapStart, m_snapTarget, easeOutCubic(value)));
  if (value >= 1) m_snapTicker.cancel();
}

QCoro::Task<QImage> LifestyleCropEditorState::croppedBitmap() const {
  if (!isReady()) throw StateError(kNotReady);
  // The visible frame becomes fractions of the picture, is trimmed to the frame's aspect, then
  // turned into pixels. The colour filter plays no part, since m_image is the unfiltered picture.
  const QRectF raw = rawNormalizedCrop(m_transform, *m_inner, m_childSize);
  const QRectF crop = aspectAdjustedCrop(raw, m_image.size(), m_inner->width() / m_inner->height());
  const PixelCrop pixels = pixelCrop(crop, m_image.size());
  // The job holds its own image and rectangle, so the member may go on moving the view, or close
  // the editor, while it draws.
  auto draw = runOffThread([image = m_image, pixels] {
    QImage out(pixels.size, image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                    : QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, and transparent parts of the picture would let them
    // show through.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels.size)), image, pixels.source);
    return out;
  });
  co_return co_await std::move(draw);
}

}  // namespace mrv
