// A file opened for reading through the DOS services, closed when it goes.
#include "rebuild/open_file.h"

namespace kovalin::rebuild {

OpenFile::OpenFile(std::string_view name) {
  const dos::Result<dos::Handle> opened = dos::Open(name, dos::OpenMode::ReadDenyNone);
  if (opened.ok()) handle_ = opened.value();
}

OpenFile::~OpenFile() {
  if (handle_ != dos::kNoHandle) (void)dos::Close(handle_);
}

}  // namespace kovalin::rebuild
