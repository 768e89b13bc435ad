#pragma once
// How the names and stamps of directory entries read: the converters to UTF-8 come from
// the caller (the image mode's text services, the mounted side's host converter), so
// that reading a volume never loads more than its caller has; DOS dates and times are
// decoded here.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kovalin::fat {

struct NameDecoder {
  // A long name's UTF-16 units (never empty) as UTF-8.
  std::function<std::string(std::u16string_view)> utf16;
  // A short name's bytes in the OEM code page 437 (the FAT drivers' default), given
  // only names with a byte above 7Fh: plain ASCII is taken as it stands.
  std::function<std::string(std::string_view)> oem;
};

// A date and time as DOS packs them (local time, two-second steps, 1980 to 2107).
struct CivilTime {
  int year = 1980;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;  // 0..59 (60, a leap second, counts as 59)
  bool operator==(const CivilTime&) const = default;
};
struct DosStamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};
// Seconds go down to the even second below; a time before 1980 becomes 1980-01-01
// 00:00:00 and one after 2107 becomes 2107-12-31 23:59:58: clamped, never wrapped into
// the 7-bit year field.
DosStamp PackDosStamp(const CivilTime& civil);
CivilTime UnpackDosStamp(DosStamp stamp);

// Seconds since 1970 of a DOS date and time (read as UTC: only their order matters).
std::int64_t DosDateTimeSeconds(std::uint16_t date, std::uint16_t time);

// Whether every byte is below 80h, where every code page agrees with ASCII.
bool IsAscii(std::string_view bytes);

}  // namespace kovalin::fat
