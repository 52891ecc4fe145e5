// Pictures the spectrel host writes: PNG through an output file (see OutputFile.h), so that a
// picture is written whole or not at all.
#pragma once

#include <string>

#include "platform/gdi/Gdi.h"
#include "tools/spectrel/OutputFile.h"

// Encodes the bitmap into out (not committed); false with a message naming it. level is the PNG
// compression level (see GdiWritePngAtLevel).
bool WritePng(HBITMAP bitmap, OutputFile& out, std::string* error, int level = GDI_PNG_LEVEL_DEFAULT);
bool WritePng(const GdiPixels& pixels, int level, OutputFile& out, std::string* error);
// Opens path, writes the bitmap and commits; false with a message naming the path.
bool SavePng(HBITMAP bitmap, const std::string& path, std::string* error);
