// The image mode's name converters. Both are fixed tables of Unicode, done here so that
// an image run maps no ICU: loading it costs more than converting a volume's names.
#include "image/names.h"

#include <array>
#include <cstdint>

namespace kovalin::image {
namespace {

// Converts names between UTF-8, UTF-16 and code page 437. PutUtf8 encodes one code point for both
// converters into UTF-8 and checks nothing, so they must hand it valid ones. Those two accept any
// input, whereas Utf16OfUtf8 returns nothing for malformed text. TextNames bundles the two into
// UTF-8 for the directory parser.
void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 writes a code point above FFFFh as a high unit followed by a low one; either alone is
// malformed.
bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Code page 437's upper half; its lower half is ASCII.
constexpr std::array<char16_t, 128> kOemUpper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

std::string Utf8OfUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t k = 0; k < units.size(); ++k) {
    const char16_t u = units[k];
    if (IsHigh(u) && k + 1 < units.size() && IsLow(units[k + 1])) {
      // Each unit carries 10 bits: D83Dh and DE00h give 10000h + F400h + 200h = 1F600h. The
      // increment inside skips the low unit, which the loop would otherwise meet again as a lone
      // one.
      PutUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[++k] - 0xDC00));
    } else {
      // A lone half becomes U+FFFD, so names that differ only in such units come out the same.
      PutUtf8(out, IsHigh(u) || IsLow(u) ? char32_t{0xFFFD} : char32_t{u});
    }
  }
  return out;
}

std::string Utf8OfOem(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char b : bytes) {
    // Where char is signed, a byte from 80h up would be negative and index before the table. Byte
    // 82h picks entry 2, U+00E9.
    const auto byte = static_cast<unsigned char>(b);
    PutUtf8(out, byte < 0x80 ? char32_t{byte} : char32_t{kOemUpper[byte - 0x80]});
  }
  return out;
}

std::optional<std::u16string> Utf16OfUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t k = 0; k < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[k]);
    // The sequence's length by its lead byte (C0h and C1h lead only overlong forms).
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    // Refuses a byte that can't lead a sequence, and one cut off by the end of the text, before
    // the loop below reads its later bytes.
    if (length == 0 || k + length > utf8.size()) return std::nullopt;
    // The mask drops the length bits of the lead: 1Fh for two bytes, 0Fh for three, 07h for four.
    // C3h A9h gives 3, then 3 << 6 | 29h = E9h.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t n = 1; n < length; ++n) {
      const auto next = static_cast<unsigned char>(utf8[k + n]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = c << 6 | (next & 0x3F);
    }
    // The least code point each length carries: a smaller one is an overlong form.
    constexpr std::array<char32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
    // Also refuses surrogates and values past Unicode's end. E0h 80h 80h decodes to 0, below the
    // 800h that three bytes must reach.
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // The reverse of the pairing in Utf8OfUtf16: 1F600h less 10000h is F600h, whose upper bits
      // give D83Dh and lower ten DE00h.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    k += length;
  }
  return out;
}

const fat::NameDecoder& TextNames() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const fat::NameDecoder names{Utf8OfUtf16, Utf8OfOem};
  return names;
}

}  // namespace kovalin::image
