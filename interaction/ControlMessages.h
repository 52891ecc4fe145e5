// The control window's own messages: pointer messages become events carrying the mapped values,
// the background is never erased, and size and position changes keep the control at least at
// its minimum size and at its extent.
//
// Errors in the interaction layer. Handling a message cannot fail: the handler answers whether it
// took the message and writes its result; the value mapping is total (every position maps,
// nothing divides by zero, values beyond 32 bits saturate) and returns its values directly.
#pragma once

#include "OndrelSpectrel2Constants.h"
#include "platform/WinTypes.h"

// Where the events go (the control's event interface); arguments as the events carry them.
class PointerEventSink {
 public:
  virtual void MouseMove(int x, int y, LONG xValue, LONG yValue) = 0;
  virtual void MouseUp(int x, int y, LONG xValue, LONG yValue) = 0;
  virtual void MouseDown(int x, int y, LONG xValue, LONG yValue) = 0;
  virtual void MouseClick(int x, int y) = 0;
  virtual void MouseDblClick() = 0;

 protected:
  ~PointerEventSink() = default;
};

// The handling's own state, kept by the control: the control and its window live on one thread,
// so a plain flag per control needs no thread-local storage (which an unloadable module must not
// leave behind).
struct InteractionState {
  // Set while the control's size or position is being reported or fitted. A site that answers a
  // report by applying a size the control then reports again (one that refuses the minimum, say)
  // would otherwise recurse without end; the nested message gets only the default processing.
  bool adjusting = false;
};

// What the handling needs of the control and its framework.
class InteractionHost {
 public:
  // The properties the mapping reads, as they are at each message.
  virtual const Spectrel2PropertyRecord& MappingProperties() const = 0;
  virtual HWND Window() const = 0;
  // The position rectangle in pixels.
  virtual RECT Position() const = 0;
  // Tells the in-place site of a new position when there is one and the control is active.
  virtual void ReportPosition(const RECT& position) = 0;
  // The position fit: sizes the rectangle from its top left to the extent and applies it.
  virtual void FitPosition(const RECT& position) = 0;
  virtual PointerEventSink& Events() = 0;
  virtual InteractionState& Interaction() = 0;

 protected:
  ~InteractionHost() = default;
};

// "-00" measured on the window's own surface in its default font (zero without a window).
SIZE MeasureLabelSize(HWND window);

// Handles msg when it is one of the control's own; returns true when the message is done, false
// when the default window processing is to follow (size and position changes after their own
// handling, and every message that is not the control's).
bool HandleControlMessage(InteractionHost& host, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
