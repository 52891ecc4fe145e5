// The control with what it keeps to itself opened up for tests: its property record, its engine,
// its scale font and its gradient tables.
#pragma once

#include "component/Spectrel2.h"

class ControlProbe : public CSpectrel2 {
 public:
  using CSpectrel2::Analysis;
  using CSpectrel2::OwnsScaleFont;
  using CSpectrel2::Properties;
  using CSpectrel2::ScaleFontHandle;
  using CSpectrel2::Tables;

 protected:
  ~ControlProbe() = default;
};
