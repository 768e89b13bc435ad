// DOS packed dates and times from and to the host's seconds, in local time.
#include "platform/dos_time.h"

#include <cstdlib>
#include <ctime>

namespace kovalin::dos {
namespace {
constexpr CivilTime kEarliest{1980, 1, 1, 0, 0, 0};
constexpr CivilTime kLatest{2107, 12, 31, 23, 59, 58};

// With TZ unset the C library takes its default zone file, and mktime checks that file
// again on every call; with TZ naming the same file it reads it once. Set on the first
// conversion to host time, before any child program could be started with it.
char time_zone_string[] = "TZ=:/etc/localtime";
bool time_zone_added = false;

void ReadTimeZoneOnce() {
  static const bool done = [] {
    if (std::getenv("TZ") == nullptr) {
      // putenv keeps the string itself, which lives as long as the program.
      time_zone_added = putenv(time_zone_string) == 0;
    }
    tzset();
    return true;
  }();
  (void)done;
}
}  // namespace

std::string_view AddedTimeZoneString() {
  return time_zone_added ? std::string_view(time_zone_string) : std::string_view();
}

PackedDateTime PackDateTime(const CivilTime& civil) {
  const fat::DosStamp stamp = fat::PackDosStamp(civil);
  return PackedDateTime{stamp.time, stamp.date};
}

CivilTime UnpackDateTime(PackedDateTime packed) {
  return fat::UnpackDosStamp(fat::DosStamp{packed.time, packed.date});
}

PackedDateTime PackHostTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) {
    // Beyond what the host calendar holds: the nearer end of the DOS range.
    return PackDateTime(seconds < 0 ? kEarliest : kLatest);
  }
  return PackDateTime(CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec});
}

bool HostTimeOf(PackedDateTime packed, std::int64_t& seconds) {
  const CivilTime c = UnpackDateTime(packed);
  std::tm local{};
  local.tm_year = c.year - 1900;
  local.tm_mon = c.month - 1;
  local.tm_mday = c.day;
  local.tm_hour = c.hour;
  local.tm_min = c.minute;
  local.tm_sec = c.second;
  local.tm_isdst = -1;
  ReadTimeZoneOnce();
  const std::time_t t = std::mktime(&local);
  if (t == static_cast<std::time_t>(-1)) return false;
  seconds = static_cast<std::int64_t>(t);
  return true;
}

PackedDateTime CurrentDateTime() { return PackHostTime(static_cast<std::int64_t>(time(nullptr))); }

}  // namespace kovalin::dos
