// The one thread an element keeps for its control. The C API lets a control be used only from
// the thread that created it, while GStreamer calls an element from the streaming thread, the
// application's thread and others; every call on the control is a job run here, in the order
// the jobs come. A caller waits for its job, or goes on meanwhile and waits later.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class ControlThread {
 public:
  // A job begun and not yet waited for; it must stay where it is until Finish returns.
  struct Pending {
    std::function<void()> work;
    bool done = false;
  };

  ControlThread();
  // Stops the thread as Stop does, with no last job.
  ~ControlThread();
  ControlThread(const ControlThread&) = delete;
  ControlThread& operator=(const ControlThread&) = delete;

  // Runs job on the thread and returns when it is done; false, without running it, once the
  // thread has stopped. On the thread itself the job runs at once.
  bool Run(const std::function<void()>& job);
  // The same in two halves: Begin hands the job over (false, not run, once stopped), Finish
  // waits until it is done.
  bool Begin(Pending& job);
  void Finish(Pending& job);
  // Runs last after the jobs already waiting, then ends the thread and joins it; jobs asked for
  // later are refused. Called once, from a thread other than this one.
  void Stop(const std::function<void()>& last);

 private:
  void Loop();

  std::mutex m_lock;
  std::condition_variable m_wake;  // a job came, or the end
  std::condition_variable m_done;  // a job is done
  std::deque<Pending*> m_jobs;
  bool m_stopping = false;
  std::thread m_thread;  // started last, once the members above exist
};
