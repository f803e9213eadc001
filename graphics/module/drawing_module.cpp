// The drawing module's code: cairo on framebuffers, the fallback font, PNG
// files, chafa's terminal pictures and the maths library's functions of the
// chart layout, behind the table of platform/drawing_module.h. It uses C
// libraries only (it is built without exceptions and needs nothing of the
// C++ runtime) and allocates nothing that leaves it: every object is made
// and released here, every byte handed to the caller's sink.
#include <cairo-ft.h>
#include <cairo.h>
#include <chafa.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "platform/drawing_module.h"

#ifndef TALMERO_DRAWING_BUILD
#error "TALMERO_DRAWING_BUILD names the build: the project version and the interface's hash"
#endif

namespace {

struct Canvas {
  cairo_surface_t* surface;
  cairo_t* cr;
};

// The FreeType face of a font file, or null.
FT_Face OpenFace(FT_Library library, const char* file) {
  FT_Face face = nullptr;
  return FT_New_Face(library, file, 0, &face) == 0 ? face : nullptr;
}

// The face of DejaVu Sans Bold where Debian's fonts-dejavu-core puts it, or
// where fontconfig finds it (or its nearest match); null when neither has
// one or it cannot be read.
FT_Face FindFallbackFace(FT_Library library) {
  for (const char* known : {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                            "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf", "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf"})
    if (std::FILE* file = std::fopen(known, "rb")) {
      std::fclose(file);
      return OpenFace(library, known);
    }
  if (!FcInit()) return nullptr;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:bold"));
  if (pattern == nullptr) return nullptr;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  FT_Face face = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr &&
      file[0] != '\0')
    face = OpenFace(library, reinterpret_cast<const char*>(file));
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return face;
}

// The fallback face, loaded once for the process: cairo keeps font faces
// in caches of its own beyond their last reference, so the FreeType face
// under it must live as long as the process.
cairo_font_face_t* FallbackFace() {
  static cairo_font_face_t* const face = [] {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) == 0)
      if (FT_Face ft_face = FindFallbackFace(library))
        return cairo_ft_font_face_create_for_ft_face(ft_face, FT_LOAD_TARGET_MONO);
    // No font file at all: cairo's own sans face.
    return cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  }();
  return face;
}

// Texts are drawn without smoothing, hinted fully, so that a chart holds
// only the colours of its mode.
cairo_font_options_t* FontOptions() {
  static cairo_font_options_t* const options = [] {
    cairo_font_options_t* made = cairo_font_options_create();
    cairo_font_options_set_antialias(made, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(made, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(made, CAIRO_HINT_METRICS_ON);
    return made;
  }();
  return options;
}

// The fallback face at a pixel size, made once per size for the process
// (the charts use six sizes; sizes beyond the cache are made and released
// on each use).
constexpr int kCachedSizes = 16;

cairo_scaled_font_t* MakeScaledFont(int pixel_size) {
  cairo_matrix_t identity, size;
  cairo_matrix_init_identity(&identity);
  cairo_matrix_init_scale(&size, pixel_size, pixel_size);
  return cairo_scaled_font_create(FallbackFace(), &size, &identity, FontOptions());
}

struct ScaledFont {
  cairo_scaled_font_t* font;
  bool cached;
  ~ScaledFont() {
    if (!cached) cairo_scaled_font_destroy(font);
  }
};

ScaledFont FallbackFont(int pixel_size) {
  static int sizes[kCachedSizes];
  static cairo_scaled_font_t* fonts[kCachedSizes];
  static int count = 0;
  for (int i = 0; i < count; ++i)
    if (sizes[i] == pixel_size) return {fonts[i], true};
  cairo_scaled_font_t* font = MakeScaledFont(pixel_size);
  if (count == kCachedSizes) return {font, false};
  sizes[count] = pixel_size;
  fonts[count] = font;
  ++count;
  return {font, true};
}

TalmeroCanvas* CanvasOpen(std::uint32_t* pixels, int width, int height) {
  auto* canvas = static_cast<Canvas*>(std::calloc(1, sizeof(Canvas)));
  if (canvas == nullptr) return nullptr;
  canvas->surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
                                                        width, height, width * 4);
  canvas->cr = cairo_create(canvas->surface);
  cairo_set_antialias(canvas->cr, CAIRO_ANTIALIAS_NONE);
  return reinterpret_cast<TalmeroCanvas*>(canvas);
}

cairo_t* Cr(TalmeroCanvas* canvas) { return reinterpret_cast<Canvas*>(canvas)->cr; }

void CanvasClose(TalmeroCanvas* handle) {
  if (handle == nullptr) return;
  auto* canvas = reinterpret_cast<Canvas*>(handle);
  cairo_destroy(canvas->cr);
  cairo_surface_flush(canvas->surface);
  cairo_surface_destroy(canvas->surface);
  std::free(canvas);
}

void SetSourceRgb(TalmeroCanvas* c, double red, double green, double blue) {
  cairo_set_source_rgb(Cr(c), red, green, blue);
}
void SetLineWidth(TalmeroCanvas* c, double width) { cairo_set_line_width(Cr(c), width); }
void NewPath(TalmeroCanvas* c) { cairo_new_path(Cr(c)); }
void MoveTo(TalmeroCanvas* c, double x, double y) { cairo_move_to(Cr(c), x, y); }
void LineTo(TalmeroCanvas* c, double x, double y) { cairo_line_to(Cr(c), x, y); }
void Rectangle(TalmeroCanvas* c, double x, double y, double width, double height) {
  cairo_rectangle(Cr(c), x, y, width, height);
}
void Arc(TalmeroCanvas* c, double xc, double yc, double radius, double angle1, double angle2) {
  cairo_arc(Cr(c), xc, yc, radius, angle1, angle2);
}
void ClosePath(TalmeroCanvas* c) { cairo_close_path(Cr(c)); }
void Fill(TalmeroCanvas* c) { cairo_fill(Cr(c)); }
void Stroke(TalmeroCanvas* c) { cairo_stroke(Cr(c)); }
void Clip(TalmeroCanvas* c) { cairo_clip(Cr(c)); }
void Save(TalmeroCanvas* c) { cairo_save(Cr(c)); }
void Restore(TalmeroCanvas* c) { cairo_restore(Cr(c)); }
void Transform(TalmeroCanvas* c, double xx, double yx, double xy, double yy, double x0, double y0) {
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, xx, yx, xy, yy, x0, y0);
  cairo_transform(Cr(c), &matrix);
}

void MeasureText(int pixel_size, const char* utf8, TalmeroTextMeasure* measure) {
  const ScaledFont scaled = FallbackFont(pixel_size);
  cairo_font_extents_t font_extents;
  cairo_scaled_font_extents(scaled.font, &font_extents);
  cairo_text_extents_t extents;
  cairo_scaled_font_text_extents(scaled.font, utf8, &extents);
  measure->ascent = font_extents.ascent;
  measure->descent = font_extents.descent;
  measure->x_advance = extents.x_advance;
  measure->x_bearing = extents.x_bearing;
  measure->y_bearing = extents.y_bearing;
  measure->width = extents.width;
  measure->height = extents.height;
}

void ShowText(TalmeroCanvas* c, int pixel_size, double left, double top, int up, const char* utf8) {
  cairo_t* cr = Cr(c);
  const ScaledFont scaled = FallbackFont(pixel_size);
  cairo_font_extents_t font_extents;
  cairo_scaled_font_extents(scaled.font, &font_extents);
  cairo_save(cr);
  cairo_set_font_face(cr, FallbackFace());
  cairo_set_font_size(cr, pixel_size);
  cairo_set_font_options(cr, FontOptions());
  cairo_translate(cr, left, top);
  if (up) cairo_rotate(cr, -std::numbers::pi / 2);
  cairo_move_to(cr, 0, std::round(font_extents.ascent));
  cairo_show_text(cr, utf8);
  cairo_restore(cr);
}

struct SinkCall {
  TalmeroSink sink;
  void* closure;
};

cairo_status_t WriteToSink(void* closure, const unsigned char* data, unsigned int length) {
  const auto* call = static_cast<const SinkCall*>(closure);
  return call->sink(call->closure, reinterpret_cast<const char*>(data), length) == 0 ? CAIRO_STATUS_SUCCESS
                                                                                      : CAIRO_STATUS_WRITE_ERROR;
}

const char* EncodePng(const std::uint32_t* pixels, int width, int height, TalmeroSink sink, void* closure) {
  // The pixels are an RGB24 image as they stand; cairo only reads them.
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels)), CAIRO_FORMAT_RGB24, width, height,
      width * 4);
  const char* problem = nullptr;
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    problem = cairo_status_to_string(cairo_surface_status(image));
  } else {
    SinkCall call{sink, closure};
    const cairo_status_t status = cairo_surface_write_to_png_stream(image, WriteToSink, &call);
    if (status != CAIRO_STATUS_SUCCESS) problem = cairo_status_to_string(status);
  }
  cairo_surface_destroy(image);
  return problem;
}

// chafa's canvas for the window size in use: its symbol map and the
// terminal's sequences made once, the configuration and the canvas again
// only when the picture's geometry changes.
struct Picture {
  int kind;
  ChafaSymbolMap* symbol_map;
  ChafaTermInfo* term_info;
  ChafaCanvasConfig* config;
  ChafaCanvas* canvas;
  int cols, rows, cell_width, cell_height;
};

TalmeroPicture* PictureOpen(int kind) {
  auto* picture = static_cast<Picture*>(std::calloc(1, sizeof(Picture)));
  if (picture == nullptr) return nullptr;
  picture->kind = kind;
  picture->symbol_map = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(picture->symbol_map,
                               static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER |
                                                            CHAFA_SYMBOL_TAG_SPACE));
  // The standard sequences, whatever the environment says: what a picture
  // holds depends on the capabilities alone.
  picture->term_info = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  return reinterpret_cast<TalmeroPicture*>(picture);
}

void PictureRelease(Picture* picture) {
  if (picture->canvas != nullptr) chafa_canvas_unref(picture->canvas);
  if (picture->config != nullptr) chafa_canvas_config_unref(picture->config);
  picture->canvas = nullptr;
  picture->config = nullptr;
}

void PictureClose(TalmeroPicture* handle) {
  if (handle == nullptr) return;
  auto* picture = reinterpret_cast<Picture*>(handle);
  PictureRelease(picture);
  if (picture->term_info != nullptr) chafa_term_info_unref(picture->term_info);
  if (picture->symbol_map != nullptr) chafa_symbol_map_unref(picture->symbol_map);
  std::free(picture);
}

int PictureDraw(TalmeroPicture* handle, const std::uint32_t* pixels, int width, int height, int cols, int rows,
                int cell_width, int cell_height) {
  auto* picture = reinterpret_cast<Picture*>(handle);
  if (picture->canvas == nullptr || picture->cols != cols || picture->rows != rows ||
      picture->cell_width != cell_width || picture->cell_height != cell_height) {
    PictureRelease(picture);
    picture->config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(picture->config, cols, rows);
    chafa_canvas_config_set_cell_geometry(picture->config, cell_width, cell_height);
    chafa_canvas_config_set_symbol_map(picture->config, picture->symbol_map);
    ChafaPixelMode pixel_mode = CHAFA_PIXEL_MODE_SYMBOLS;
    if (picture->kind == TALMERO_PICTURE_SIXEL) pixel_mode = CHAFA_PIXEL_MODE_SIXELS;
    if (picture->kind == TALMERO_PICTURE_ITERM) pixel_mode = CHAFA_PIXEL_MODE_ITERM2;
    chafa_canvas_config_set_pixel_mode(picture->config, pixel_mode);
    // Symbols: chafa picks each cell's symbol and two colours in full
    // colour; they are brought to the terminal's depth when printed.
    chafa_canvas_config_set_canvas_mode(picture->config, CHAFA_CANVAS_MODE_TRUECOLOR);
    // A chart holds only the colours of its mode: the median keeps them pure.
    if (picture->kind == TALMERO_PICTURE_SYMBOLS)
      chafa_canvas_config_set_color_extractor(picture->config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
    picture->canvas = chafa_canvas_new(picture->config);
    if (picture->canvas == nullptr) return 1;
    picture->cols = cols;
    picture->rows = rows;
    picture->cell_width = cell_width;
    picture->cell_height = cell_height;
  }
  chafa_canvas_draw_all_pixels(picture->canvas, CHAFA_PIXEL_BGRA8_PREMULTIPLIED,
                               reinterpret_cast<const guint8*>(pixels), width, height, width * 4);
  return 0;
}

void PictureCells(TalmeroPicture* handle, TalmeroSymbolCell* cells) {
  auto* picture = reinterpret_cast<Picture*>(handle);
  if (picture->canvas == nullptr) return;
  for (int r = 0; r < picture->rows; ++r)
    for (int c = 0; c < picture->cols; ++c) {
      TalmeroSymbolCell& cell = cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(picture->cols) +
                                      static_cast<std::size_t>(c)];
      gint fore = 0, back = 0;
      chafa_canvas_get_colors_at(picture->canvas, c, r, &fore, &back);
      cell.ch = static_cast<std::uint32_t>(chafa_canvas_get_char_at(picture->canvas, c, r));
      cell.fore = static_cast<std::uint32_t>(fore) & 0xFFFFFF;
      cell.back = static_cast<std::uint32_t>(back) & 0xFFFFFF;
    }
}

int PicturePrint(TalmeroPicture* handle, TalmeroSink sink, void* closure) {
  auto* picture = reinterpret_cast<Picture*>(handle);
  if (picture->canvas == nullptr) return 1;
  GString* printed = chafa_canvas_print(picture->canvas, picture->term_info);
  const int result = sink(closure, printed->str, printed->len);
  g_string_free(printed, TRUE);
  return result;
}

const TalmeroDrawing kTable = {
    TALMERO_DRAWING_ABI,
    sizeof(TalmeroDrawing),
    TALMERO_DRAWING_BUILD,
    CanvasOpen,
    CanvasClose,
    SetSourceRgb,
    SetLineWidth,
    NewPath,
    MoveTo,
    LineTo,
    Rectangle,
    Arc,
    ClosePath,
    Fill,
    Stroke,
    Clip,
    Save,
    Restore,
    Transform,
    MeasureText,
    ShowText,
    EncodePng,
    PictureOpen,
    PictureClose,
    PictureDraw,
    PictureCells,
    PicturePrint,
    static_cast<double (*)(double)>(&::sin),
    static_cast<double (*)(double)>(&::cos),
    static_cast<double (*)(double, double)>(&::pow),
    static_cast<double (*)(double)>(&::log10),
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TalmeroDrawing* talmero_drawing_module(void) {
  return &kTable;
}
