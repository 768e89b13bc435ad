// The image mode's crash test, as file-system crash testers make it: the run is made
// once on a device that records every write and flush; then the volume is rebuilt as
// a power cut would leave it after every prefix of those operations, after every torn
// write (some of its sectors, half a sector), and after the writes between two
// flushes landing in any subset. Each state must be one that the next run brings to
// the old order or the new one in every directory, that fsck accepts once that run has completed
// it, and whose next full run ends in the new order with boot sector and FAT unchanged.
//   image_crash CHECKER IMAGE [OPTION]... [FOLDER]   (the options of kovalin --image)
// Prints the count of states and exits 0 when every state passes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "driver/command_line.h"
#include "driver/image_run.h"
#include "image/memory_device.h"

namespace {

using kovalin::image::DeviceOperation;
using Image = std::vector<std::byte>;

std::string Shown(const kovalin::image::ListedDirectory& directory) {
  std::string out = directory.path + ":";
  for (const auto& entry : directory.entries) out += " " + entry.name;
  return out + "\n";
}

std::string Shown(const kovalin::image::ImageReport& report) {
  std::string out;
  for (const auto& directory : report.directories) out += Shown(directory);
  return out;
}

// Whether each directory holds its old order or its new one. (A run whose journals
// did not fit the free room at once commits directory by directory, so another
// directory may be further on; none is ever torn.)
bool EachOldOrNew(const kovalin::image::ImageReport& found,
                  const kovalin::image::ImageReport& old_report,
                  const kovalin::image::ImageReport& new_report) {
  if (found.directories.size() != old_report.directories.size()) return false;
  for (std::size_t k = 0; k < found.directories.size(); ++k) {
    const std::string shown = Shown(found.directories[k]);
    if (shown != Shown(old_report.directories[k]) && shown != Shown(new_report.directories[k]))
      return false;
  }
  return true;
}

// The scratch file as the checker last saw it: only the blocks that differ are written.
Image on_disk;

bool Clean(const std::string& checker, const Image& image, const std::string& scratch) {
  if (on_disk.size() != image.size()) {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    on_disk = image;
  } else {
    std::fstream out(scratch, std::ios::binary | std::ios::in | std::ios::out);
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < image.size(); at += kBlock) {
      const std::size_t n = std::min(kBlock, image.size() - at);
      if (std::memcmp(on_disk.data() + at, image.data() + at, n) == 0) continue;
      out.seekp(static_cast<std::streamoff>(at));
      out.write(reinterpret_cast<const char*>(image.data() + at), static_cast<std::streamsize>(n));
      std::memcpy(on_disk.data() + at, image.data() + at, n);
    }
  }
  const std::string command = checker + " -n '" + scratch + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void Apply(Image& image, const DeviceOperation& op, std::size_t bytes) {
  std::memcpy(image.data() + op.offset, op.data.data(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: image_crash CHECKER IMAGE [OPTION]... [FOLDER]\n";
    return 2;
  }
  const std::string checker = argv[1];
  const std::string path = argv[2];
  std::vector<std::string_view> arguments;
  std::vector<std::string> owned{"--image=" + path};
  for (int k = 3; k < argc; ++k) owned.emplace_back(argv[k]);
  for (const std::string& a : owned) arguments.push_back(a);
  kovalin::CommandLine line = kovalin::ParseCommandLine(arguments);
  if (line.action == kovalin::Action::UsageError) {
    std::cerr << line.error << "\n";
    return 2;
  }
  kovalin::CommandLine look = line;
  look.action = kovalin::Action::List;
  kovalin::RunOptions options;
  options.ordering = line.ordering;
  options.exclude = line.exclude;
  options.last = line.last;
  options.limit = kovalin::TableLimit::None;

  std::ifstream in(path, std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Image original(raw.size());
  std::memcpy(original.data(), raw.data(), raw.size());
  const Image& bytes = original;

  // The old order and the new.
  kovalin::image::MemoryDevice before(bytes);
  const auto old_report = kovalin::OrderImageAsAsked(before, look, options);
  kovalin::image::RecordingDevice recording(bytes);
  const auto run = kovalin::OrderImageAsAsked(recording, line, options);
  if (!old_report.ok() || !run.ok()) {
    std::cerr << "the run itself fails: "
              << (old_report.ok() ? run.error().line : old_report.error().line) << "\n";
    return 1;
  }
  const std::string new_order = Shown(run.value());
  const std::vector<DeviceOperation>& ops = recording.operations();
  const std::string scratch = path + ".crash-state";

  std::size_t writes = 0;
  std::size_t flushes = 0;
  for (const DeviceOperation& op : ops)
    (op.kind == DeviceOperation::Kind::Write ? writes : flushes) += 1;

  std::size_t states = 0;
  std::size_t clean_as_is = 0;
  std::size_t recovered_to_new = 0;
  std::size_t failures = 0;
  const auto check = [&](const Image& state, const std::string& what) {
    ++states;
    if (Clean(checker, state, scratch)) ++clean_as_is;
    // What the next run finds: an interrupted journal completed (or not), and the
    // order it shows is the old one or the new one.
    kovalin::image::MemoryDevice next(state);
    const auto found = kovalin::OrderImageAsAsked(next, look, options);
    const auto fail = [&](const std::string& why) {
      ++failures;
      if (failures <= 10) std::cerr << what << ": " << why << "\n";
    };
    if (!found.ok()) return fail("the next run refuses: " + found.error().line);
    const std::string shown = Shown(found.value());
    if (!EachOldOrNew(found.value(), old_report.value(), run.value())) {
      return fail("a directory's order is neither its old one nor its new one:\n" + shown);
    }
    if (shown == new_order) ++recovered_to_new;
    if (!Clean(checker, next.bytes(), scratch))
      return fail(checker + " finds faults after the journal is completed");
    // The next full run ends in the new order.
    kovalin::image::MemoryDevice again(next.bytes());
    const auto ordered = kovalin::OrderImageAsAsked(again, line, options);
    if (!ordered.ok()) return fail("the next full run refuses: " + ordered.error().line);
    if (Shown(ordered.value()) != new_order)
      return fail("the next full run does not end in the new order");
    if (!Clean(checker, again.bytes(), scratch))
      return fail(checker + " finds faults after the next full run");
  };

  Image state = original;
  check(state, "before the first write");
  std::size_t epoch_start = 0;  // the first operation after the last flush
  Image at_epoch = original;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const DeviceOperation& op = ops[i];
    const std::string where =
        "after operation " + std::to_string(i + 1) + " of " + std::to_string(ops.size());
    if (op.kind == DeviceOperation::Kind::Flush) {
      // Before the flush, the writes since the last one may have landed in any
      // subset: each one alone, and all but each one.
      const std::size_t n = i - epoch_start;
      if (n > 1) {
        for (std::size_t skip = epoch_start; skip < i; ++skip) {
          Image without = at_epoch;
          Image only = at_epoch;
          for (std::size_t k = epoch_start; k < i; ++k) {
            if (k != skip) Apply(without, ops[k], ops[k].data.size());
          }
          Apply(only, ops[skip], ops[skip].data.size());
          check(without, where + ", write " + std::to_string(skip + 1) + " of its batch lost");
          check(only, where + ", only write " + std::to_string(skip + 1) + " of its batch landed");
        }
      }
      epoch_start = i + 1;
      at_epoch = state;
      continue;
    }
    // Torn: the first sectors of the write, and half of a sector.
    const std::size_t sectors = op.data.size() / 512;
    for (std::size_t s = 1; s < sectors; s = s < 8 ? s + 1 : s * 2) {
      Image torn = state;
      Apply(torn, op, s * 512);
      check(torn, where + " torn after " + std::to_string(s) + " sectors");
    }
    {
      Image torn = state;
      Apply(torn, op, std::min<std::size_t>(op.data.size(), 256));
      check(torn, where + " torn inside its first sector");
    }
    Apply(state, op, op.data.size());
    check(state, where);
  }
  std::remove(scratch.c_str());
  std::cout << "operations: " << writes << " writes, " << flushes
            << " flushes; states checked: " << states << "; clean as they stand: " << clean_as_is
            << "; in the new order after the next run's journal step: " << recovered_to_new
            << "; failures: " << failures << "\n";
  return failures == 0 ? 0 : 1;
}
