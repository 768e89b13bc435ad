#pragma once
// DOS packed date and time (local time, two-second steps, 1980 to 2107).
#include <cstdint>
#include <string_view>

#include "fat/names.h"
#include "platform/files.h"

namespace kovalin::dos {

using CivilTime = fat::CivilTime;

// Pure, by fat/names.h. Seconds go down to the even second below (FAT keeps 7 s as
// 6 s); a time outside 1980 to 2107 is clamped to the nearer end.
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
