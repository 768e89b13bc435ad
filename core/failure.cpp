// The runtime error messages, as the failure report prints them.
#include "core/failure.h"

namespace kovalin {

std::string_view Message(RuntimeError e) {
  switch (e) {
    case RuntimeError::IllegalFunctionCall: return "Illegal function call";
    case RuntimeError::OutOfMemory: return "Out of memory";
    case RuntimeError::SubscriptOutOfRange: return "Subscript out of range";
    case RuntimeError::OutOfStringSpace: return "Out of string space";
    case RuntimeError::DeviceFault: return "Device fault";
    case RuntimeError::FileNotFound: return "File not found";
    case RuntimeError::DeviceIoError: return "Device I/O error";
    case RuntimeError::FileAlreadyExists: return "File already exists";
    case RuntimeError::InputPastEndOfFile: return "Input past end of file";
    case RuntimeError::TooManyFiles: return "Too many files";
    case RuntimeError::DeviceUnavailable: return "Device unavailable";
    case RuntimeError::PermissionDenied: return "Permission denied";
    case RuntimeError::DiskNotReady: return "Disk not ready";
    case RuntimeError::DiskMediaError: return "Disk-media error";
    case RuntimeError::PathFileAccessError: return "Path/File access error";
    case RuntimeError::PathNotFound: return "Path not found";
  }
  return "Unprintable error";
}

}  // namespace kovalin
