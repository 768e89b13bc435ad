// Prints the current directory's entry sets as each exFAT reader sees them, one
// "FIRST ENTRIES NAME" line each (NAME empty for the root's system entries).
//   slots_probe device    from the device (needs read access to it)
//   slots_probe offsets   from the kernel driver's readdir offsets
// Exit: 0, or the DOS error of the read.
#include <cstdio>
#include <cstring>

#include "platform/directory_slots.h"

int main(int argc, char** argv) {
  using namespace kovalin::dos;
  if (argc != 2) return 2;
  const Result<DirectorySlots> slots =
      std::strcmp(argv[1], "device") == 0 ? ReadExfatDirectorySlots() : ReadExfatSlotsFromOffsets();
  if (!slots.ok()) return static_cast<int>(Code(slots.error()));
  std::printf("size %d\n", slots.value().size);
  for (const SlotEntry& entry : slots.value().entries) {
    std::printf("%d %d %s\n", entry.first_slot, entry.slots, entry.long_name.c_str());
  }
  return 0;
}
