// The text services loaded once from the module beside the program, and the failure that
// says why when they cannot be.
#include "text/text.h"

#include <cstdio>
#include <cstdlib>

#include "kovalin_install_paths.h"
#include "platform/loaded_module.h"
#include "platform/process.h"

namespace kovalin::text {
namespace {

// The services once loaded; a failed load is tried again by the next caller, as
// nothing of it stayed.
const Services* g_services = nullptr;

Outcome<const Services*> Load() {
  const std::string path = ModulePath(dos::ExecutableDirectory());
  const dos::ModuleSymbol found = dos::LoadModuleSymbol(path, kEntryPoint);
  const std::string named = "the text module '" + path + "'";
  if (found.refusal.refused()) {
    if (found.refusal.error == dos::DosError::FileNotFound) {
      return FailBecause(RuntimeError::FileNotFound,
                         named + " is missing (" + found.refusal.reason +
                             "); the collation and letter case need it");
    }
    return FailBecause(RuntimeError::IllegalFunctionCall,
                       named + " cannot be loaded: " + found.refusal.reason);
  }
  // A data pointer to a function: POSIX makes dlsym's answer convertible.
  const auto entry = reinterpret_cast<EntryPoint>(const_cast<void*>(found.address));
  const Services* services = entry(kInterfaceVersion);
  if (services == nullptr) {
    return FailBecause(RuntimeError::IllegalFunctionCall,
                       named + " was built for another version of kovalin; reinstall kovalin");
  }
  return services;
}

}  // namespace

std::string ModulePath(std::string_view program_directory) {
  if (program_directory.empty() || program_directory.front() != '/') return {};
  std::string path(program_directory);
  // Both "/opt/bin" and "/opt/bin/" give the same path.
  if (path.back() != '/') path += '/';
  return path + KOVALIN_TEXT_MODULE_FROM_BIN;
}

Status LoadServices() {
  if (g_services != nullptr) return {};
  const Outcome<const Services*> loaded = Load();
  KOVALIN_TRY(loaded);
  g_services = loaded.value();
  return {};
}

const Services& Text() {
  if (g_services == nullptr) {
    if (const Status loaded = LoadServices(); !loaded.ok()) {
      std::fprintf(stderr, "kovalin: %s\n", loaded.error().cause.c_str());
      std::exit(Code(loaded.error().error));
    }
  }
  return *g_services;
}

}  // namespace kovalin::text
