// A single-precision number as the runtime's PRINT shows it.
#include "rebuild/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kovalin::rebuild {

namespace {

// Drops trailing zeros of a fraction, and the point when nothing is left behind it.
void TrimFraction(std::string& digits) {
  // Without a point the zeros belong to the number: 1234569.5 printed with no decimals is 1234570
  // and must stay so.
  if (digits.find('.') == std::string::npos) return;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (!digits.empty() && digits.back() == '.') digits.pop_back();
}

}  // namespace

std::string FormatSingle(Counter value) {
  std::string out(1, std::signbit(value) && value != 0 ? '-' : ' ');
  const double magnitude = std::fabs(static_cast<double>(value));
  char buffer[48];
  if (magnitude == std::floor(magnitude) && magnitude <= 9999999.0) {
    std::snprintf(buffer, sizeof buffer, "%.0f", magnitude);
    out += buffer;
  } else if (magnitude >= 0.01 && magnitude < 1e7) {
    // Seven significant digits in fixed form; the runtime writes no leading zero.
    const int whole_digits =
        magnitude < 1 ? 0 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    std::snprintf(buffer, sizeof buffer, "%.*f", 7 - whole_digits, magnitude);
    std::string digits = buffer;
    TrimFraction(digits);
    if (digits.rfind("0.", 0) == 0) digits.erase(0, 1);
    out += digits;
  } else {
    std::snprintf(buffer, sizeof buffer, "%.6E", magnitude);
    std::string text = buffer;
    const std::size_t e = text.find('E');
    std::string mantissa = text.substr(0, e);
    TrimFraction(mantissa);
    const int exponent = std::atoi(text.c_str() + e + 1);
    std::snprintf(buffer, sizeof buffer, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += mantissa + buffer;
  }
  out += ' ';
  return out;
}

}  // namespace kovalin::rebuild
