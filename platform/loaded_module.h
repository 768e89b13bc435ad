#pragma once
// Code loaded while the program runs: a module that only some runs need, so that the
// others never map it, nor the libraries it brings.
#include <string>

#include "platform/host_refusal.h"

namespace kovalin::dos {

struct ModuleSymbol {
  const void* address = nullptr;  // null when refused
  // FileNotFound when no file is at `path`; InvalidFunction when it is not a module
  // that loads here or lacks the symbol (the reason in the loader's words).
  HostRefusal refusal;
};

// Loads the module at the absolute `path` and finds `symbol` in it. The module stays
// loaded until the process ends: objects it made may live until then, and unloading
// at the end saves nothing.
ModuleSymbol LoadModuleSymbol(const std::string& path, const char* symbol);

}  // namespace kovalin::dos
