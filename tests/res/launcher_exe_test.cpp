// What Windows reads from launcher.exe before running any of its code.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"
#include "testsupport.h"

namespace qvn {
namespace {

// Opens the built launcher anew for each test and offers its resources as raw bytes.
class LauncherExe : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = win32::widen(test::besideTestExecutable("..\\cmd\\launcher.exe"));
    // These flags map the file for reading resources only: no entry point runs and no imports are
    // loaded.
    module_ = LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot load " << win32::narrow(path_);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there is no module to free.
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // Returns a copy of resource number 1 of the given type, or an empty string if there is none.
  // The loaded bytes belong to the module and end with it, hence the copy.
  std::string resource(LPCWSTR type) {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(1), type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(module_, found));
  }

  std::wstring path_;
  HMODULE module_ = nullptr;
};

TEST_F(LauncherExe, ManifestAsksForDpiAwarenessInvokerRightsAndSupportedSystems) {
  const std::string manifest = resource(MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_FALSE(manifest.empty());
  for (const char* needle : {
           "level=\"asInvoker\"",
           ">true</dpiAware>",
           ">PerMonitorV2, System</dpiAwareness>",
           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10
       }) {
    EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
  }
}

TEST_F(LauncherExe, HasIconOneAndVersionInformation) {
  EXPECT_FALSE(resource(RT_GROUP_ICON).empty());
  const std::string version = resource(RT_VERSION);
  ASSERT_FALSE(version.empty());
  const std::wstring description = L"Quorvane Launcher";
  // Version strings are stored as UTF-16, so the text is searched for as bytes: 17 characters of
  // two bytes each, 34 in all.
  const std::string_view bytes(reinterpret_cast<const char*>(description.data()), description.size() * 2);
  EXPECT_NE(version.find(bytes), std::string::npos);
}

}  // namespace
}  // namespace qvn
