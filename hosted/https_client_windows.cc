#include "hosted/https_client.h"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/secure_memory.h"
#include "platform/system_text_windows.h"

// The Windows transport: WinHTTP, which verifies TLS against the Windows certificate store and
// goes through the system's proxy settings, as employers' networks need. A development trust
// anchor is added to the user's certificate store by whoever sets the machine up; certificate
// errors are never ignored here.
namespace tindlemarsh::hosted {
namespace {

using Clock = std::chrono::steady_clock;

class Handle {
 public:
  explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

// Set once when the process ends; closing the request handles of the exchanges still running
// ends their blocked calls at once.
std::atomic<bool> shutting_down{false};
std::mutex in_flight_mutex;
std::set<HINTERNET> in_flight;

// A request handle, registered while its exchange runs so that cancel_all can close it.
class RequestHandle {
 public:
  explicit RequestHandle(HINTERNET handle) : handle_(handle) {
    if (handle_ == nullptr) return;
    const std::lock_guard lock(in_flight_mutex);
    in_flight.insert(handle_);
  }
  RequestHandle(const RequestHandle&) = delete;
  RequestHandle& operator=(const RequestHandle&) = delete;
  ~RequestHandle() {
    if (handle_ == nullptr) return;
    const std::lock_guard lock(in_flight_mutex);
    if (in_flight.erase(handle_) > 0) WinHttpCloseHandle(handle_);
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

std::string error_text(DWORD error) {
  if (error >= WINHTTP_ERROR_BASE && error <= WINHTTP_ERROR_LAST) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), error, 0,
                       reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
      text = platform::windows::narrow(std::wstring_view(buffer, length));
    }
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
      text.pop_back();
    }
    if (!text.empty()) return text;
    return "The HTTPS exchange failed (WinHTTP error " + std::to_string(error) + ").";
  }
  return platform::windows::system_error_text(error);
}

tl::expected<HttpResponse, std::string> last_error() {
  const DWORD error = GetLastError();
  if (shutting_down.load()) return tl::unexpected(std::string("the exchange was cancelled"));
  return tl::unexpected(error_text(error));
}

// Appends to a body that may carry a secret: a buffer it outgrows is wiped before release.
void append_wiping(std::string& body, const char* data, std::size_t length, std::size_t limit) {
  if (length > body.capacity() - body.size()) {
    std::string grown;
    grown.reserve(std::min(limit, std::max(body.size() + length, body.capacity() * 2)));
    grown.append(body);
    platform::secure_zero(body);
    body.swap(grown);
  }
  body.append(data, length);
}

tl::expected<HttpResponse, std::string> proxy_refused() {
  if (shutting_down.load()) return tl::unexpected(std::string("the exchange was cancelled"));
  return tl::unexpected(std::string("The proxy did not accept this user's Windows sign-in."));
}

// Offers the proxy the signed-in user's own logon (no name and no password given: Windows uses
// the logon session's) by one of the schemes that need no password typed: Negotiate, else
// NTLM. False when the proxy offers neither.
bool sign_in_to_proxy(HINTERNET request) {
  DWORD supported = 0;
  DWORD first = 0;
  DWORD target = 0;
  if (!WinHttpQueryAuthSchemes(request, &supported, &first, &target) ||
      target != WINHTTP_AUTH_TARGET_PROXY) {
    return false;
  }
  for (const DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM}) {
    if ((supported & scheme) != 0) {
      return WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_PROXY, scheme, nullptr, nullptr,
                                   nullptr);
    }
  }
  return false;
}

DWORD milliseconds(std::chrono::seconds seconds) {
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(seconds).count());
}

}  // namespace

struct HttpsClient::State {
  Handle session;
  TransportLimits limits;

  tl::expected<HttpResponse, std::string> exchange(const std::string& method,
                                                   const std::string& url,
                                                   const std::vector<std::string>& headers,
                                                   const std::string* body, std::size_t body_limit,
                                                   const BodySink* sink = nullptr) const;
};

HttpsClient::HttpsClient(std::string /*extra_trust_anchor_file*/, TransportLimits limits,
                         std::string proxy)
    : state_(std::make_unique<State>()) {
  state_->limits = limits;
  // The system's proxy, configured or discovered; older systems know only the configured one.
  HINTERNET session = nullptr;
  if (proxy.empty()) {
    session = WinHttpOpen(L"Tindlemarsh Desktop", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  } else {
    const std::wstring name = platform::windows::widen(proxy);
    session = WinHttpOpen(L"Tindlemarsh Desktop", WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(),
                          L"<-loopback>", 0);
  }
  if (session == nullptr) {
    session = WinHttpOpen(L"Tindlemarsh Desktop", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (session != nullptr) {
    // TLS 1.2 and later; a system that does not know 1.3 still gets 1.2.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
    const int stall = static_cast<int>(milliseconds(limits.stall_timeout));
    WinHttpSetTimeouts(session, static_cast<int>(milliseconds(limits.connect_timeout)),
                       static_cast<int>(milliseconds(limits.connect_timeout)), stall, stall);
  }
  state_->session = Handle(session);
}

HttpsClient::~HttpsClient() = default;

tl::expected<HttpResponse, std::string> HttpsClient::State::exchange(
    const std::string& method, const std::string& url, const std::vector<std::string>& headers,
    const std::string* body, std::size_t body_limit, const BodySink* sink) const {
  if (!session) return tl::unexpected(std::string("The HTTPS transport could not start."));
  const auto started = Clock::now();
  const auto out_of_time = [&] { return Clock::now() - started > limits.total_timeout; };

  std::wstring wide_url = platform::windows::widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return last_error();
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return tl::unexpected(std::string("Only HTTPS addresses are allowed."));
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return last_error();
  const std::wstring verb = platform::windows::widen(method);
  RequestHandle request(WinHttpOpenRequest(connection.get(), verb.c_str(), path.c_str(), nullptr,
                                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                           WINHTTP_FLAG_SECURE));
  if (!request) return last_error();
  // Checked once the handle is registered: a cancel_all from here on closes it.
  if (shutting_down.load()) return tl::unexpected(std::string("the exchange was cancelled"));

  // The plain time-outs let a peer that completed TLS and then fell silent hang the call; this
  // one bounds the wait for the response head.
  DWORD stall = milliseconds(limits.stall_timeout);
  WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &stall, sizeof stall);
  if (body != nullptr) {
    // A POST is never sent on to another address.
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                     sizeof no_redirects);
  } else {
    // Redirects stay on HTTPS (the default policy refuses a step down) and are few.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    DWORD most = 5;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &most,
                     sizeof most);
  }

  std::string header_lines;
  for (const auto& header : headers) header_lines.append(header).append("\r\n");
  const std::wstring wide_headers = platform::windows::widen(header_lines);
  const DWORD body_size = body == nullptr ? 0 : static_cast<DWORD>(body->size());
  const auto send_and_receive = [&] {
    return WinHttpSendRequest(
               request.get(),
               wide_headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : wide_headers.c_str(),
               static_cast<DWORD>(wide_headers.size()),
               body_size == 0 ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body->data()),
               body_size, body_size, 0) &&
           WinHttpReceiveResponse(request.get(), nullptr);
  };
  const auto status_code = [&request]() -> std::optional<DWORD> {
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    return status;
  };
  if (!send_and_receive()) return last_error();
  auto status = status_code();
  if (!status) return last_error();
  // A proxy that wants to know who is asking is answered once, with the signed-in user's own
  // Windows logon; the program never asks for a password nor keeps one.
  if (*status == HTTP_STATUS_PROXY_AUTH_REQ) {
    if (!sign_in_to_proxy(request.get())) return proxy_refused();
    if (!send_and_receive()) return last_error();
    status = status_code();
    if (!status) return last_error();
    if (*status == HTTP_STATUS_PROXY_AUTH_REQ) return proxy_refused();
  }

  HttpResponse response;
  response.status = static_cast<long>(*status);

  // A declared length past the limit is refused before any of the body is read.
  if (body_limit != HttpsClient::kNoBodyLimit) {
    wchar_t declared[32] = {};
    DWORD declared_size = sizeof declared;
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH,
                            WINHTTP_HEADER_NAME_BY_INDEX, declared, &declared_size,
                            WINHTTP_NO_HEADER_INDEX) &&
        std::wcstoull(declared, nullptr, 10) > body_limit) {
      return tl::unexpected(std::string("the response is larger than allowed"));
    }
  }

  // A body that did not arrive complete is wiped, not just dropped.
  const auto failed = [&response](tl::expected<HttpResponse, std::string> failure) {
    platform::secure_zero(response.body);
    return failure;
  };
  char buffer[16384];
  std::size_t received = 0;
  while (true) {
    if (out_of_time()) {
      return failed(tl::unexpected(std::string("The HTTPS exchange took too long.")));
    }
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), buffer, sizeof buffer, &read)) return failed(last_error());
    if (read == 0) break;
    if (read > body_limit - received) {
      platform::secure_zero(buffer, sizeof buffer);
      return failed(tl::unexpected(std::string("the response is larger than allowed")));
    }
    received += read;
    if (sink != nullptr) {
      if (!(*sink)(std::string_view(buffer, read))) {
        return failed(tl::unexpected(std::string("the receiver refused the body")));
      }
    } else {
      append_wiping(response.body, buffer, read, body_limit);
    }
  }
  platform::secure_zero(buffer, sizeof buffer);
  return response;
}

tl::expected<HttpResponse, std::string> HttpsClient::post(const std::string& url,
                                                          const std::vector<std::string>& headers,
                                                          const std::string& body,
                                                          std::size_t body_limit) const {
  return state_->exchange("POST", url, headers, &body, body_limit);
}

tl::expected<HttpResponse, std::string> HttpsClient::get(const std::string& url,
                                                         std::size_t body_limit) const {
  return state_->exchange("GET", url, {}, nullptr, body_limit);
}

tl::expected<HttpResponse, std::string> HttpsClient::get_into(const std::string& url,
                                                              std::size_t body_limit,
                                                              const BodySink& sink) const {
  return state_->exchange("GET", url, {}, nullptr, body_limit, &sink);
}

void HttpsClient::cancel_all() {
  shutting_down.store(true);
  const std::lock_guard lock(in_flight_mutex);
  for (HINTERNET request : in_flight) WinHttpCloseHandle(request);
  in_flight.clear();
}

}  // namespace tindlemarsh::hosted
