#include "gst/ControlThread.h"

#include <pthread.h>

ControlThread::ControlThread() : m_thread([this] { Loop(); }) {}

ControlThread::~ControlThread() { Stop({}); }

bool ControlThread::Run(const std::function<void()>& job) {
  Pending pending{job};
  if (!Begin(pending)) return false;
  Finish(pending);
  return true;
}

bool ControlThread::Begin(Pending& job) {
  job.done = false;
  if (std::this_thread::get_id() == m_thread.get_id()) {
    job.work();
    job.done = true;
    return true;
  }
  std::lock_guard guard(m_lock);
  if (m_stopping) return false;
  m_jobs.push_back(&job);
  m_wake.notify_one();
  return true;
}

void ControlThread::Finish(Pending& job) {
  std::unique_lock lock(m_lock);
  m_done.wait(lock, [&] { return job.done; });
}

void ControlThread::Stop(const std::function<void()>& last) {
  {
    std::unique_lock lock(m_lock);
    if (m_stopping) return;
    Pending entry{last};
    if (last) m_jobs.push_back(&entry);
    m_stopping = true;
    m_wake.notify_one();
    if (last) m_done.wait(lock, [&] { return entry.done; });
  }
  if (m_thread.joinable()) m_thread.join();
}

void ControlThread::Loop() {
  pthread_setname_np(pthread_self(), "spectrelvis");
  std::unique_lock lock(m_lock);
  for (;;) {
    m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
    if (m_jobs.empty()) return;  // stopping, with nothing left to do
    Pending* job = m_jobs.front();
    m_jobs.pop_front();
    lock.unlock();
    try {
      job->work();
    } catch (...) {
      // Jobs report their own failures; one that throws (out of memory) has simply not finished.
    }
    lock.lock();
    job->done = true;
    m_done.notify_all();
  }
}
