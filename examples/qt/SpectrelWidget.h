// SpectrelWidget: the control as a Qt 6 widget, live, over the C API. Copy this pair into an
// application, push sound into it, and connect pointerEvent to show what lies under the pointer.
//
//   SpectrelWidget* widget = new SpectrelWidget(window);
//   spectrel_set(widget->control(), "VisType", "vtFFTFire");     // any call of spectrel.h
//   widget->push(samples, frames);                                 // interleaved 16-bit, left first
//
// The control runs on its own refresh timer; its ticks arrive in Qt's event loop through a
// socket notifier on the control's descriptor. It repaints when its picture changes, takes the
// widget's size, and gets the widget's pointer input. Everything runs on the GUI thread.
#pragma once

#include <QImage>
#include <QSocketNotifier>
#include <QString>
#include <QWidget>

#include <spectrel.h>

class SpectrelWidget : public QWidget {
  Q_OBJECT

 public:
  explicit SpectrelWidget(QWidget* parent = nullptr);
  ~SpectrelWidget() override;

  // The control, for any call of the C API; null when it could not be made (error() says why).
  spectrel* control() const { return m_control; }
  QString error() const { return m_error; }

  // Frames of interleaved 16-bit samples, as many channels as spectrel_set_format said (2 unless
  // told otherwise).
  void push(const int16_t* samples, size_t frames);

  QSize sizeHint() const override { return {600, 300}; }
  QSize minimumSizeHint() const override { return {SPECTREL_MIN_WIDTH, SPECTREL_MIN_HEIGHT}; }

 signals:
  // Each event of the control: its kind (SPECTREL_EVENT_...), the pixel, the frequency in Hz (the
  // sample index in the waveform mode) and the level in dB there.
  void pointerEvent(int kind, int x, int y, int xValue, int yValue);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  static void OnPicture(void* user, spectrel* control);
  static void OnEvent(void* user, spectrel* control, const spectrel_event* event);
  void Pointer(int action, QMouseEvent* event);
  bool Check(int status);

  spectrel* m_control = nullptr;
  QSocketNotifier* m_notifier = nullptr;
  QImage m_picture;  // the control's size, drawn when its picture changes
  bool m_stale = true;
  QString m_error;
};
