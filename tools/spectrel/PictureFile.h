// Pictures the spectrel host writes, through an output file (see OutputFile.h), so that a picture
// is written whole or not at all: PNG, or JPEG where the picture's name asks for it.
#pragma once

#include <string>

#include "platform/gdi/Gdi.h"
#include "tools/spectrel/OutputFile.h"

enum class PictureFormat { Png, Jpeg };

// The format a picture's name asks for by its extension, in any case: .png PNG, .jpg and .jpeg
// JPEG. A name without an extension (a device, a pipe, "-" for standard output) is written as
// PNG. False with a message naming the file for any other extension, so that a picture is never
// written in a format its name belies.
bool PictureFormatFor(const std::string& path, PictureFormat* format, std::string* error);

// Encodes the bitmap into out (not committed); false with a message naming it. level is the PNG
// compression level (see GdiWritePngAtLevel).
bool WritePng(HBITMAP bitmap, OutputFile& out, std::string* error, int level = GDI_PNG_LEVEL_DEFAULT);
bool WritePng(const GdiPixels& pixels, int level, OutputFile& out, std::string* error);
// The same in JPEG, at quality JpegQuality with full-resolution colour.
bool WriteJpeg(HBITMAP bitmap, OutputFile& out, std::string* error);
// In the format given; pngLevel applies to PNG alone.
bool WritePicture(HBITMAP bitmap, PictureFormat format, OutputFile& out, std::string* error,
                  int pngLevel = GDI_PNG_LEVEL_DEFAULT);

// Opens path, writes the bitmap as PNG and commits; false with a message naming the path.
bool SavePng(HBITMAP bitmap, const std::string& path, std::string* error);
// The same in the format path's name asks for.
bool SavePicture(HBITMAP bitmap, const std::string& path, std::string* error);

// The control draws thin lines in saturated colours, which chroma subsampling would smear and
// lower qualities ring around: every pixel keeps its own colour, at a quality where the rings
// stay under a few levels.
constexpr int JpegQuality = 92;
