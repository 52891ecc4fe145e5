// Windows, window classes, message queues, painting and input, with the platform's names,
// signatures and parameter packing. One message queue per thread, created on first use.
#pragma once

#include "platform/Status.h"
#include "platform/WinTypes.h"

using ATOM = WORD;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// ---- class styles, window styles
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
// Parent for message-only windows (never shown, never painted; used for apartments' call delivery).
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3));

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;  // a brush handle, or (HBRUSH)(COLOR_xxx + 1) for a system colour
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct CREATESTRUCT {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// ---- messages
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_KEYLAST = 0x0109;
constexpr UINT WM_MOUSELAST = 0x020D;
constexpr LRESULT MA_ACTIVATE = 1;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
// WM_MOUSEWHEEL: the key state in the low word of wParam, the signed distance turned in the high
// word, in multiples of WHEEL_DELTA per notch away from the user; lParam is the pointer position
// in screen coordinates.
constexpr int WHEEL_DELTA = 120;
constexpr WPARAM MAKEWPARAM(int lo, int hi) {
  return static_cast<WPARAM>(static_cast<DWORD>(static_cast<WORD>(lo)) | (static_cast<DWORD>(static_cast<WORD>(hi)) << 16));
}
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<SHORT>(HIWORD(wp)); }
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM wp) { return LOWORD(wp); }

// Key messages: wParam is the virtual key; lParam holds the repeat count (bits 0 to 15), the
// scan code (16 to 23), the context bit (29, Alt held), the previous state (30) and the
// transition (31, set on release). Letters and digits are their upper-case ASCII codes.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_PAUSE = 0x13;
constexpr WPARAM VK_CAPITAL = 0x14;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_NUMPAD0 = 0x60;  // to VK_NUMPAD9 = 0x69
constexpr WPARAM VK_MULTIPLY = 0x6A;
constexpr WPARAM VK_ADD = 0x6B;
constexpr WPARAM VK_SUBTRACT = 0x6D;
constexpr WPARAM VK_DECIMAL = 0x6E;
constexpr WPARAM VK_DIVIDE = 0x6F;
constexpr WPARAM VK_F1 = 0x70;  // to VK_F24 = 0x87
constexpr WPARAM VK_OEM_1 = 0xBA;  // ;:
constexpr WPARAM VK_OEM_PLUS = 0xBB;
constexpr WPARAM VK_OEM_COMMA = 0xBC;
constexpr WPARAM VK_OEM_MINUS = 0xBD;
constexpr WPARAM VK_OEM_PERIOD = 0xBE;
constexpr WPARAM VK_OEM_2 = 0xBF;  // /?
constexpr WPARAM VK_OEM_3 = 0xC0;  // `~
constexpr WPARAM VK_OEM_4 = 0xDB;  // [{
constexpr WPARAM VK_OEM_5 = 0xDC;  // \|
constexpr WPARAM VK_OEM_6 = 0xDD;  // ]}
constexpr WPARAM VK_OEM_7 = 0xDE;  // '"

// WM_GETMINMAXINFO: lParam points at one, filled with the defaults; a window changes what it
// wants. The window system holds a top-level window that the user resizes within the track sizes.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

// Positions travel as signed 16-bit halves of LPARAM: x low, y high.
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(lo))) |
                             (static_cast<DWORD>(static_cast<WORD>(hi)) << 16));
}
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp))); }

// ---- classes and windows
ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASS* out);
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
HWND GetParent(HWND hwnd);
// The title a window was created with or last given; a display shows it on top-level windows.
int GetWindowText(HWND hwnd, LPSTR text, int size);  // characters copied, without the terminator
BOOL SetWindowText(HWND hwnd, LPCSTR text);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_USERDATA = -21;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);  // returns the previous value
DWORD GetClassLong(HWND hwnd, int index);
constexpr int GCL_STYLE = -26;
constexpr int GCLP_HBRBACKGROUND = -10;
constexpr int GCLP_WNDPROC = -24;
constexpr int GCL_CBWNDEXTRA = -18;
constexpr int GCL_CBCLSEXTRA = -20;
constexpr int GCW_ATOM = -32;
// The pointer-sized form, for the brush and procedure; GetClassLong answers 0 for a value that
// does not fit in 32 bits.
ULONG_PTR GetClassLongPtr(HWND hwnd, int index);

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
// Both send WM_MOVE (client origin in the parent) and WM_SIZE (client size) when they change.
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<LONG_PTR>(1));
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);  // in the parent's client coordinates (screen for top level)
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// ---- queues and messages
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wp, LPARAM lp);
// Direct on the window's thread; from another thread queued to the owner and waited for (the
// waiting thread keeps serving sent messages addressed to it).
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);  // 0 on WM_QUIT, -1 on error
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
// A WM_TIMER with a procedure in lParam calls that procedure instead of the window's, and only
// when the calling thread holds such a timer: a message posted with a made-up lParam calls
// nothing.
LRESULT DispatchMessage(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
void PostQuitMessage(int exitCode);
DWORD GetMessageTime();
// QS_ bits of what the calling thread's queue holds: the high word what is there now, the low word
// the same (every message counts as new until it is retrieved).
DWORD GetQueueStatus(UINT flags);
// Platform-own, for a host that runs its own main loop (a toolkit's): a descriptor of the calling
// thread's queue that is readable whenever something arrives in it (a post, a call or message
// from another thread, input, a quit, a paint) and stays readable until a retrieval of that
// thread (PeekMessage, GetMessage) finds nothing left to deliver. Watch it for reading, then
// pump the queue empty. It belongs to the platform, stays open for as long as the thread's
// queue, and is never read or closed by the host; -1 when none can be made.
int UserQueueDescriptor();

// ---- timers
// A timer belongs to the thread that sets it: a window's timer (hwnd given, a window of the
// calling thread, id chosen by the caller) or a thread timer (hwnd null, id chosen by SetTimer).
// Its WM_TIMER is never queued: the thread's own retrievals (GetMessage, PeekMessage, and so every
// message wait that pumps) make it when the deadline has passed and nothing else is there to
// deliver, after posted and input messages, the quit and paints; one at most per timer, however
// many intervals have passed. Its next deadline is counted from that retrieval (PM_NOREMOVE
// leaves the timer due). MsgWaitForMultipleObjects wakes for it under QS_TIMER, GetQueueStatus
// reports it, and the queue's descriptor becomes readable at the deadline. wParam is the
// timer's identifier, lParam the procedure given to SetTimer (or 0).
using TIMERPROC = void (*)(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;  // milliseconds; shorter intervals are raised to it
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;  // longer ones are lowered to it
// Sets a timer, or replaces one of the same window (null: the thread) and identifier, which then
// counts its interval anew. A window's timer answers id (1 for id 0), a thread timer its new
// identifier, or id when that names a thread timer of the calling thread already. 0 for a
// window that is not the calling thread's, or when no more timers can be had.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
// Ends the timer: no message of it is made from then on. FALSE when the calling thread holds no
// such timer. Destroying a window ends its timers, and a thread's end its own.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// ---- painting
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);  // rect NULL: the whole client area
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL UpdateWindow(HWND hwnd);  // sends WM_PAINT at once when the update region is not empty
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
// A drawing surface onto the window's own backing store, clipped to it; GetDC(NULL) is the screen.
HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// Brushes are system colours: (HBRUSH)(COLOR_xxx + 1), which is also what GetSysColorBrush
// returns; FillRect fails for any other brush. Fills left … right − 1, top … bottom − 1.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
HBRUSH GetSysColorBrush(int index);

// ---- double clicks
UINT GetDoubleClickTime();  // milliseconds, 500
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
int GetSystemMetrics(int index);

// ---- threads, events, waits
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD QS_KEY = 0x0001;
constexpr DWORD QS_MOUSEMOVE = 0x0002;
constexpr DWORD QS_MOUSEBUTTON = 0x0004;
constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
constexpr DWORD QS_ALLINPUT = 0x04FF;
constexpr DWORD STILL_ACTIVE = 259;      // exit code of a thread that still runs
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
HANDLE CreateThread(void* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, DWORD* threadId);
HANDLE CreateEvent(void* security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// Returns WAIT_OBJECT_0 + i when handle i is signalled, WAIT_OBJECT_0 + count when a message of
// the wake mask arrived in the calling thread's queue, WAIT_TIMEOUT or WAIT_FAILED.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask);
BOOL CloseHandle(HANDLE handle);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
void Sleep(DWORD milliseconds);
DWORD GetCurrentThreadId();
DWORD GetTickCount();

// ---- input injection and display backends (platform-own, for hosts and tests)
// Pointer input at client coordinates of a window; the window system turns it into WM_MOUSEMOVE,
// WM_LBUTTONDOWN, WM_LBUTTONUP and, for classes with CS_DBLCLKS, a second press within the
// double-click time and distance into WM_LBUTTONDBLCLK. timeMs is the event's time stamp.
enum class PointerAction { Move, LeftDown, LeftUp };
BOOL UserInjectPointer(HWND hwnd, PointerAction action, int x, int y, DWORD timeMs);

// Every window, child windows included, owns a backing store of its client size. A display backend
// is told which area of which window changed, so a host can present it. The headless backend (the
// default) shows nothing. A backend is called on the thread that made the change, with no lock of
// the window system held; it must stay alive until it has been replaced and calls in flight ended.
struct IDisplayBackend {
  virtual void WindowCreated(HWND window) = 0;
  virtual void WindowDestroyed(HWND window) = 0;
  virtual void WindowResized(HWND window, int width, int height) = 0;
  virtual void AreaChanged(HWND window, const RECT& area) = 0;  // client coordinates of window

 protected:
  ~IDisplayBackend() = default;
};
void UserSetDisplayBackend(IDisplayBackend* backend);  // NULL: headless
// The backing store of a window (32-bit bitmap of its client size), for presenting and tests.
HBITMAP UserGetWindowBitmap(HWND hwnd);
// Composes a window and its visible descendants (each at its position) into target, from target's
// origin; for presenting a top-level window and for screenshots.
BOOL UserComposeWindow(HWND hwnd, HBITMAP target);

// ---- the display (platform-own, for hosts and tests)
// Where top-level windows are shown. Headless is the default: windows live only in their backing
// stores. X11 makes every top-level window an X window that presents the window composed with
// its child windows and turns the server's input into window messages; the thread that opens it
// serves the connection from its message waits (GetMessage, PeekMessage, MsgWaitForMultipleObjects).
enum class DisplayKind { Headless, X11 };
// The environment variable that chooses for hosts which ask for "auto": "x11" or "headless".
constexpr char DisplayEnvironmentVariable[] = "ONDREL_DISPLAY";
// Opens the display for the process: choice "x11", "headless" or "auto" (NULL is "auto"). An
// explicit choice wins; for "auto" the environment variable decides when it is set, and
// otherwise X11 is used when the server named by displayName (NULL: $DISPLAY) can be reached.
// S_OK with *kind set; E_INVALIDARG for a choice (or environment value) not among those; E_FAIL
// when X11 was asked for and cannot be had (the display stays headless). message, when given,
// receives one line saying what was chosen or why it failed. Call before windows are made.
HRESULT UserOpenDisplay(LPCSTR choice, LPCSTR displayName, DisplayKind* kind, char* message, int messageSize);
// Goes back to headless and closes the connection; on the thread that opened it, once no other
// thread draws into windows.
void UserCloseDisplay();
DisplayKind UserDisplayKind();
// The backend in use (never null), for hosts that wrap it; give it back to UserSetDisplayBackend.
IDisplayBackend* UserGetDisplayBackend();
// The X window that shows a top-level window, 0 when there is none (headless, child windows).
unsigned long UserX11Window(HWND hwnd);
