#pragma once
// A file opened for reading through the DOS services, closed when it goes.
#include <string_view>

#include "platform/files.h"

namespace kovalin::rebuild {

// A file opened for reading (deny none), closed when it goes; not ok() when the open
// was refused.
class OpenFile {
 public:
  explicit OpenFile(std::string_view name);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool ok() const { return handle_ != dos::kNoHandle; }
  dos::Handle handle() const { return handle_; }

 private:
  dos::Handle handle_ = dos::kNoHandle;
};

}  // namespace kovalin::rebuild
