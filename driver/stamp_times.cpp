// --stamp-times: times two seconds apart, oldest first and ending at the run's own, one for
// each entry of the chosen order.
#include "driver/stamp_times.h"

#include "platform/files.h"
#include "rebuild/names.h"

namespace kovalin {

std::vector<std::int64_t> StampTimesOf(std::size_t count, std::int64_t now) {
  std::vector<std::int64_t> times(count);
  const std::int64_t last = now - (now % 2 + 2) % 2;  // FAT keeps even seconds
  for (std::size_t k = 0; k < count; ++k)
    times[k] = last - 2 * static_cast<std::int64_t>(count - 1 - k);
  return times;
}

std::vector<std::string> StampTimes(const std::vector<std::string>& order) {
  std::vector<std::string> lines;
  const std::vector<std::int64_t> times = StampTimesOf(order.size(), dos::CurrentTime());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const dos::Result<dos::Handle> opened = dos::Open(order[k], dos::OpenMode::ReadDenyNone);
    dos::DosError error = opened.ok() ? dos::DosError::None : opened.error();
    if (opened.ok()) {
      dos::OpenedHandle file(opened.value());
      error = dos::SetModificationTime(file.get(), times[k]);
      // The time is set on the close: its outcome counts.
      if (const dos::DosError closed = file.Close(); error == dos::DosError::None) error = closed;
    }
    if (error != dos::DosError::None) {
      lines.push_back(rebuild::Printable(order[k]) +
                      " keeps its modification time: it could not be set (DOS error " +
                      std::to_string(dos::Code(error)) + ")");
    }
  }
  return lines;
}

}  // namespace kovalin
