// Prints the current directory's entry sets as each reader sees them, one
// "FIRST ENTRIES NAME" line each (NAME empty for the root's system entries of exFAT;
// ENTRIES 0 where the reader leaves the count to the name, as on FAT).
//   slots_probe device    exFAT, from the device (needs read access to it)
//   slots_probe offsets   exFAT, from the kernel driver's readdir offsets
//   slots_probe fat       vfat or msdos, from the driver's readdir offsets and its
//                         VFAT_IOCTL_READDIR_BOTH: "FIRST SHORT|LONG" a line
// Exit: 0, or the DOS error of the read.
#include <cstdio>
#include <cstring>

#include "platform/directory_slots.h"

int main(int argc, char** argv) {
  using namespace kovalin::dos;
  if (argc != 2) return 2;
  if (std::strcmp(argv[1], "fat") == 0) {
    const Result<MountOptions> options = CurrentMountOptions();
    if (!options.ok()) return static_cast<int>(Code(options.error()));
    const Result<DirectorySlots> slots = ReadDirectorySlots(options.value().driver);
    if (!slots.ok()) return static_cast<int>(Code(slots.error()));
    std::printf("size %d fixed %d\n", slots.value().size, slots.value().fixed ? 1 : 0);
    for (const SlotEntry& entry : slots.value().entries) {
      std::printf("%d %s|%s\n", entry.first_slot, entry.short_name.c_str(),
                  entry.long_name.c_str());
    }
    return 0;
  }
  const Result<DirectorySlots> slots =
      std::strcmp(argv[1], "device") == 0 ? ReadExfatDirectorySlots() : ReadExfatSlotsFromOffsets();
  if (!slots.ok()) return static_cast<int>(Code(slots.error()));
  std::printf("size %d\n", slots.value().size);
  for (const SlotEntry& entry : slots.value().entries) {
    std::printf("%d %d %s\n", entry.first_slot, entry.slots, entry.long_name.c_str());
  }
  return 0;
}
