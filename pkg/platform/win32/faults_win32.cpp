// Hardware faults reach the process's unhandled-exception filter. The filter
// hands the fault to a fresh thread, so that even a stack overflow leaves room
// to write the crash log and show the message, and waits for it.
#include <windows.h>

#include <dbghelp.h>

#include <atomic>
#include <cstdio>

#include "platform/faults.h"
#include "platform/faults_internal.h"
#include "platform/win32/module.h"
#include "platform/win32/wide.h"

namespace qvn::platform {

namespace {

constexpr DWORD kGccExceptionMagic = 0x20474343;  // "GCC": a C++ throw in flight

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
std::atomic<DWORD> faultThreadId{0};

const char* exceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer divide by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "floating-point divide by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "datatype misalignment";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    default: return "exception";
  }
}

std::string describe(const EXCEPTION_RECORD& record) {
  char text[192];
  int n = std::snprintf(text, sizeof text, "Exception 0x%08lX (%s) at 0x%016llX",
                        static_cast<unsigned long>(record.ExceptionCode), exceptionName(record.ExceptionCode),
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)));
  if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
      record.NumberParameters >= 2) {
    const ULONG_PTR kind = record.ExceptionInformation[0];
    const char* verb = kind == 0 ? "reading" : kind == 8 ? "executing" : "writing";
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ": %s address 0x%016llX", verb,
                  static_cast<unsigned long long>(record.ExceptionInformation[1]));
  }
  return text;
}

// Symbol names come from DbgHelp when the system has it; frames without a
// name show their module and offset.
class Symbolizer {
 public:
  Symbolizer() {
    module_ = LoadLibraryW(L"dbghelp.dll");
    if (module_ == nullptr) return;
    auto init = win32::procAddress<decltype(&SymInitialize)>(module_, "SymInitialize");
    auto options = win32::procAddress<decltype(&SymSetOptions)>(module_, "SymSetOptions");
    fromAddr_ = win32::procAddress<decltype(&SymFromAddr)>(module_, "SymFromAddr");
    if (init == nullptr || options == nullptr || fromAddr_ == nullptr) return;
    options(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS);
    ready_ = init(GetCurrentProcess(), nullptr, TRUE) != FALSE;
  }

  std::string frame(int index, DWORD64 pc) const {
    char line[512];
    int n = std::snprintf(line, sizeof line, "#%02d 0x%016llX ", index, static_cast<unsigned long long>(pc));
    HMODULE mod = nullptr;
    std::string moduleName = "?";
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(pc), &mod)) {
      wchar_t path[MAX_PATH];
      const DWORD len = GetModuleFileNameW(mod, path, MAX_PATH);
      std::wstring_view p(path, len);
      const size_t slash = p.find_last_of(L"\\/");
      moduleName = win32::narrow(slash == std::wstring_view::npos ? p : p.substr(slash + 1));
    }
    alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 256];
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 255;
    DWORD64 displacement = 0;
    if (ready_ && fromAddr_(GetCurrentProcess(), pc, &displacement, symbol)) {
      std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%s!%s+0x%llX\n", moduleName.c_str(),
                    symbol->Name, static_cast<unsigned long long>(displacement));
    } else {
      const auto offset = mod != nullptr ? pc - reinterpret_cast<DWORD64>(mod) : pc;
      std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%s+0x%llX\n", moduleName.c_str(),
                    static_cast<unsigned long long>(offset));
    }
    return line;
  }

 private:
  HMODULE module_ = nullptr;
  decltype(&SymFromAddr) fromAddr_ = nullptr;
  bool ready_ = false;
};

bool readable(DWORD64 address) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<LPCVOID>(address), &info, sizeof info) == 0) return false;
  const DWORD ok = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                   PAGE_EXECUTE_WRITECOPY;
  return info.State == MEM_COMMIT && (info.Protect & ok) != 0 && (info.Protect & PAGE_GUARD) == 0;
}

// Walks the x64 unwind data from a thread context outward.
std::string walkStack(CONTEXT context, int skip) {
  Symbolizer symbols;
  std::string out;
  for (int depth = 0, index = 0; depth < 64 && context.Rip != 0; ++depth) {
    if (depth >= skip) out += symbols.frame(index++, context.Rip);
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
    if (function == nullptr) {
      // A leaf function: the return address is at the top of the stack.
      if (!readable(context.Rsp)) break;
      context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
      context.Rsp += 8;
    } else {
      PVOID handlerData = nullptr;
      DWORD64 establisherFrame = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                       &establisherFrame, nullptr);
    }
  }
  if (!out.empty()) out.pop_back();  // the log adds the line end after the trace
  return out;
}

struct FaultJob {
  EXCEPTION_RECORD record;
  CONTEXT context;
};

DWORD WINAPI faultWorker(void* param) {
  faultThreadId.store(GetCurrentThreadId());
  const auto* job = static_cast<FaultJob*>(param);
  reportFault(describe(job->record), walkStack(job->context, 0));
}

LONG WINAPI unhandledFilter(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  // A C++ exception that no frame catches passes through here on its way to
  // std::terminate; let the runtime go on.
  if ((record.ExceptionCode & 0x20FFFFFF) == kGccExceptionMagic && (record.ExceptionFlags & EXCEPTION_NONCONTINUABLE) == 0) {
    return previousFilter != nullptr ? previousFilter(pointers) : EXCEPTION_CONTINUE_EXECUTION;
  }
  if (GetCurrentThreadId() == faultThreadId.load()) TerminateProcess(GetCurrentProcess(), 0);
  // The first fault is handled; any other thread that faults meanwhile waits
  // for the process to end.
  static std::atomic<bool> claimed{false};
  if (claimed.exchange(true)) waitForFaultHandling();
  static FaultJob job;
  job.record = record;
  job.context = *pointers->ContextRecord;
  HANDLE worker = CreateThread(nullptr, 1024 * 1024, faultWorker, &job, 0, nullptr);
  if (worker == nullptr) faultWorker(&job);
  WaitForSingleObject(worker, INFINITE);
  TerminateProcess(GetCurrentProcess(), 0);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void installHardwareFaultHandler() {
  // Leaves room on this thread's stack to run the filter after a stack overflow.
  ULONG guarantee = 64 * 1024;
  SetThreadStackGuarantee(&guarantee);
  previousFilter = SetUnhandledExceptionFilter(unhandledFilter);
}

void waitForFaultHandling() {
  for (;;) Sleep(INFINITE);
}

std::string captureStackTrace() {
  CONTEXT context{};
  RtlCaptureContext(&context);
  // Frame 0 is this function.
  return walkStack(context, 1);
}

void terminateProcess(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  for (;;) Sleep(INFINITE);
}

}  // namespace qvn::platform
