#include "ui_model/scaling.h"

namespace wisp::ui {

int MulDivRounded(int a, int b, int c) {
  if (c == 0) return -1;
  if (c < 0) {
    a = -a;
    c = -c;
  }
  const int64_t product = int64_t{a} * b;
  const int64_t half = c / 2;
  return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

Colour BlendColour(Colour from, Colour to, float t) {
  Colour result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const float a = static_cast<float>((from >> shift) & 0xFF);
    const float b = static_cast<float>((to >> shift) & 0xFF);
    const auto byte = static_cast<uint32_t>(static_cast<int>((b - a) * t + a + 0.5f)) & 0xFF;
    result |= byte << shift;
  }
  return result;
}

}  // namespace wisp::ui
