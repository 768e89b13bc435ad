#pragma once
// A volume image for the tests of fat/: made with the formatters and mtools in the
// scratch folder, read back whole into memory, and handed to fat/'s walks as a reader.
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fat/bytes.h"
#include "fat/names.h"
#include "fat/reader.h"
#include "scratch.h"

namespace kovalin::testing {

// Converters for the tests, which link no text services: UTF-16 to UTF-8 by the
// encoding's definition (an unpaired surrogate as U+FFFD), and OEM bytes as "?".
inline fat::NameDecoder TestNames() {
  const auto put = [](std::string& out, char32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  return {[put](std::u16string_view units) {
            std::string out;
            for (std::size_t k = 0; k < units.size(); ++k) {
              const char16_t u = units[k];
              if (u >= 0xD800 && u < 0xDC00 && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
                  units[k + 1] < 0xE000) {
                put(out, 0x10000 + ((u - 0xD800) << 10) + (units[++k] - 0xDC00));
              } else {
                put(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
              }
            }
            return out;
          },
          [](std::string_view bytes) { return std::string(bytes.size(), '?'); }};
}

// Runs a shell line in the current folder; false when a tool is missing or fails.
inline bool Shell(const std::string& line) {
  return std::system(("(export MTOOLS_SKIP_CHECK=1; " + line + ") >/dev/null 2>&1").c_str()) == 0;
}

// Makes a fresh FAT image of the given width and size (KiB), as mkfs.fat does it.
inline bool MakeFat(const std::string& image, const std::string& bits, const std::string& size_kb,
                    const std::string& options = "") {
  return Shell("rm -f " + image + " && mkfs.fat -C -F " + bits + " " + options + " " + image + " " +
               size_kb);
}

// A FAT32 of 40,960 sectors and fewer than 65,525 clusters, holding what `fill` (a shell
// line on IMG) put in it. mtools takes such a volume for FAT16 and cannot write it, so
// the files go into a FAT32 of twice the size, which is then cut to its first half:
// every file lies in the first clusters. fsck.fat then mends the free count it keeps.
inline bool MakeSmallFat32(const std::string& image, const std::string& fill) {
  if (!MakeFat(image, "32", "40960", "-s 1")) return false;
  std::string line = fill;
  for (std::size_t at; (at = line.find("IMG")) != std::string::npos;) line.replace(at, 3, image);
  if (!Shell(line)) return false;
  std::string bytes = ReadFile(image);
  if (bytes.size() < 7 * 512) return false;
  for (const std::size_t sector : {0u, 6u}) {  // the boot sector and its copy
    const fat::MutableBytes boot(reinterpret_cast<std::byte*>(bytes.data()) + sector * 512, 512);
    fat::Put32(boot, 32, 40960);
  }
  bytes.resize(40960 * 512);
  WriteFile(image, bytes);
  return Shell("fsck.fat -a " + image + "; fsck.fat -n " + image);
}

// The bytes of a file, read through as a volume.
class VolumeImage {
 public:
  explicit VolumeImage(const std::string& path) : bytes_(ReadFile(path)) {}
  std::uint64_t Size() const { return bytes_.size(); }
  fat::ReadAt Reader() const {
    return [this](std::uint64_t offset, std::span<std::byte> out) {
      if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
      std::memcpy(out.data(), bytes_.data() + offset, out.size());
      return true;
    };
  }
  fat::Bytes At(std::uint64_t offset, std::size_t size) const {
    return fat::Bytes(reinterpret_cast<const std::byte*>(bytes_.data()) + offset, size);
  }

 private:
  std::string bytes_;
};

}  // namespace kovalin::testing
