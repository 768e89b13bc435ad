// The failure report's text: the runtime error's message and the address of the statement
// that failed, in the module and segment form the original prints.
#include "driver/failure_report.h"

#include <array>

namespace kovalin {
namespace {

std::string Hex4(std::uint16_t value) {
  static constexpr std::array<char, 16> kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
  std::string text(4, '0');
  // Filled from the right, lowest four bits first, so leading zeros stay: 0x012F gives "012F".
  for (int k = 3; k >= 0; --k) {
    text[static_cast<std::size_t>(k)] = kDigits[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return text;
}

}  // namespace

std::uint16_t SourceFileId(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of("/\\");
  if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
  // FNV-1a, folded to 16 bits.
  std::uint32_t hash = 2166136261u;
  for (const char c : file_name) {
    // The cast keeps a byte above 0x7F from being sign-extended into the upper bits where char is
    // signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

std::string FailureReportText(const Failure& failure) {
  const auto line = static_cast<std::uint16_t>(failure.where.line());
  std::string text = "\n";
  text += Message(failure.error);
  text += " in ";
  text += "module ";
  text += "KOVALIN ";  // the module name, blank-padded to eight characters
  text += " at address ";
  text += Hex4(SourceFileId(failure.where.file_name()));
  text += ":";
  text += Hex4(line);
  text += "\n";
  return text;
}

}  // namespace kovalin
