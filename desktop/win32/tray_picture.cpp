#include "desktop/win32/tray_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillon::desktop::win32 {
namespace {

constexpr int kSize = 32;
constexpr int kSamples = 4;  // per axis, for smooth edges

struct Colour {
  double r, g, b;
};

struct Style {
  Colour top, bottom;
  bool check;
  bool exclamation;
};

std::optional<Style> style_of(std::string_view name) {
  if (name == "quillon-shield-on") return Style{{0x38, 0xA2, 0xFF}, {0x3B, 0x49, 0xDF}, true, false};
  if (name == "quillon-shield-off") return Style{{0xB4, 0xB4, 0xBC}, {0x6B, 0x6B, 0x75}, false, false};
  if (name == "quillon-shield-left-behind") return Style{{0xFF, 0xB8, 0x4D}, {0xE5, 0x67, 0x0A}, false, true};
  return std::nullopt;
}

// The outline's geometry is the 128-pixel icon's, scaled to 32.
bool in_tile(double x, double y) {
  constexpr double lo = 1, hi = 31, radius = 9;
  const double cx = std::clamp(x, lo + radius, hi - radius), cy = std::clamp(y, lo + radius, hi - radius);
  return x >= lo && x <= hi && y >= lo && y <= hi && std::hypot(x - cx, y - cy) <= radius;
}

// Half the shield's width at height y, shrunk by `inset`; negative outside its height.
double shield_half_width(double y, double inset) {
  const double top = 5.5 + inset, shoulder = 8.75, side_end = 15.5, bottom = 26.5 - inset, half = 8.5 - inset;
  if (y < top || y > bottom) return -1;
  if (y < shoulder) return half * (y - top) / (shoulder - top);
  if (y < side_end) return half;
  const double t = (y - side_end) / (bottom - side_end);
  return half * std::sqrt(std::max(0.0, 1 - t * t));
}

bool in_shield_outline(double x, double y) {
  const double dx = std::abs(x - 16);
  return dx <= shield_half_width(y, -1) && dx > shield_half_width(y, 1);
}

double distance_to_segment(double x, double y, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay;
  const double t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  return std::hypot(x - ax - t * vx, y - ay - t * vy);
}

bool in_mark(const Style& style, double x, double y) {
  if (style.check)
    return distance_to_segment(x, y, 12, 16, 14.75, 18.75) <= 1 ||
           distance_to_segment(x, y, 14.75, 18.75, 20.25, 13) <= 1;
  if (style.exclamation)
    return distance_to_segment(x, y, 16, 11.25, 16, 17) <= 1.1 || std::hypot(x - 16, y - 20.75) <= 1.4;
  return false;
}

// Premultiplied BGRA, top row first.
std::vector<std::uint32_t> draw(const Style& style) {
  std::vector<std::uint32_t> pixels(kSize * kSize);
  for (int py = 0; py < kSize; ++py) {
    for (int px = 0; px < kSize; ++px) {
      double tile = 0, white = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
          if (!in_tile(x, y)) continue;
          if (in_shield_outline(x, y) || in_mark(style, x, y))
            white += 1;
          else
            tile += 1;
        }
      }
      constexpr double total = kSamples * kSamples;
      const double t = (py + 0.5) / kSize;
      const Colour c{style.top.r + (style.bottom.r - style.top.r) * t, style.top.g + (style.bottom.g - style.top.g) * t,
                     style.top.b + (style.bottom.b - style.top.b) * t};
      const auto channel = [&](double colour) {
        return static_cast<std::uint32_t>(std::lround((colour * tile + 255 * white) / total));
      };
      const auto alpha = static_cast<std::uint32_t>(std::lround(255 * (tile + white) / total));
      pixels[py * kSize + px] = alpha << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
    }
  }
  return pixels;
}

}  // namespace

UniqueIcon draw_tray_picture(std::string_view name) {
  const auto style = style_of(name);
  if (!style) return nullptr;
  const std::vector<std::uint32_t> pixels = draw(*style);
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = kSize;
  header.bV5Height = -kSize;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP colour =
      ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!colour || !bits) return nullptr;
  std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
  HBITMAP mask = ::CreateBitmap(kSize, kSize, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(mask);
  ::DeleteObject(colour);
  return UniqueIcon(icon);
}

}  // namespace quillon::desktop::win32
