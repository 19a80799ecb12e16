// A DLL that someone placed in an install folder under a system DLL's name
// (shcore.dll, winhttp.dll, ...). Loaded into a process, it leaves
// "planted-<its file name>.txt" beside itself, and nothing else.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  std::wstring own(path, n);
  const size_t slash = own.find_last_of(L"\\/");
  const std::wstring marker = own.substr(0, slash + 1) + L"planted-" + own.substr(slash + 1) + L".txt";
  HANDLE f = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  return TRUE;
}
