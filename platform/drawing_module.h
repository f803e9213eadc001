// The drawing module: what draws with cairo (the canvas of a framebuffer,
// the fallback font through fontconfig and FreeType, PNG files), what
// turns pictures into terminal bytes with chafa, and the maths library's
// functions that the chart layout uses, in a shared object of its own that
// the charts program loads only when it first draws, so that its start maps
// none of those libraries.
//
// The module and the programs meet through a narrow C interface: one table
// of functions, plain structures, byte buffers handed to a sink. No C++
// type, exception or allocation crosses it (the programs link their C++
// runtime statically; the module needs none), and the table carries the
// interface's number and the build it belongs to (the project's version and
// the hash of this header), which the loader checks.
//
// The tests link the module's code directly (DrawingModule() is then that
// code); the charts program loads it from its fixed place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

// The number of the interface below: any change to the table or to the
// meaning of a function makes it a new number.
#define TALMERO_DRAWING_ABI 2u

typedef struct TalmeroCanvas TalmeroCanvas;
typedef struct TalmeroPicture TalmeroPicture;

// Takes length bytes the module made; returns 0 when it took them, non-zero
// to stop (the function that called it then fails).
typedef int (*TalmeroSink)(void* closure, const char* bytes, std::size_t length);

// The fallback font's measures of a font size, and of a text in it (cairo's
// font and text extents, in pixels).
typedef struct TalmeroTextMeasure {
  double ascent, descent;
  double x_advance, x_bearing, y_bearing, width, height;
} TalmeroTextMeasure;

// One cell of symbol art: its character (Unicode) and two colours (0xRRGGBB).
typedef struct TalmeroSymbolCell {
  std::uint32_t ch;
  std::uint32_t fore, back;
} TalmeroSymbolCell;

// The kinds of terminal picture a picture canvas makes.
#define TALMERO_PICTURE_SYMBOLS 0
#define TALMERO_PICTURE_SIXEL 1
#define TALMERO_PICTURE_ITERM 2

// Its first three fields stay first in every interface, so that a loader
// can tell any module what it is.
typedef struct TalmeroDrawing {
  std::uint32_t abi;      // TALMERO_DRAWING_ABI of the module's build
  std::uint32_t size;     // sizeof(TalmeroDrawing) there
  const char* version;    // its build: the project version + the hash of this header

  // A canvas on width x height pixels 0xAARRGGBB (cairo ARGB32, stride
  // width * 4), drawn without smoothing. Null when none can be made. The
  // pixels are up to date when the canvas is closed.
  TalmeroCanvas* (*canvas_open)(std::uint32_t* pixels, int width, int height);
  void (*canvas_close)(TalmeroCanvas* canvas);
  // cairo's drawing operations of the same names on the canvas.
  void (*set_source_rgb)(TalmeroCanvas* canvas, double red, double green, double blue);
  void (*set_line_width)(TalmeroCanvas* canvas, double width);
  void (*new_path)(TalmeroCanvas* canvas);
  void (*move_to)(TalmeroCanvas* canvas, double x, double y);
  void (*line_to)(TalmeroCanvas* canvas, double x, double y);
  void (*rectangle)(TalmeroCanvas* canvas, double x, double y, double width, double height);
  void (*arc)(TalmeroCanvas* canvas, double xc, double yc, double radius, double angle1, double angle2);
  void (*close_path)(TalmeroCanvas* canvas);
  void (*fill)(TalmeroCanvas* canvas);
  void (*stroke)(TalmeroCanvas* canvas);
  void (*clip)(TalmeroCanvas* canvas);
  void (*save)(TalmeroCanvas* canvas);
  void (*restore)(TalmeroCanvas* canvas);
  // Multiplies the transformation by the matrix (xx, yx, xy, yy, x0, y0).
  void (*transform)(TalmeroCanvas* canvas, double xx, double yx, double xy, double yy, double x0, double y0);

  // The fallback font (DejaVu Sans Bold, or cairo's own sans face where no
  // font file is found) at a size in pixels: its measures and those of a
  // UTF-8 text in it.
  void (*measure_text)(int pixel_size, const char* utf8, TalmeroTextMeasure* measure);
  // Draws a UTF-8 text in the fallback font in the source colour, the top
  // left of its first cell at left, top (up: reading upwards, turned a
  // quarter to the left about that point).
  void (*show_text)(TalmeroCanvas* canvas, int pixel_size, double left, double top, int up, const char* utf8);

  // A PNG file of width x height pixels 0x..RRGGBB (stride width * 4; the
  // top byte is not read) into the sink. Returns null, or what failed.
  const char* (*encode_png)(const std::uint32_t* pixels, int width, int height, TalmeroSink sink, void* closure);

  // chafa's canvas for one kind of terminal picture (TALMERO_PICTURE_...).
  TalmeroPicture* (*picture_open)(int kind);
  void (*picture_close)(TalmeroPicture* picture);
  // Draws width x height pixels (premultiplied BGRA in memory, stride width
  // * 4) on cols x rows cells of cell_width x cell_height pixels. Returns 0
  // when it could.
  int (*picture_draw)(TalmeroPicture* picture, const std::uint32_t* pixels, int width, int height, int cols,
                      int rows, int cell_width, int cell_height);
  // The cells of the last picture drawn (symbols): cols x rows, row by row.
  void (*picture_cells)(TalmeroPicture* picture, TalmeroSymbolCell* cells);
  // The terminal's bytes of the last picture drawn (sixel, iTerm2) into the
  // sink. Returns 0 when all went.
  int (*picture_print)(TalmeroPicture* picture, TalmeroSink sink, void* closure);

  // The C library's functions of the same names, which the drawing
  // libraries load: the charts are laid out with them, so that a program
  // maps no maths library at its start and every chart is laid out by the
  // very same functions, linked in or loaded.
  double (*sin)(double x);
  double (*cos)(double x);
  double (*pow)(double x, double y);
  double (*log10)(double x);
} TalmeroDrawing;

// The one symbol the module exports: its table, whatever interface the
// caller was built for (which checks abi, size and version before use).
const TalmeroDrawing* talmero_drawing_module(void);

}  // extern "C"

namespace talmero {

// The file name of the module.
inline constexpr char kDrawingModuleName[] = "talmero-drawing.so";

// The drawing module of this program: the code linked in (tests), or the
// module loaded from its fixed place the first time this is called (the
// charts program). Null when it cannot be had; DrawingModuleProblem() then
// says why.
const TalmeroDrawing* DrawingModule();
std::string DrawingModuleProblem();

// A module loaded from a file, or why it could not be.
struct LoadedDrawingModule {
  const TalmeroDrawing* drawing = nullptr;
  std::string problem;
};

// Loads the module at path (absolute) and checks it: a regular file of
// root or the running user that no one else can change, in a directory no
// one else can change (nor one above it, unless sticky), exporting the
// table of this interface and of the build given (version). A module that is missing, of another build or that fails to load
// gives the reason instead, never a crash. A module loaded stays loaded.
LoadedDrawingModule LoadDrawingModule(const std::string& path, const std::string& version);

}  // namespace talmero
