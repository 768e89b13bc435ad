// DOS dates and times, packed and unpacked; the count of days from the civil date.
#include "fat/names.h"

namespace kovalin::fat {
namespace {
constexpr CivilTime kEarliest{1980, 1, 1, 0, 0, 0};
constexpr CivilTime kLatest{2107, 12, 31, 23, 59, 58};
}  // namespace

DosStamp PackDosStamp(const CivilTime& civil) {
  // The year alone decides, and the whole constant is then taken, so month, day and time are
  // clamped along with it.
  const CivilTime& c = civil.year < 1980 ? kEarliest : civil.year > 2107 ? kLatest : civil;
  // Unclamped, 60 would pack as 30 and unpack as second 60.
  const int second = c.second > 59 ? 59 : c.second;
  DosStamp out;
  // Year from 1980 in the top seven bits, then four of month and five of day: 2024-03-15 gives 44,
  // 3 and 15, packed as 586Fh.
  out.date = static_cast<std::uint16_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
  out.time = static_cast<std::uint16_t>((c.hour << 11) | (c.minute << 5) | (second / 2));
  return out;
}

CivilTime UnpackDosStamp(DosStamp stamp) {
  CivilTime c;
  c.year = 1980 + (stamp.date >> 9);
  c.month = (stamp.date >> 5) & 0x0F;
  c.day = stamp.date & 0x1F;
  c.hour = stamp.time >> 11;
  c.minute = (stamp.time >> 5) & 0x3F;
  c.second = (stamp.time & 0x1F) * 2;
  return c;
}

std::int64_t DosDateTimeSeconds(std::uint16_t date, std::uint16_t time) {
  const CivilTime c = UnpackDosStamp(DosStamp{time, date});
  // Days from the civil date (the proleptic Gregorian calendar).
  const unsigned month = static_cast<unsigned>(c.month);
  // Years are counted from March, so that a leap day falls at the end of its year and shifts no
  // later month.
  const int y = c.year - (month <= 2 ? 1 : 0);
  const int era = y / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned m = month > 2 ? month - 3 : month + 9;
  const unsigned doy = (153 * m + 2) / 5 + static_cast<unsigned>(c.day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the days from 0000-03-01 to 1970-01-01. For 1980-01-01, era 4 and doe 138732 give
  // 584388 + 138732 - 719468 = 3652.
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  const std::int64_t seconds = c.hour * 3600 + c.minute * 60 + c.second;
  return days * 86400 + seconds;
}

bool IsAscii(std::string_view bytes) {
  for (const char c : bytes) {
    // Where char is signed, a byte from 80h up is negative and would pass the comparison without
    // the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace kovalin::fat
