// An element's control from READY down to NULL: the library opened, the control thread started,
// the control made on it and given the application's values. Property changes and reads from
// any thread reach the control through that thread; before READY and after NULL they only touch
// the values kept for it.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "gst/ControlThread.h"
#include "gst/VisControl.h"
#include "gst/VisProperties.h"

class ControlSession {
 public:
  ControlSession(GstElement* element, GObjectClass* klass);
  ~ControlSession();
  ControlSession(const ControlSession&) = delete;
  ControlSession& operator=(const ControlSession&) = delete;

  // NULL to READY: false, with an error message posted, when the library cannot be opened, the
  // control cannot be made or refuses one of the application's values.
  bool Start();
  // READY to NULL: the control is destroyed and its thread ends.
  void Stop();

  // From any thread. A value the control refuses while it runs is posted as a warning naming
  // the property.
  void SetProperty(guint id, const GValue* value, const char* name);
  void GetProperty(guint id, GValue* value);
  bool PostMessages() const { return m_postMessages; }

  // Runs work with the control on its thread and waits for it; false when there is no control.
  bool Run(const std::function<void(VisControl&)>& work);
  // The same in two halves, for a caller that goes on meanwhile: Begin hands the work over,
  // Finish waits for it and says whether there was a control to do it. A Pending stays where it
  // is from Begin until Finish returns.
  struct Pending {
    std::shared_ptr<ControlThread> thread;
    ControlThread::Pending job;
    bool ran = false;
  };
  void Begin(Pending& pending, std::function<void(VisControl&)> work);
  bool Finish(Pending& pending);
  // Counts the changes made to the running control's properties, so that the stream can tell
  // that what a frame needs may have changed.
  unsigned Changes() const { return m_changes; }

 private:
  std::shared_ptr<ControlThread> Thread();

  GstElement* m_element;
  std::mutex m_lock;  // the values and the thread
  VisSettings m_settings;
  std::shared_ptr<ControlThread> m_thread;
  std::unique_ptr<VisControl> m_control;  // on the control thread only
  std::atomic<bool> m_postMessages{false};
  std::atomic<unsigned> m_changes{0};
};
