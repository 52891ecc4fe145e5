// The viewer's window: a resizable top-level window holding the control in place, active, with
// its refresh timer running, as a container on a desktop holds it; a status strip under it; the
// keys; and the message loop that serves the window, the control's calls and the audio's blocks.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "OndrelSpectrel2.h"
#include "platform/com/ComPtr.h"
#include "platform/user/User.h"
#include "tools/spectrel/ViewFeeder.h"

class SpectrelContainer;
class Spectrel2EventSink;

struct LiveViewSettings {
  int width = 600;   // the control's size in pixels
  int height = 300;
  std::string title = "spectrel view";
  std::string snapshotFolder = ".";
  // Where s saves the control's properties; empty: a new file in the snapshot folder.
  std::string saveTo;
  // Every event the control fires, one line each on standard output ("MouseMove X=… Y=…").
  bool printEvents = false;
  // Whether the analysis size also sets the block size (no block size was given).
  bool blocksFollowSize = true;
};

// What the keys do, for --help: the mode keys and their modes' names from the control's own list.
std::string LiveViewKeys();

class LiveView {
 public:
  explicit LiveView(LiveViewSettings settings);
  ~LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // Creates the control through its class factory in the window; configure sets it up before it
  // is activated. False with a message.
  bool Create(const std::function<bool(ISpectrel2* control, std::string* error)>& configure, std::string* error);
  // Shows the window, activates the control, starts the feeder and serves everything until the
  // window is closed, q is pressed or the input ends; then stops the feeder (its sound played
  // out), deactivates the control (its refresh timer stopped) and takes the window down. False
  // with a message when the control could not be activated or the input failed.
  bool Run(ViewFeeder& feeder, std::string* error);

  HWND Window() const { return m_window; }

  // For the feeder's thread: blocks wait (false when the notice could not be posted); the input
  // ended, with an error or none.
  bool NotifyBlocks();
  void NotifyEnded(const std::string& error);

 private:
  static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Layout(int clientWidth, int clientHeight);
  bool HandleKey(WPARAM key);
  bool HandleCharacter(WPARAM character);
  void ShowPointer(LONG xValue, LONG yValue);
  void ShowNote(const std::string& note);
  void RedrawStrip();
  void Snapshot();
  void SaveProperties();
  void SendBlocks();
  void Shutdown();
  std::string SettingsLine();

  LiveViewSettings m_settings;
  std::unique_ptr<SpectrelContainer> m_container;
  ComPtr<ISpectrel2> m_control;
  ComPtr<Spectrel2EventSink> m_events;
  DWORD m_cookie = 0;
  HWND m_window = nullptr;
  WNDPROC m_previousProcedure = nullptr;
  ViewFeeder* m_feeder = nullptr;
  SAFEARRAY* m_block = nullptr;
  long long m_blockValues = -1;
  int m_controlWidth = 0;
  int m_controlHeight = 0;
  std::string m_pointer;
  std::string m_note;  // the last action's word, shown with the set-up
  std::string m_failure;  // why the input ended, when it failed
  bool m_apartment = false;
  bool m_shutDown = false;
  std::mutex m_endMutex;
  std::string m_endError;
};
