// The one rule by which every spectrum mode turns a level in dB into a plot row.
#pragma once

#include <cstdint>

#include "platform/WinTypes.h"
#include "render/PlotLayout.h"

// Level scale height in dB: 0 dB on row 0 and −91 dB on the plot's height with the default band.
constexpr double LevelScaleDb = 91.0;

// The row of a level on a plot plotHeight rows tall, within the band: |level| / 91 of the plot
// below the full scale's top, less the band's offset, stretched by its scale; in double precision
// and truncated. The row may lie outside the plot; a NaN level lands far below it, like silence.
std::int32_t LevelToRow(float level, int plotHeight, const LevelBand& band);
// LevelToRow of levels[0 … count − 1] into rows, in one loop rather than a call per level, on the
// widest kernel path the processor has (the same rows on every path).
void LevelsToRows(const float* levels, int count, int plotHeight, const LevelBand& band, std::int32_t* rows);
void LevelsToRowsAvx2(const float* levels, int count, int plotHeight, const LevelBand& band, std::int32_t* rows);
// The same rows written into points[0 … count − 1].y, their x left as they are.
void LevelsToPointRows(const float* levels, int count, int plotHeight, const LevelBand& band, POINT* points);
void LevelsToPointRowsAvx2(const float* levels, int count, int plotHeight, const LevelBand& band, POINT* points);

// The bar top of a level: the same rule with the quotient level / 91 rounded to single
// precision before its absolute value is taken, limited to 0 … maxTop.
std::int32_t BarTop(float level, int plotHeight, const LevelBand& band, int maxTop);
