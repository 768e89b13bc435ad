/*
 * Turns the name units, name bytes and packed times of directory entries into UTF-8 and seconds,
 * leaving character conversion to text::Text() except for empty input and ASCII short names.
 */
#include "image/names.h"

#include "platform/dos_time.h"
#include "text/text.h"

namespace kovalin::image {

std::string Utf16ToUtf8(std::u16string_view units) {
  if (units.empty()) return {};
  return text::Text().Utf16ToUtf8(units);
}

std::string OemToUtf8(std::string_view bytes) {
  // Plain ASCII, by far the most common short name, needs no converter.
  bool ascii = true;
  for (const char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(bytes);
  return text::Text().OemToUtf8(bytes);
}

std::int64_t DosDateTimeSeconds(std::uint16_t date, std::uint16_t time) {
  const dos::CivilTime c = dos::UnpackDateTime(dos::PackedDateTime{time, date});
  // Days from the civil date (the proleptic Gregorian calendar).
  const unsigned month = static_cast<unsigned>(c.month);
  // Years are counted from March, so a leap day falls at the end of one: 1980-01-01 becomes year
  // 1979, month 10, day 306, which comes to 3652 days since 1970.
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
