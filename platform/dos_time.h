#pragma once
// DOS packed date and time (local time, two-second steps, 1980 to 2107).
#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace kovalin::dos {

struct CivilTime {
  int year = 1980;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;  // 0..59 (60, a leap second, counts as 59)
  bool operator==(const CivilTime&) const = default;
};

// Pure. Seconds go down to the even second below (FAT keeps 7 s as 6 s). A time before
// 1980 becomes 1980-01-01 00:00:00 and one after 2107 becomes 2107-12-31 23:59:58:
// clamped, never wrapped into the 7-bit year field.
PackedDateTime PackDateTime(const CivilTime& civil);
CivilTime UnpackDateTime(PackedDateTime packed);

// Host seconds since the epoch <-> packed, through the local time zone, which is read
// once per run: with TZ unset, the C library would look at /etc/localtime again for
// every conversion to host time, so the layer names that very zone in TZ itself.
PackedDateTime PackHostTime(std::int64_t seconds);
// False when the host cannot represent the stamp.
bool HostTimeOf(PackedDateTime packed, std::int64_t& seconds);

// The environment string the layer added for that ("TZ=:/etc/localtime"), or "" while
// it added none. Child programs and environment look-ups never see it.
std::string_view AddedTimeZoneString();

}  // namespace kovalin::dos
