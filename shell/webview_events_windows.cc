/*
 * Answers web view events: an address or message source is checked with the page's may_show, a
 * resource request is served from the page's assets, and new windows and permissions are refused
 * without looking at their details. Answers go back through the event arguments, and a failed SDK
 * call usually becomes the handler's own result. Strings and interfaces received from the SDK sit
 * in two scope-bound holders, so early returns release them as well.
 */
#include "shell/webview_events_windows.h"

#include <shlwapi.h>

#include <string>

namespace tindlemarsh::shell::webview_events {
namespace {

// A string the SDK allocated, freed as it says.
class SdkText {
 public:
  SdkText() = default;
  ~SdkText() { CoTaskMemFree(text_); }
  SdkText(const SdkText&) = delete;
  SdkText& operator=(const SdkText&) = delete;
  // The SDK writes its pointer here. Use it once per object: a second write would lose the first
  // string without freeing it.
  LPWSTR* out() { return &text_; }
  // Borrows the string, so the view must not outlive this object; a null pointer reads as empty
  // text.
  std::wstring_view view() const { return text_ == nullptr ? L"" : std::wstring_view(text_); }

 private:
  LPWSTR text_ = nullptr;
};

// Released when it leaves scope.
template <typename Interface>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (object_ != nullptr) object_->Release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Interface** out() { return &object_; }
  Interface* get() const { return object_; }

 private:
  Interface* object_ = nullptr;
};

}  // namespace

HRESULT navigation_starting(const WebViewPage& page,
                            ICoreWebView2NavigationStartingEventArgs* args) {
  SdkText uri;
  HRESULT result = args->get_Uri(uri.out());
  // An address that cannot be read is not the page's.
  if (FAILED(result) || !page.may_show(uri.view())) {
    // The cancel is sent even when the address could not be read, but the read error then wins as
    // the result, whatever put_Cancel returned.
    const HRESULT cancelled = args->put_Cancel(TRUE);
    return FAILED(result) ? result : cancelled;
  }
  return S_OK;
}

HRESULT new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  return args->put_Handled(TRUE);
}

HRESULT permission_requested(ICoreWebView2PermissionRequestedEventArgs* args) {
  return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
}

HRESULT web_message_received(WebViewPage& page, ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Only the page's own documents reach the command channel.
  SdkText source;
  const HRESULT result = args->get_Source(source.out());
  if (FAILED(result)) return result;
  if (!page.may_show(source.view())) return S_OK;
  SdkText text;
  // Fails with E_INVALIDARG when the page sent something other than a string.
  if (SUCCEEDED(args->TryGetWebMessageAsString(text.out()))) {
    page.receive(text.view());
  } else {
    page.receive(std::nullopt);
  }
  return S_OK;
}

HRESULT web_resource_requested(const WebViewPage& page, ICoreWebView2Environment* environment,
                               ICoreWebView2WebResourceRequestedEventArgs* args) {
  Held<ICoreWebView2WebResourceRequest> request;
  HRESULT result = args->get_Request(request.out());
  if (FAILED(result)) return result;
  SdkText uri;
  SdkText method;
  if (FAILED(result = request.get()->get_Uri(uri.out()))) return result;
  if (FAILED(result = request.get()->get_Method(method.out()))) return result;

  auto asset = page.asset(uri.view(), method.view());
  Held<ICoreWebView2WebResourceResponse> response;
  if (!asset) {
    // Any refusal other than NotFound is answered with 500; both kinds go out with a null body and
    // no headers.
    const bool missing = asset.error().kind == AssetRefusal::Kind::NotFound;
    result = environment->CreateWebResourceResponse(
        nullptr, missing ? 404 : 500, missing ? L"Not Found" : L"Damaged", L"", response.out());
  } else {
    // The stream is created with one reference, which this holder drops on every way out.
    Held<IStream> body;
    *body.out() = SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->bytes.data()),
                                    static_cast<UINT>(asset->bytes.size()));
    if (body.get() == nullptr) return E_OUTOFMEMORY;
    result = environment->CreateWebResourceResponse(
        body.get(), 200, L"OK", response_headers(*asset).c_str(), response.out());
  }
  if (FAILED(result)) return result;
  return args->put_Response(response.get());
}

}  // namespace tindlemarsh::shell::webview_events
