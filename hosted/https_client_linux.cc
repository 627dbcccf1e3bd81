#include "hosted/https_client.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/secure_memory.h"

namespace tindlemarsh::hosted {
namespace {

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string read_file(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Set once when the process ends; every exchange checks it while it runs.
std::atomic<bool> shutting_down{false};

int stop_when_shutting_down(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return shutting_down.load() ? 1 : 0;
}

// Where a body goes: into memory, growing no further than its limit (a buffer the body outgrows
// is wiped before it is released, so no copy of a reply is left behind in freed memory), or piece
// by piece to a sink. Past the limit, or when the sink refuses a piece, the transfer fails.
struct BodyTarget {
  std::string* body = nullptr;
  const HttpsTransport::BodySink* sink = nullptr;
  std::size_t limit = HttpsTransport::kNoBodyLimit;
  std::size_t received = 0;
  bool overflowed = false;
  bool refused = false;
};

size_t take_body(char* data, size_t size, size_t count, void* target) {
  auto* to = static_cast<BodyTarget*>(target);
  const std::size_t length = size * count;
  if (length > to->limit - to->received) {
    to->overflowed = true;
    return 0;
  }
  to->received += length;
  if (to->sink != nullptr) {
    if ((*to->sink)(std::string_view(data, length))) return length;
    to->refused = true;
    return 0;
  }
  std::string& body = *to->body;
  if (length > body.capacity() - body.size()) {
    const std::size_t needed = body.size() + length;
    std::string grown;
    grown.reserve(std::min(to->limit, std::max(needed, body.capacity() * 2)));
    grown.append(body);
    platform::secure_zero(body);
    body.swap(grown);
  }
  body.append(data, length);
  return length;
}

// Runs the prepared exchange; a body that did not arrive complete is wiped, not just dropped.
// With a sink, the body goes there and the response's stays empty.
tl::expected<HttpResponse, std::string> perform(CURL* handle, std::size_t body_limit,
                                                const HttpsTransport::BodySink* sink = nullptr) {
  HttpResponse response;
  if (shutting_down.load()) return tl::unexpected(std::string("the exchange was cancelled"));
  BodyTarget target{&response.body, sink, body_limit};
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &take_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &target);
  // A declared length past the limit is refused before any of the body is read.
  if (body_limit != HttpsClient::kNoBodyLimit) {
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body_limit));
  }

  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    platform::secure_zero(response.body);
    if (target.overflowed || result == CURLE_FILESIZE_EXCEEDED) {
      return tl::unexpected(std::string("the response is larger than allowed"));
    }
    if (target.refused) return tl::unexpected(std::string("the receiver refused the body"));
    if (result == CURLE_ABORTED_BY_CALLBACK) {
      return tl::unexpected(std::string("the exchange was cancelled"));
    }
    return tl::unexpected(std::string(curl_easy_strerror(result)));
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace

struct HttpsClient::State {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::string extra_anchors_pem;
  TransportLimits limits;
  std::string proxy;

  ~State() { curl_share_cleanup(share); }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<State*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<State*>(self)->locks[data].unlock();
  }

  // What every exchange shares: HTTPS only, the shared connections, the time bounds and the
  // trust anchors.
  void prepare(CURL* handle, const std::string& url) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_SHARE, share);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(limits.stall_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(limits.total_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &stop_when_shutting_down);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    if (!proxy.empty()) curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
    if (!extra_anchors_pem.empty()) {
      curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &State::add_anchors);
      curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, this);
    }
  }

  // A GET whose body is kept in memory, or given to `sink` when there is one.
  tl::expected<HttpResponse, std::string> get(const std::string& url, std::size_t body_limit,
                                              const BodySink* sink) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return tl::unexpected(std::string("out of memory"));
    CURL* handle = easy.get();
    prepare(handle, url);
    // HTTPS only for every address a redirect names, too.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    return perform(handle, body_limit, sink);
  }

  // Adds the development anchors to the verifying store, keeping the system's.
  static CURLcode add_anchors(CURL*, void* ssl_context, void* self) {
    const auto& pem = static_cast<State*>(self)->extra_anchors_pem;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) return CURLE_SSL_CERTPROBLEM;
    int added = 0;
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      if (X509_STORE_add_cert(store, certificate) == 1) ++added;
      X509_free(certificate);
    }
    BIO_free(bio);
    return added > 0 ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
  }
};

HttpsClient::HttpsClient(std::string extra_trust_anchor_file, TransportLimits limits,
                         std::string proxy)
    : state_(std::make_unique<State>()) {
  initialise_curl_once();
  state_->proxy = std::move(proxy);
  state_->extra_anchors_pem = read_file(extra_trust_anchor_file);
  state_->limits = limits;
  state_->share = curl_share_init();
  curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, &State::lock);
  curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, &State::unlock);
  curl_share_setopt(state_->share, CURLSHOPT_USERDATA, state_.get());
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpsClient::~HttpsClient() = default;

tl::expected<HttpResponse, std::string> HttpsClient::post(const std::string& url,
                                                          const std::vector<std::string>& headers,
                                                          const std::string& body,
                                                          std::size_t body_limit) const {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return tl::unexpected(std::string("out of memory"));
  curl_slist* header_list = nullptr;
  for (const auto& header : headers) header_list = curl_slist_append(header_list, header.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(header_list,
                                                                           &curl_slist_free_all);

  CURL* handle = easy.get();
  state_->prepare(handle, url);
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  // Sent from the caller's buffer, never copied.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list);
  return perform(handle, body_limit);
}

tl::expected<HttpResponse, std::string> HttpsClient::get(const std::string& url,
                                                         std::size_t body_limit) const {
  return state_->get(url, body_limit, nullptr);
}

tl::expected<HttpResponse, std::string> HttpsClient::get_into(const std::string& url,
                                                              std::size_t body_limit,
                                                              const BodySink& sink) const {
  return state_->get(url, body_limit, &sink);
}

void HttpsClient::cancel_all() { shutting_down.store(true); }

}  // namespace tindlemarsh::hosted
