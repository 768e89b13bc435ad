// The image mode's name converters, from the text services.
#include "image/names.h"

#include "text/text.h"

namespace kovalin::image {

const fat::NameDecoder& TextNames() {
  static const fat::NameDecoder names{
      [](std::u16string_view units) { return text::Text().Utf16ToUtf8(units); },
      [](std::string_view bytes) { return text::Text().OemToUtf8(bytes); }};
  return names;
}

}  // namespace kovalin::image
