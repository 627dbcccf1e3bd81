// The WebView2 window above the SDK, under Wine, which has no WebView2 runtime: its events are
// raised through doubles of the SDK's own event arguments, and its answers are read from a
// double of the web view.
#include "shell/webview_page_windows.h"

#include <windows.h>

#include <WebView2.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/system_text_windows.h"
#include "shell/page_channel.h"
#include "shell/webview_events_windows.h"
#include "shell/window_thread.h"

namespace tindlemarsh::shell {
namespace {

using nlohmann::json;
using platform::windows::narrow;
using ::testing::_;
using ::testing::Invoke;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::StrictMock;
using namespace std::chrono_literals;

constexpr std::string_view kPolicy = "default-src 'self'";

// compressBound gives the worst-case size for the buffer; compress then overwrites size with the
// length really used, and the vector is cut to it.
std::vector<unsigned char> compressed(std::string_view text) {
  uLongf size = compressBound(text.size());
  std::vector<unsigned char> bytes(size);
  compress(bytes.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
  bytes.resize(size);
  return bytes;
}

// A string as the SDK hands one out: the receiver frees it.
LPWSTR sdk_text(std::wstring_view text) {
  // One character more than the text, for the terminator a view does not carry. CoTaskMemAlloc
  // matches the CoTaskMemFree with which SdkText releases the string.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy(text.begin(), text.end(), copy);
  copy[text.size()] = L'\0';
  return copy;
}
// An action for the SDK's string getters. It owns its text, since it runs long after the argument
// is gone, and allocates a fresh copy per call because the receiver frees what it gets.
auto gives_text(std::wstring text) {
  return Invoke([text](LPWSTR* out) {
    *out = sdk_text(text);
    return S_OK;
  });
}

// What the page is sent, and what the worker is told.
class RecordingPort final : public WebViewPort {
 public:
  tl::expected<void, std::string> post_text(std::wstring_view text) override {
    // Recorded before the refusal is considered, so a refused text still appears in posted.
    posted.push_back(narrow(text));
    threads.insert(std::this_thread::get_id());
    if (refuse) return tl::unexpected(std::string("The web view is gone."));
    return {};
  }
  void show_failure(const std::string& text) override { failures.push_back(text); }

  // When set, post_text fails, which sends the page down its show_failure path.
  bool refuse = false;
  std::vector<std::string> posted;
  // The threads post_text was called on; a set, so a single entry means that all answers came from
  // one thread.
  std::set<std::thread::id> threads;
  std::vector<std::string> failures;
};

// Knows "clock_in" (window thread) and "sync" (pool), and records what it runs.
class RecordingChannel final : public CommandChannel {
 public:
  // The match is exact and case-sensitive: "Clock_in" is not found, and the error text comes back
  // to the page in the answer.
  tl::expected<CommandThread, std::string> place(std::string_view command) const override {
    if (command == "clock_in") return CommandThread::Main;
    if (command == "sync") return CommandThread::Pool;
    return tl::unexpected("Command " + std::string(command) + " not found");
  }
  CommandReply run(std::string_view command, const json& arguments) noexcept override {
    // A "sync" runs on a pool thread while the window's thread may be running "clock_in", so the
    // list of commands needs the lock.
    std::lock_guard lock(mutex);
    ran.push_back(std::string(command));
    // The reply echoes the command and its "n", or 0 when there is none. value() throws on
    // anything but an object, which would end the program in a noexcept function, so arguments
    // that are not an object have to be refused before they get here.
    return CommandReply::success(json{{"ran", command}, {"n", arguments.value("n", 0)}}.dump());
  }
  std::mutex mutex;
  std::vector<std::string> ran;
};

// Gives each test a page with one asset, a recording port and channel, and a real mailbox, so that
// pool answers travel through this thread's message queue as they do in the window.
class WebViewPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = WindowThreadMailbox::create();
    ASSERT_TRUE(created) << created.error();
    mailbox_ = std::move(*created);
    // The mailbox has to exist first: its poster is how pool threads hand their answers to this
    // thread.
    page_ = std::make_unique<WebViewPage>(assets_, std::string(kPolicy), port_, mailbox_->poster());
    page_->serve(channel_);
  }
  void TearDown() override {
    // Stops the pool while the port, channel and mailbox its commands use are still there. The
    // page is null when SetUp failed before making it.
    if (page_) page_->stop_within(10s);
  }

  // Turns this thread's message loop, as the window's does, until `done` holds, waiting for
  // each next message; false when it does not within ten seconds.
  template <typename Done>
  bool turn_until(Done done) {
    // One deadline for the whole wait, so a steady trickle of messages cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      // Checked after the queue is drained, since the messages just dispatched are what is
      // expected to make it true.
      if (done()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // Sleeps until a new message arrives or the remaining time runs out. With no handles to wait
      // for, only the queue can wake it early, so a condition changed without a message is noticed
      // only at the next one or at the deadline.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
  }

  // The literal is split after \xbc because a hex escape takes in every hex digit that follows,
  // and the "d" would become part of it.
  const std::vector<unsigned char> page_bytes_ = compressed(
      "<p>Lager S\xc3\xbc"
      "d</p>");
  // 17 is the length of the page before compression: 10 bytes up to and including the "S", 2 for
  // the "ü", 1 for the "d" and 4 for the closing tag. It has to change along with the text above.
  const EmbeddedAsset assets_[1] = {
      {"/index.html", "text/html; charset=utf-8", page_bytes_.data(), page_bytes_.size(), 17}};
  RecordingPort port_;
  RecordingChannel channel_;
  std::unique_ptr<WindowThreadMailbox> mailbox_;
  // Declared last so that it is destroyed first, before the assets, port and channel it refers to.
  std::unique_ptr<WebViewPage> page_;
};

TEST_F(WebViewPageTest, AnswersArePostedWithTheirCallInOrderThePoolsOnTheWindowThread) {
  // The pool command goes first on purpose: its answer, call 0, must still come last, because it
  // waits in the message queue until the loop turns.
  page_->receive(LR"(0 {"command":"sync","args":{"n":1}})");
  page_->receive(LR"(1 {"command":"clock_in","args":{"n":2}})");
  page_->receive(LR"(2 {"command":"clock_in","args":{"n":3}})");
  // Holds however fast the pool is. The two "clock_in" calls were answered inside receive, and
  // nothing has dispatched a message yet.
  ASSERT_EQ(port_.posted.size(), 2u);
  // "n" stands before "ran", although the channel names them the other way round, because the JSON
  // library keeps object keys sorted.
  EXPECT_EQ(port_.posted[0], R"(1 {"ok":true,"value":{"n":2,"ran":"clock_in"}})");
  EXPECT_EQ(port_.posted[1], R"(2 {"ok":true,"value":{"n":3,"ran":"clock_in"}})");
  ASSERT_TRUE(turn_until([&] { return port_.posted.size() == 3; }));
  EXPECT_EQ(port_.posted[2], R"(0 {"ok":true,"value":{"n":1,"ran":"sync"}})");
  EXPECT_EQ(port_.threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_TRUE(port_.failures.empty());
}

TEST_F(WebViewPageTest, BadMessagesAreRefusedAndRunNothing) {
  // The filler alone is as long as the limit, so the JSON around it takes the message over. The
  // table below only views this string, which therefore has to live as long as the table.
  const std::wstring huge = LR"(5 {"command":"clock_in","args":{"note":")" +
                            std::wstring(kMaxMessageBytes, L'x') + LR"("}})";
  const std::pair<std::optional<std::wstring_view>, std::string_view> cases[] = {
      // Without a call number nothing can be answered.
      {std::nullopt, ""},
      {LR"({"command":"clock_in","args":{}})", ""},
      {LR"(x {"command":"clock_in","args":{}})", ""},
      {LR"(1 {"command":"Clock_in","args":{}})",
       R"(1 {"ok":false,"error":"Command Clock_in not found"})"},
      {LR"(2 {"command":"clock_in","args":[]})",
       R"(2 {"ok":false,"error":"The arguments of clock_in are not a JSON object."})"},
      {LR"(3 {"args":{}})", R"(3 {"ok":false,"error":"The command message is malformed."})"},
      {L"4 not json", R"(4 {"ok":false,"error":"The command message is malformed."})"},
      {huge, R"(5 {"ok":false,"error":"The command message is too large."})"},
  };
  for (const auto& [message, answer] : cases) {
    // Leaves each case with only its own answer to compare.
    port_.posted.clear();
    page_->receive(message);
    if (answer.empty()) {
      EXPECT_EQ(port_.posted.size(), 0u);
    } else {
      EXPECT_EQ(port_.posted, std::vector<std::string>{std::string(answer)});
    }
  }
  // Every bad message, the numbered ones too, stopped short of the channel. None of them names
  // "sync", so no pool thread is writing the list while it is read here.
  EXPECT_TRUE(channel_.ran.empty());
}

TEST_F(WebViewPageTest, AnAnswerThatCannotBePostedIsShownToTheWorker) {
  port_.refuse = true;
  // "clock_in" runs on this thread, so the refused post has already been reported when receive
  // returns.
  page_->receive(LR"(0 {"command":"clock_in","args":{}})");
  EXPECT_EQ(port_.failures, std::vector<std::string>{"The web view is gone."});
}

TEST(WindowThreadMailboxTest, HandBacksRunOnItsThreadAndNoneOnceItIsGone) {
  auto mailbox = WindowThreadMailbox::create();
  ASSERT_TRUE(mailbox) << mailbox.error();
  // The poster is held apart from the mailbox, because it is called again below after the mailbox
  // is gone.
  const auto post = (*mailbox)->poster();
  std::thread::id ran_on;
  // Joined at once, so the hand-back is known to be posted before the checks; the job itself only
  // writes the id of whichever thread runs it.
  std::thread([&] { post([&] { ran_on = std::this_thread::get_id(); }); }).join();
  // A default-constructed id stands for no thread, so equality means that the job has not run.
  EXPECT_EQ(ran_on, std::thread::id());  // not before the loop turns
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  // Waiting ones are dropped with the mailbox, later ones where they are posted; what they
  // hold is released either way.
  auto held = std::make_shared<int>(0);
  bool ran = false;
  // Posted but not dispatched, so this job is still waiting when the mailbox is destroyed on the
  // next line.
  post([held, &ran] { ran = true; });
  mailbox->reset();
  post([held, &ran] { ran = true; });
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  // Checked after draining the queue once more, so a message left over from the destroyed mailbox
  // would have had its chance to run the job.
  EXPECT_FALSE(ran);
  // Each posted job held a copy of the pointer; a count of one means that both jobs have been
  // destroyed and only the local is left.
  EXPECT_EQ(held.use_count(), 1);
}

// The SDK's event arguments, as the runtime would raise them.
template <typename Interface>
class SdkDouble : public Interface {
 public:
  // No other interface is on offer; the out pointer is nulled as COM requires of a failed query.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  // Never reports zero and deletes nothing, so the handlers' Held can release a double as it would
  // a real object.
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Mocks one COM method. Calltype gives it the calling convention of the interface, without which
// the override would not match where the two conventions differ, as on 32-bit x86.
#define SDK_METHOD(name, arguments) \
  MOCK_METHOD(HRESULT, name, arguments, (Calltype(STDMETHODCALLTYPE), override))

// The handler uses only get_Uri and put_Cancel, but the interface's methods are pure virtual, so
// the double has to define the others as well before it can be created. The same goes for the
// doubles below.
class NavigationArgs : public SdkDouble<ICoreWebView2NavigationStartingEventArgs> {
 public:
  SDK_METHOD(get_Uri, (LPWSTR*));
  SDK_METHOD(get_IsUserInitiated, (BOOL*));
  SDK_METHOD(get_IsRedirected, (BOOL*));
  SDK_METHOD(get_RequestHeaders, (ICoreWebView2HttpRequestHeaders**));
  SDK_METHOD(get_Cancel, (BOOL*));
  SDK_METHOD(put_Cancel, (BOOL));
  SDK_METHOD(get_NavigationId, (UINT64*));
};

class NewWindowArgs : public SdkDouble<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  SDK_METHOD(get_Uri, (LPWSTR*));
  SDK_METHOD(put_NewWindow, (ICoreWebView2*));
  SDK_METHOD(get_NewWindow, (ICoreWebView2**));
  SDK_METHOD(put_Handled, (BOOL));
  SDK_METHOD(get_Handled, (BOOL*));
  SDK_METHOD(get_IsUserInitiated, (BOOL*));
  SDK_METHOD(GetDeferral, (ICoreWebView2Deferral**));
  SDK_METHOD(get_WindowFeatures, (ICoreWebView2WindowFeatures**));
};

class PermissionArgs : public SdkDouble<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  SDK_METHOD(get_Uri, (LPWSTR*));
  SDK_METHOD(get_PermissionKind, (COREWEBVIEW2_PERMISSION_KIND*));
  SDK_METHOD(get_IsUserInitiated, (BOOL*));
  SDK_METHOD(get_State, (COREWEBVIEW2_PERMISSION_STATE*));
  SDK_METHOD(put_State, (COREWEBVIEW2_PERMISSION_STATE));
  SDK_METHOD(GetDeferral, (ICoreWebView2Deferral**));
};

class MessageArgs : public SdkDouble<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  SDK_METHOD(get_Source, (LPWSTR*));
  SDK_METHOD(get_WebMessageAsJson, (LPWSTR*));
  SDK_METHOD(TryGetWebMessageAsString, (LPWSTR*));
};

class ResourceArgs : public SdkDouble<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  SDK_METHOD(get_Request, (ICoreWebView2WebResourceRequest**));
  SDK_METHOD(get_Response, (ICoreWebView2WebResourceResponse**));
  SDK_METHOD(put_Response, (ICoreWebView2WebResourceResponse*));
  SDK_METHOD(GetDeferral, (ICoreWebView2Deferral**));
  SDK_METHOD(get_ResourceContext, (COREWEBVIEW2_WEB_RESOURCE_CONTEXT*));
};

class ResourceRequest : public SdkDouble<ICoreWebView2WebResourceRequest> {
 public:
  SDK_METHOD(get_Uri, (LPWSTR*));
  SDK_METHOD(put_Uri, (LPCWSTR));
  SDK_METHOD(get_Method, (LPWSTR*));
  SDK_METHOD(put_Method, (LPCWSTR));
  SDK_METHOD(get_Content, (IStream**));
  SDK_METHOD(put_Content, (IStream*));
  SDK_METHOD(get_Headers, (ICoreWebView2HttpRequestHeaders**));
};

class ResourceResponse : public SdkDouble<ICoreWebView2WebResourceResponse> {
 public:
  SDK_METHOD(get_Content, (IStream**));
  SDK_METHOD(put_Content, (IStream*));
  SDK_METHOD(get_Headers, (ICoreWebView2HttpResponseHeaders**));
  SDK_METHOD(get_StatusCode, (int*));
  SDK_METHOD(put_StatusCode, (int));
  SDK_METHOD(get_ReasonPhrase, (LPWSTR*));
  SDK_METHOD(put_ReasonPhrase, (LPCWSTR));
};

// Only CreateWebResourceResponse is expected by the tests; in a StrictMock a call to any other
// method here fails.
class Environment : public SdkDouble<ICoreWebView2Environment> {
 public:
  SDK_METHOD(CreateCoreWebView2Controller,
             (HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*));
  SDK_METHOD(CreateWebResourceResponse,
             (IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**));
  SDK_METHOD(get_BrowserVersionString, (LPWSTR*));
  SDK_METHOD(add_NewBrowserVersionAvailable,
             (ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*));
  SDK_METHOD(remove_NewBrowserVersionAvailable, (EventRegistrationToken));
};

TEST_F(WebViewPageTest, NavigationLeavesThePageOriginNever) {
  // The flag says whether the navigation must be cancelled. A fragment stays within the page's
  // origin, while "localhost.example.com" only begins like its host and is another origin.
  const std::pair<std::wstring, bool> cases[] = {
      {L"app://localhost/index.html", false},
      {L"app://localhost/index.html#today", false},
      {L"file:///C:/users/zoe/Documents/record.csv", true},
      {L"data:text/html,<script>1</script>", true},
      {L"https://example.com/", true},
      {L"app://localhost.example.com/index.html", true},
      {L"about:blank", true},
  };
  for (const auto& [uri, cancelled] : cases) {
    StrictMock<NavigationArgs> args;
    EXPECT_CALL(args, get_Uri(_)).WillOnce(gives_text(uri));
    // For an allowed address no expectation is set, and the strict mock then fails the test if the
    // handler cancels anyway.
    if (cancelled) EXPECT_CALL(args, put_Cancel(TRUE)).WillOnce(Return(S_OK));
    EXPECT_EQ(webview_events::navigation_starting(*page_, &args), S_OK) << narrow(uri);
  }
  // An address that cannot be read is cancelled too, and the failure passed on.
  StrictMock<NavigationArgs> unreadable;
  EXPECT_CALL(unreadable, get_Uri(_)).WillOnce(Return(E_OUTOFMEMORY));
  EXPECT_CALL(unreadable, put_Cancel(TRUE)).WillOnce(Return(S_OK));
  EXPECT_EQ(webview_events::navigation_starting(*page_, &unreadable), E_OUTOFMEMORY);
}

TEST_F(WebViewPageTest, NoWindowOpensAndEveryPermissionIsDenied) {
  // Strict: a new window handed back, or a permission left to the web view's own prompt, fails.
  StrictMock<NewWindowArgs> new_window;
  EXPECT_CALL(new_window, put_Handled(TRUE)).WillOnce(Return(S_OK));
  EXPECT_EQ(webview_events::new_window_requested(&new_window), S_OK);

  StrictMock<PermissionArgs> permission;
  EXPECT_CALL(permission, put_State(COREWEBVIEW2_PERMISSION_STATE_DENY)).WillOnce(Return(S_OK));
  EXPECT_EQ(webview_events::permission_requested(&permission), S_OK);
}

TEST_F(WebViewPageTest, OnlyThePagesMessagesReachTheChannel) {
  const std::wstring page = L"app://localhost/index.html";
  StrictMock<MessageArgs> text;
  EXPECT_CALL(text, get_Source(_)).WillOnce(gives_text(page));
  EXPECT_CALL(text, TryGetWebMessageAsString(_))
      .WillOnce(gives_text(LR"(9 {"command":"clock_in","args":{"n":7}})"));
  // The whole path in one call: the source passes, the text is read, call 9 runs "clock_in" on
  // this thread, and its answer is posted before the handler returns.
  EXPECT_EQ(webview_events::web_message_received(*page_, &text), S_OK);
  EXPECT_EQ(port_.posted,
            std::vector<std::string>{R"(9 {"ok":true,"value":{"n":7,"ran":"clock_in"}})"});

  StrictMock<MessageArgs> number;
  EXPECT_CALL(number, get_Source(_)).WillOnce(gives_text(page));
  // What the SDK reports for a message that is not a string. The handler passes it on as an absent
  // message, which the page drops, and still returns S_OK.
  EXPECT_CALL(number, TryGetWebMessageAsString(_)).WillOnce(Return(E_INVALIDARG));
  EXPECT_EQ(webview_events::web_message_received(*page_, &number), S_OK);

  // Strict: a message of a document from elsewhere is not even read.
  StrictMock<MessageArgs> foreign;
  EXPECT_CALL(foreign, get_Source(_)).WillOnce(gives_text(L"https://example.com/"));
  EXPECT_EQ(webview_events::web_message_received(*page_, &foreign), S_OK);

  // Still the one answer and the one command of the first message; neither the number nor the
  // foreign message added to them.
  EXPECT_EQ(port_.posted.size(), 1u);
  EXPECT_EQ(channel_.ran, std::vector<std::string>{"clock_in"});
}

// What the environment was asked to make a response of.
struct MadeResponse {
  std::string body;
  int status = 0;
  std::string reason;
  std::string headers;
};

TEST_F(WebViewPageTest, AssetsAreServedFromMemoryWithThePolicyAndOthersRefused) {
  // Address, method, expected status and expected body. The root path serves the index page and a
  // query is disregarded, while a POST gets 404 even though the asset exists. The bodies are plain
  // text although the asset is stored compressed, so the page has to inflate it.
  const std::tuple<std::wstring, std::wstring, int, std::string> cases[] = {
      {L"app://localhost/", L"GET", 200,
       "<p>Lager S\xc3\xbc"
       "d</p>"},
      {L"app://localhost/index.html?x=1", L"GET", 200,
       "<p>Lager S\xc3\xbc"
       "d</p>"},
      {L"app://localhost/missing.js", L"GET", 404, ""},
      {L"app://localhost/index.html", L"POST", 404, ""},
  };
  for (const auto& [uri, method, status, body] : cases) {
    StrictMock<ResourceRequest> request;
    EXPECT_CALL(request, get_Uri(_)).WillOnce(gives_text(uri));
    EXPECT_CALL(request, get_Method(_)).WillOnce(gives_text(method));
    NiceMock<ResourceResponse> response;
    StrictMock<ResourceArgs> args;
    // Hands out the stack object without counting a reference; the handler's matching Release does
    // nothing on a double.
    EXPECT_CALL(args, get_Request(_)).WillOnce(Invoke([&](ICoreWebView2WebResourceRequest** out) {
      *out = &request;
      return S_OK;
    }));
    // Matches on the address, so the handler must hand back the very response that the environment
    // made, refusals included.
    EXPECT_CALL(args, put_Response(&response)).WillOnce(Return(S_OK));
    StrictMock<Environment> environment;
    MadeResponse made;
    EXPECT_CALL(environment, CreateWebResourceResponse(_, _, _, _, _))
        .WillOnce(Invoke([&](IStream* content, int code, LPCWSTR reason, LPCWSTR headers,
                             ICoreWebView2WebResourceResponse** out) {
          // A refusal comes without a stream, which leaves the body empty. The stream is read here
          // because the handler drops its reference on returning.
          if (content != nullptr) {
            // A single read is enough for the 17-byte page; a longer asset would be cut off at 256
            // bytes.
            char buffer[256];
            ULONG read = 0;
            content->Read(buffer, sizeof buffer, &read);
            made.body.assign(buffer, read);
          }
          made.status = code;
          made.reason = narrow(reason);
          made.headers = narrow(headers);
          *out = &response;
          return S_OK;
        }));
    EXPECT_EQ(webview_events::web_resource_requested(*page_, &environment, &args), S_OK);
    EXPECT_EQ(made.status, status) << narrow(uri);
    EXPECT_EQ(made.body, body) << narrow(uri);
    if (status == 200) {
      // Compared as a whole, so the order of the headers and the absence of a final line break
      // count too. The policy is the one SetUp gave the page.
      EXPECT_EQ(made.headers,
                "Content-Type: text/html; charset=utf-8\r\n"
                "Content-Security-Policy: default-src 'self'\r\n"
                "X-Content-Type-Options: nosniff\r\n"
                "Referrer-Policy: no-referrer");
    } else {
      EXPECT_EQ(made.headers, "");
    }
  }
}

}  // namespace
}  // namespace tindlemarsh::shell
