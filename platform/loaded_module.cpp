// A module loaded with dlopen and one symbol looked up in it, with the loader's reason
// when either fails.
#include "platform/loaded_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kovalin::dos {
namespace {

std::string LoaderReason() {
  const char* reason = ::dlerror();
  return reason != nullptr ? std::string(reason) : std::string("the module cannot be loaded");
}

}  // namespace

ModuleSymbol LoadModuleSymbol(const std::string& path, const char* symbol) {
  // A relative name would be looked up along the library path, or in the directory
  // being ordered: only a module at a known place is loaded.
  if (path.empty() || path.front() != '/') {
    return {nullptr, {DosError::FileNotFound, "no absolute path to the module"}};
  }
  // Missing is told apart from broken: the loader's own text says both alike.
  if (::access(path.c_str(), F_OK) != 0) {
    const int error = errno;
    return {
        nullptr,
        {error == ENOENT ? DosError::FileNotFound : DosError::AccessDenied, std::strerror(error)}};
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {nullptr, {DosError::InvalidFunction, LoaderReason()}};
  ::dlerror();
  const void* address = ::dlsym(handle, symbol);
  if (address == nullptr) return {nullptr, {DosError::InvalidFunction, LoaderReason()}};
  return {address, {}};
}

}  // namespace kovalin::dos
