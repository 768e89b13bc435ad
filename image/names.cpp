#include "image/names.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <vector>

#include "platform/dos_time.h"

namespace kovalin::image {

std::string Utf16ToUtf8(std::u16string_view units) {
  if (units.empty()) return {};
  std::string out(units.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, units.data(),
                     static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string OemToUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  // Plain ASCII, by far the most common short name, needs no converter.
  bool ascii = true;
  for (const char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(bytes);
  std::vector<char> out(bytes.size() * 4 + 1);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_convert("UTF-8", "ibm-437", out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                                      static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::string(bytes);
  return std::string(out.data(), static_cast<std::size_t>(length));
}

std::int64_t DosDateTimeSeconds(std::uint16_t date, std::uint16_t time) {
  const dos::CivilTime c = dos::UnpackDateTime(dos::PackedDateTime{time, date});
  // Days from the civil date (the proleptic Gregorian calendar).
  const unsigned month = static_cast<unsigned>(c.month);
  const int y = c.year - (month <= 2 ? 1 : 0);
  const int era = y / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned m = month > 2 ? month - 3 : month + 9;
  const unsigned doy = (153 * m + 2) / 5 + static_cast<unsigned>(c.day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  const std::int64_t seconds = c.hour * 3600 + c.minute * 60 + c.second;
  return days * 86400 + seconds;
}

}  // namespace kovalin::image
