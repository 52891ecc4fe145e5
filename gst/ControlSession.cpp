#include "gst/ControlSession.h"

namespace {

// The control's size until the stream's caps give one.
constexpr int InitialWidth = 800;
constexpr int InitialHeight = 400;

}  // namespace

ControlSession::ControlSession(GstElement* element, GObjectClass* klass) : m_element(element), m_settings(klass) {}

ControlSession::~ControlSession() { Stop(); }

std::shared_ptr<ControlThread> ControlSession::Thread() {
  std::lock_guard guard(m_lock);
  return m_thread;
}

bool ControlSession::Start() {
  std::string error;
  const SpectrelLibrary* library = OpenSpectrelLibrary(&error);
  if (!library) {
    GST_ELEMENT_ERROR(m_element, LIBRARY, INIT, ("The control's library cannot be opened."), ("%s", error.c_str()));
    return false;
  }
  enum class Outcome { Started, NoThread, NoControl, Refused } outcome = Outcome::Started;
  {
    // The messages go out once the lock is released: a bus handler may ask for a property.
    std::lock_guard guard(m_lock);
    std::shared_ptr<ControlThread> thread;
    try {
      thread = std::make_shared<ControlThread>();
    } catch (const std::exception& failure) {
      error = failure.what();
      outcome = Outcome::NoThread;
    }
    if (thread) {
      thread->Run([&] {
        m_control = VisControl::Create(*library, InitialWidth, InitialHeight, &error);
        if (!m_control)
          outcome = Outcome::NoControl;
        else if (!m_control->ApplyAll(m_settings, &error))
          outcome = Outcome::Refused;
      });
      if (outcome == Outcome::Started)
        m_thread = std::move(thread);
      else
        thread->Stop([&] { m_control.reset(); });
    }
  }
  switch (outcome) {
    case Outcome::Started: return true;
    case Outcome::NoThread:
      GST_ELEMENT_ERROR(m_element, RESOURCE, FAILED, ("The control's thread cannot be started."),
                        ("%s", error.c_str()));
      break;
    case Outcome::NoControl:
      GST_ELEMENT_ERROR(m_element, LIBRARY, INIT, ("The control cannot be made."), ("%s", error.c_str()));
      break;
    case Outcome::Refused:
      GST_ELEMENT_ERROR(m_element, LIBRARY, SETTINGS, ("The control does not take the properties given."),
                        ("%s", error.c_str()));
      break;
  }
  return false;
}

void ControlSession::Stop() {
  std::shared_ptr<ControlThread> thread;
  {
    std::lock_guard guard(m_lock);
    thread.swap(m_thread);
  }
  if (thread) thread->Stop([&] { m_control.reset(); });
}

bool ControlSession::Run(const std::function<void(VisControl&)>& work) {
  std::shared_ptr<ControlThread> thread = Thread();
  bool ran = false;
  if (thread) {
    thread->Run([&] {
      if (!m_control) return;
      work(*m_control);
      ran = true;
    });
  }
  return ran;
}

void ControlSession::Begin(Pending& pending, std::function<void(VisControl&)> work) {
  pending.ran = false;
  pending.thread = Thread();
  pending.job.work = [this, &pending, work = std::move(work)] {
    if (!m_control) return;
    work(*m_control);
    pending.ran = true;
  };
  if (pending.thread && !pending.thread->Begin(pending.job)) pending.thread.reset();
}

bool ControlSession::Finish(Pending& pending) {
  if (pending.thread) pending.thread->Finish(pending.job);
  pending.thread.reset();
  return pending.ran;
}

void ControlSession::SetProperty(guint id, const GValue* value, const char* name) {
  std::shared_ptr<ControlThread> thread;
  {
    std::lock_guard guard(m_lock);
    m_settings.Set(id, value);
    thread = m_thread;
  }
  if (id == PROP_POST_MESSAGES) {
    m_postMessages = g_value_get_boolean(value);
    return;
  }
  if (!thread) return;
  bool applied = true;
  int sizeBefore = 0, sizeAfter = 0;
  std::string error;
  thread->Run([&] {
    if (!m_control) return;
    sizeBefore = m_control->AnalysisSize();
    applied = m_control->Apply(id, value, &error);
    sizeAfter = m_control->AnalysisSize();
  });
  ++m_changes;
  if (!applied)
    GST_ELEMENT_WARNING(m_element, LIBRARY, SETTINGS, ("The control does not take the %s given.", name),
                        ("%s", error.c_str()));
  // A new analysis size changes how far the picture lags the sound.
  if (sizeAfter != sizeBefore) gst_element_post_message(m_element, gst_message_new_latency(GST_OBJECT(m_element)));
}

void ControlSession::GetProperty(guint id, GValue* value) {
  if (IsControlProperty(id) && id != PROP_LOCATION && id != PROP_SETTINGS) {
    bool read = false;
    Run([&](VisControl& control) { read = control.Read(id, value); });
    if (read) return;
  }
  std::lock_guard guard(m_lock);
  g_value_copy(m_settings.Value(id), value);
}
