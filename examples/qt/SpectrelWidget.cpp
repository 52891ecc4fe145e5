#include "SpectrelWidget.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

SpectrelWidget::SpectrelWidget(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);  // moves without a button pressed report too
  setAttribute(Qt::WA_OpaquePaintEvent);  // the control paints every pixel
  const QSize size = sizeHint();
  if (!Check(spectrel_create(size.width(), size.height(), nullptr, &m_control))) return;
  spectrel_on_picture(m_control, &SpectrelWidget::OnPicture, this);
  spectrel_on_event(m_control, &SpectrelWidget::OnEvent, this);
  int fd = -1;
  if (!Check(spectrel_set_live(m_control, 1)) || !Check(spectrel_fd(m_control, &fd))) return;
  // The control's ticks and repaints wait in its thread's queue until dispatched.
  m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] { Check(spectrel_dispatch(m_control)); });
}

SpectrelWidget::~SpectrelWidget() {
  delete m_notifier;
  spectrel_destroy(m_control);
}

bool SpectrelWidget::Check(int status) {
  if (status == SPECTREL_OK) return true;
  m_error = QString::fromUtf8(spectrel_errmsg());
  return false;
}

void SpectrelWidget::push(const int16_t* samples, size_t frames) {
  if (m_control) Check(spectrel_push_s16(m_control, samples, frames));
}

void SpectrelWidget::OnPicture(void* user, spectrel*) {
  auto* self = static_cast<SpectrelWidget*>(user);
  self->m_stale = true;
  self->update();
}

void SpectrelWidget::OnEvent(void* user, spectrel*, const spectrel_event* e) {
  emit static_cast<SpectrelWidget*>(user)->pointerEvent(e->kind, e->x, e->y, e->x_value, e->y_value);
}

void SpectrelWidget::resizeEvent(QResizeEvent*) {
  if (!m_control) return;
  const int w = std::clamp(width(), SPECTREL_MIN_WIDTH, SPECTREL_MAX_SIDE);
  const int h = std::clamp(height(), SPECTREL_MIN_HEIGHT, SPECTREL_MAX_SIDE);
  Check(spectrel_resize(m_control, w, h));
  m_stale = true;
}

void SpectrelWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  int w = 0, h = 0;
  if (!m_control || spectrel_size(m_control, &w, &h) != SPECTREL_OK) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  if (m_stale || m_picture.size() != QSize(w, h)) {
    if (m_picture.size() != QSize(w, h)) m_picture = QImage(w, h, QImage::Format_RGB32);
    // Qt's RGB32 is B, G, R, 255 in memory on this machine: the control's BGRA.
    Check(spectrel_draw(m_control, m_picture.bits(), w, h, static_cast<size_t>(m_picture.bytesPerLine()),
                        SPECTREL_PIXELS_BGRA));
    m_stale = false;
  }
  painter.drawImage(0, 0, m_picture);
}

void SpectrelWidget::Pointer(int action, QMouseEvent* event) {
  if (!m_control) return;
  const QPoint p = event->position().toPoint();
  Check(spectrel_pointer(m_control, action, p.x(), p.y(), static_cast<uint32_t>(event->timestamp())));
}

void SpectrelWidget::mouseMoveEvent(QMouseEvent* event) { Pointer(SPECTREL_POINTER_MOVE, event); }

void SpectrelWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Pointer(SPECTREL_POINTER_PRESS, event);
}

void SpectrelWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Pointer(SPECTREL_POINTER_RELEASE, event);
}

// Qt makes the second press a double click; the control tells double clicks apart itself.
void SpectrelWidget::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }
