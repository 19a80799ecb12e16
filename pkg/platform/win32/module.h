// Functions looked up at run time, for system calls that older Windows lacks.
#pragma once

#include <windows.h>

namespace qvn::win32 {

// The named export of module as a function pointer of type Fn, or null.
template <class Fn>
Fn procAddress(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace qvn::win32
