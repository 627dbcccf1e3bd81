// The system web view's SDK as the window uses it: its header compiles with mingw, an SDK
// interface can be implemented, and the loader links and loads from beside the program. Wine
// has no web view runtime, so what needs one fails as Windows reports a missing runtime.
#include <windows.h>

#include <WebView2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

std::filesystem::path module_file(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// Counts its calls; lives on the stack, so reference counts are not kept.
class EnvironmentCompleted final
    : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == IID_IUnknown ||
        id == IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT, ICoreWebView2Environment*) override {
    ++calls;
    return S_OK;
  }
  int calls = 0;
};

TEST(WebView2Loader, IsLoadedFromBesideTheProgram) {
  HMODULE loader = GetModuleHandleW(L"WebView2Loader.dll");
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(module_file(loader).parent_path(), module_file(nullptr).parent_path());
}

// A call that needs no runtime answers: the import is bound to the loader's own function.
TEST(WebView2Loader, ComparesVersionsWithoutARuntime) {
  struct Case {
    const wchar_t* first;
    const wchar_t* second;
    int expected;
  };
  for (const Case& c :
       {Case{L"1.0.2903.40", L"1.0.4314.35", -1}, Case{L"1.0.4314.35", L"1.0.4314.35", 0},
        Case{L"120.0.2210.91", L"1.0.4314.35", 1}}) {
    int result = 42;
    ASSERT_EQ(CompareBrowserVersions(c.first, c.second, &result), S_OK);
    EXPECT_EQ((result > 0) - (result < 0), c.expected);
  }
  int result = 0;
  EXPECT_EQ(CompareBrowserVersions(L"not a version", L"1.0", &result), E_INVALIDARG);
}

TEST(WebView2Loader, WithoutARuntimeReportsNoneFoundAndCallsNoHandler) {
  LPWSTR version = nullptr;
  EXPECT_EQ(GetAvailableCoreWebView2BrowserVersionString(nullptr, &version),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(version, nullptr);
  CoTaskMemFree(version);

  EnvironmentCompleted completed;
  EXPECT_EQ(CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, &completed),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(completed.calls, 0);
}

}  // namespace
