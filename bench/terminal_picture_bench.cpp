// What a kitty picture of a chart costs, from the frame to the bytes read
// at the terminal's end of a pseudo-terminal, on a window of 80 x 25 cells
// of 10 x 20 pixels and of 200 x 60 cells of the same size, beside its
// floors measured in the same run:
//
//   KittyPicture    the encoder (the frame as a PNG file, base64, the
//                   commands) and the transfer of its bytes
//   PngFloor        cairo's PNG writer on the same surface, nothing else
//   TransferFloor   the picture's bytes alone through the pseudo-terminal
//   RawPixelKitty   the picture as it was sent before: chafa's kitty
//                   picture of raw pixels scaled to the window, and its
//                   transfer (the same measure as KittyPicture)
//
// Sixel and symbols go through chafa as they did; SixelPicture and
// SymbolsPicture show them at the same sizes for comparison.
//
//   build/bench/terminal_picture_bench
//
// The chart is the demo accounts' income and expenditure by category as
// columns (docs/charts/columns-0-income-and-expenditure.png).

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <chafa.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "platform/display.h"
#include "platform/terminal_picture.h"

namespace talmero {
namespace {

// The chart as the frame of mode 12 it was drawn on.
Framebuffer ChartFrame() {
  cairo_surface_t* png =
      cairo_image_surface_create_from_png(TALMERO_SOURCE_DIR "/docs/charts/columns-0-income-and-expenditure.png");
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("the chart's PNG file");
  Framebuffer frame;
  frame.mode = 12;
  frame.width = cairo_image_surface_get_width(png);
  frame.height = cairo_image_surface_get_height(png);
  frame.colours = 16;
  const unsigned char* data = cairo_image_surface_get_data(png);
  const int stride = cairo_image_surface_get_stride(png);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      frame.pixels.push_back(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) | 0xFF000000u);
  cairo_surface_destroy(png);
  return frame;
}

// A pseudo-terminal whose other end a thread reads as fast as it can, as a
// terminal reads what a program writes to it.
class Pipe {
 public:
  Pipe() {
    // fds_[1]: the program's side; fds_[0]: the terminal's.
    if (::openpty(&fds_[0], &fds_[1], nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    termios mode {};
    ::tcgetattr(fds_[1], &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    ::tcsetattr(fds_[1], TCSANOW, &mode);
    reader_ = std::thread([fd = fds_[0]] {
      char buffer[1 << 16];
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~Pipe() {
    ::close(fds_[1]);
    reader_.join();
    ::close(fds_[0]);
  }
  void Write(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t written = ::write(fds_[1], bytes.data() + at, bytes.size() - at);
      if (written <= 0) throw std::runtime_error("write");
      at += static_cast<std::size_t>(written);
    }
  }

 private:
  int fds_[2] = {-1, -1};
  std::thread reader_;
};

WindowGeometry Window(const benchmark::State& state) {
  return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 10, 20};
}

void Picture(benchmark::State& state, GraphicsKind kind) {
  const Framebuffer frame = ChartFrame();
  TerminalPicture picture({kind, ColourDepth::kTrue});
  Pipe pipe;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = picture.Encode(frame, Window(state), false);
    pipe.Write(out);
    bytes = out.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void KittyPicture(benchmark::State& state) { Picture(state, GraphicsKind::kKitty); }
void SixelPicture(benchmark::State& state) { Picture(state, GraphicsKind::kSixel); }
void SymbolsPicture(benchmark::State& state) { Picture(state, GraphicsKind::kSymbols); }

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// cairo's PNG writer on a surface of the frame's pixels: what any PNG of
// the chart costs.
void PngFloor(benchmark::State& state) {
  Framebuffer frame = ChartFrame();
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(frame.pixels.data()), CAIRO_FORMAT_RGB24,
                                          frame.width, frame.height, frame.width * 4);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string png;
    cairo_surface_write_to_png_stream(surface, Append, &png);
    benchmark::DoNotOptimize(png.data());
    bytes = png.size();
  }
  cairo_surface_destroy(surface);
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The kitty picture's own bytes through the pipe.
void TransferFloor(benchmark::State& state) {
  const Framebuffer frame = ChartFrame();
  TerminalPicture picture({GraphicsKind::kKitty, ColourDepth::kTrue});
  const std::string out = picture.Encode(frame, Window(state), false);
  Pipe pipe;
  for (auto _ : state) pipe.Write(out);
  state.counters["bytes"] = static_cast<double>(out.size());
}

// The picture as it was sent before: chafa's kitty picture, the pixels
// scaled to the window and sent raw, with its transfer.
void RawPixelKitty(benchmark::State& state) {
  const Framebuffer frame = ChartFrame();
  const WindowGeometry window = Window(state);
  // The picture's cells, as for every picture of the terminal's own: the
  // largest 4:3 part of the window above its last row.
  long width = window.cols * 10L, height = (window.rows - 1) * 20L;
  if (width * 3 > height * 4)
    width = height * 4 / 3;
  else
    height = width * 3 / 4;
  ChafaSymbolMap* map = chafa_symbol_map_new();
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, static_cast<int>(width / 10), static_cast<int>(height / 20));
  chafa_canvas_config_set_cell_geometry(config, 10, 20);
  chafa_canvas_config_set_symbol_map(config, map);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_KITTY);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  ChafaTermInfo* info = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  Pipe pipe;
  std::size_t bytes = 0;
  for (auto _ : state) {
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_BGRA8_PREMULTIPLIED,
                                 reinterpret_cast<const guint8*>(frame.pixels.data()), frame.width, frame.height,
                                 frame.width * 4);
    GString* printed = chafa_canvas_print(canvas, info);
    const std::string out(printed->str, printed->len);
    g_string_free(printed, TRUE);
    pipe.Write(out);
    bytes = out.size();
  }
  chafa_term_info_unref(info);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(map);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({80, 25})->Args({200, 60})->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
}

BENCHMARK(KittyPicture)->Apply(Sizes);
BENCHMARK(PngFloor)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(TransferFloor)->Apply(Sizes);
BENCHMARK(RawPixelKitty)->Apply(Sizes);
BENCHMARK(SixelPicture)->Apply(Sizes);
BENCHMARK(SymbolsPicture)->Apply(Sizes);

}  // namespace
}  // namespace talmero

BENCHMARK_MAIN();
