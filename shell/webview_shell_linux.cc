#include "shell/webview_shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "shell/answer_framing.h"
#include "shell/fetched_answers.h"
#include "shell/page_boundary.h"
#include "shell/page_channel.h"
#include "shell/task_pool.h"

namespace tindlemarsh::shell {
namespace {

constexpr char kScheme[] = "app";
constexpr char kHandlerName[] = "tindlemarsh";
constexpr std::size_t kPoolThreads = 4;
constexpr double kMemoryCheckSeconds = 300;

// Queued on the default context, never run here: g_main_context_invoke_full would call it on
// the pool thread whenever the main loop is not turning at that moment.
void to_main_loop(TaskPool::HandBack hand_back) {
  // The idle source owns the heap copy: G_SOURCE_REMOVE makes it run once, and the destroy notify
  // deletes it even if the source is dropped without running. Default priority puts it level with
  // ordinary events instead of behind them, as idle work normally is.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<TaskPool::HandBack*>(data))();
        return G_SOURCE_REMOVE;
      },
      new TaskPool::HandBack(std::move(hand_back)),
      [](gpointer data) { delete static_cast<TaskPool::HandBack*>(data); });
}

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, std::string text) {
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// A page call answered later, from the task pool's hand-back on the main thread. Holds its
// toolkit references; released on the main thread only (see TaskPool::post).
class PendingReply {
 public:
  // Takes its own references because the reply and context are only borrowed inside the signal
  // callback, while a pool command's answer comes after that callback has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  // A copy would release the same two references a second time.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(std::string text) { reply_with(reply_, context_, std::move(text)); }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace

struct WebViewShell::Impl {
  explicit Impl(ShellSettings shell_settings) : settings(std::move(shell_settings)) {}

  // The order matters: clearing the flag first turns a still queued request_close() into a no-op,
  // and the pool stops while the members its commands' answers use still exist.
  ~Impl() {
    *alive = false;
    pool.stop();
    // Emits "destroy", so on_window_destroy clears window and view during this call. The view goes
    // with its window and needs no release of its own.
    if (window != nullptr) gtk_widget_destroy(window);
    if (content != nullptr) g_object_unref(content);
    if (context != nullptr) g_object_unref(context);
    if (application != nullptr) g_object_unref(application);
  }

  void build();
  void claim_application_id();
  void serve_asset(WebKitURISchemeRequest* request);
  void receive(JSCValue* message, WebKitScriptMessageReply* reply);

  // Toolkit callbacks; `impl` is the Impl.
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer impl);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer impl);
  static void on_view_close(WebKitWebView*, gpointer impl);
  static void on_window_destroy(GtkWidget*, gpointer impl);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer impl);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer impl);
  static void on_activate(GApplication*, gpointer impl);

  ShellSettings settings;
  // Null until serve(), which also reads it to ignore a second call.
  CommandChannel* channel = nullptr;
  AnswerFraming framing;    // main thread only
  // Holds answers too long for a message, put there by receive() and collected by the page through
  // serve_asset().
  FetchedAnswers fetched;  // main thread only
  TaskPool pool{kPoolThreads, &to_main_loop};
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  WebKitWebView* view = nullptr;  // owned by window
  // Null before build() and again once the window is destroyed, so a null test tells whether there
  // is still something to close or present.
  GtkWidget* window = nullptr;
  GtkApplication* application = nullptr;
  // True only around gtk_main(), so that a window destroyed outside the loop does not call
  // gtk_main_quit() with no loop to quit.
  bool looping = false;
  // False once this is gone, for a close asked for from another thread (main thread only).
  const std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

namespace {

// Hands `text` to the web view without copying it.
GInputStream* stream_of(std::string text) {
  // The string moves to the heap so that its buffer stays put while the web view reads it; the
  // free function deletes it when the last reference to the bytes goes.
  auto* owned = new std::string(std::move(text));
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer held) { delete static_cast<std::string*>(held); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  // The stream holds its own reference, so from here the bytes live exactly as long as something
  // reads them.
  g_bytes_unref(data);
  return stream;
}

}  // namespace

// Answers one request for the app scheme, either from the stored long answers or from the embedded
// assets. Each branch finishes the request once and then leaves, so a new branch must do the same
// or the page's load would stay pending.
void WebViewShell::Impl::serve_asset(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // A null URI becomes empty text, because a string_view must not be built from a null pointer.
  const std::string_view path = asset_path(uri == nullptr ? "" : uri);
  if (path.starts_with(FetchedAnswers::kPath)) {
    auto text = fetched.take(path);
    if (!text) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No such answer.");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // Measured before the next line moves the text away; the response needs the length in bytes,
    // not characters.
    const auto size = static_cast<gint64>(text->size());
    GInputStream* stream = stream_of(std::move(*text));
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    return;
  }
  auto asset = page_asset(settings.assets, settings.content_security_policy,
                          uri == nullptr ? "" : uri, method == nullptr ? "" : method);
  // Only a missing asset is reported as not found; every other refusal becomes invalid data, with
  // the refusal's own text in both cases.
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR,
                                        asset.error().kind == AssetRefusal::Kind::NotFound
                                            ? G_IO_ERROR_NOT_FOUND
                                            : G_IO_ERROR_INVALID_DATA,
                                        asset.error().text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  // Unlike stream_of, this copies the bytes, so the stream does not depend on how long the asset's
  // own storage lives.
  GBytes* data = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : asset->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void WebViewShell::Impl::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
  std::optional<std::string> text;
  // Any other JavaScript value leaves the text absent, and the page gets the malformed-message
  // refusal: sending a number straight to the handler ends that way.
  if (jsc_value_is_string(message)) {
    char* chars = jsc_value_to_string(message);
    text = chars;
    g_free(chars);
  }
  // Without a channel no command can be looked up, yet the page's promise still needs an answer,
  // framed like any other.
  if (channel == nullptr) {
    const std::string refusal(kMalformedMessage);
    reply_with(reply, jsc_value_get_context(message),
               framing.frame(CommandReply::failure(refusal), std::nullopt));
    return;
  }
  PageMessage read = read_page_message(text, *channel);
  // Released on this thread only: the answer travels to the pool and back in the hand-back.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  // The callback receives the framed answer on the main thread, at once or after the pool's
  // hand-back. hand_over keeps an answer too long for a message and returns a short text telling
  // the page to fetch it. The shared pointer keeps the reply alive until the callback is gone.
  run_page_message(std::move(read), *channel, framing, pool,
                   [this, pending = std::move(pending)](std::string framed) {
                     pending->answer(fetched.hand_over(std::move(framed)));
                   });
}

namespace {

// Only the page's own origin may be shown, in the window or in any frame: an outside page
// would otherwise get the command channel. New windows are never opened.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // TRUE tells WebKit the decision was taken here; FALSE leaves the remaining kind, responses, to
  // its default handling.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && may_navigate(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    // Refused without looking at the address, so even a page of the same origin gets no second
    // window.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Location, camera, microphone, notifications and the like: the interface needs none.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  // TRUE ends the signal here, so no default handler answers the request again.
  return TRUE;
}

// The caller owns the returned reference; build() drops it once the view holds its own.
WebKitSettings* locked_down_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The page keeps nothing: all state is native.
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // Stops scripts from opening windows unasked; on_decide_policy also refuses those that a click
  // asks for.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_top_navigation_to_data_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  // One small screen: drawn without compositing its web process takes about half the memory,
  // and the working screen's animation far less CPU where there is no GPU.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace

void WebViewShell::Impl::on_asset_request(WebKitURISchemeRequest* request, gpointer impl) {
  static_cast<Impl*>(impl)->serve_asset(request);
}

gboolean WebViewShell::Impl::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                               WebKitScriptMessageReply* reply, gpointer impl) {
  static_cast<Impl*>(impl)->receive(message, reply);
  // TRUE marks the message as handled even when no answer is out yet; the PendingReply keeps the
  // reply open until then.
  return TRUE;
}

// Runs when the page closes itself, as with window.close(). Destroying the window leads to
// on_window_destroy, which ends the loop.
void WebViewShell::Impl::on_view_close(WebKitWebView*, gpointer impl) {
  auto* self = static_cast<Impl*>(impl);
  if (self->window != nullptr) gtk_widget_destroy(self->window);
}

// The common end of closing by the user, the page, close(), request_close() or the destructor. The
// pointers are cleared before the loop is told to quit, so whatever runs afterwards sees that the
// window is gone.
void WebViewShell::Impl::on_window_destroy(GtkWidget*, gpointer impl) {
  auto* self = static_cast<Impl*>(impl);
  self->window = nullptr;
  self->view = nullptr;
  if (self->looping) gtk_main_quit();
}

// Hands the driver the one existing view instead of making another, so a session works on the
// window the worker would see.
WebKitWebView* WebViewShell::Impl::on_create_web_view(WebKitAutomationSession*, gpointer impl) {
  return static_cast<Impl*>(impl)->view;
}

void WebViewShell::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                               gpointer impl) {
  // Dereferenced without a test because build() connects this callback only when an identity was
  // given.
  const auto& identity = *static_cast<Impl*>(impl)->settings.automation;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, identity.name.c_str());
  webkit_application_info_set_version(info, identity.major, identity.minor, identity.micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), impl);
}

// A later launch of the program activates the application: the window comes to the front.
void WebViewShell::Impl::on_activate(GApplication*, gpointer impl) {
  auto* self = static_cast<Impl*>(impl);
  if (self->window != nullptr) gtk_window_present(GTK_WINDOW(self->window));
}

// Needs the window from build(). g_application_run() is not used: once registered, the application
// gets its activations through the loop that run() turns.
void WebViewShell::Impl::claim_application_id() {
  if (settings.desktop_id.empty()) return;
  application = gtk_application_new(settings.desktop_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // Without a session bus the name is this process's alone; should another process hold it
  // after all, the window still serves, it only cannot be brought forward.
  if (!g_application_register(G_APPLICATION(application), nullptr, nullptr) ||
      g_application_get_is_remote(G_APPLICATION(application))) {
    // The application object is kept without a handler or window, and the destructor releases it.
    return;
  }
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), this);
  gtk_application_add_window(application, GTK_WINDOW(window));
}

void WebViewShell::Impl::build() {
  // Ephemeral: nothing of the page (cache, storage, cookies) is written to disk.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  // WebKit measures the page's memory every 30 s by default, reading its whole memory map, which
  // off the clock is most of what the window spends. The page stays far below the shares of the
  // system's memory that check watches for, so it looks every few minutes instead.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryCheckSeconds);
  context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                            "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  // The page runs confined (bubblewrap, with a filtered D-Bus): a flaw in the web process then
  // reaches neither the user's files nor the session.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, kScheme, &on_asset_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), kScheme);
  if (settings.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  content = webkit_user_content_manager_new();
  const std::string page_pattern = std::string(kPageOrigin) + "/*";
  const char* const allow[] = {page_pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(channel_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* view_settings = locked_down_settings();
  view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
      view_settings, "is-controlled-by-automation", settings.automation ? TRUE : FALSE, nullptr));
  g_object_unref(view_settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_role(GTK_WINDOW(window), "main");
  gtk_window_set_title(GTK_WINDOW(window), settings.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), settings.window.width, settings.window.height);
  GdkGeometry minimum{};
  minimum.min_width = settings.window.min_width;
  minimum.min_height = settings.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), this);
}

tl::expected<std::unique_ptr<WebViewShell>, std::string> WebViewShell::create(
    ShellSettings settings) {
  // Unlike gtk_init(), this returns false when no display opens instead of ending the process, so
  // the caller can tell the worker.
  if (!gtk_init_check(nullptr, nullptr)) {
    return tl::unexpected(std::string("no display could be opened"));
  }
  // Only now: starting the toolkit sets the class from the program name, capitalised.
  if (!settings.desktop_id.empty()) {
    gdk_set_program_class(settings.desktop_id.c_str());
    gtk_window_set_default_icon_name(settings.desktop_id.c_str());
  }
  // Moves the settings away, so desktop_id has to be read above this line.
  auto impl = std::make_unique<Impl>(std::move(settings));
  impl->build();
  impl->claim_application_id();
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<WebViewShell>(new WebViewShell(std::move(impl)));
}

WebViewShell::WebViewShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because deleting the Impl needs its complete type, which the header only declares.
WebViewShell::~WebViewShell() = default;

void WebViewShell::serve(CommandChannel& channel) {
  // Does nothing when the window is already gone or a channel is attached; a second pass would
  // connect the handler twice.
  if (impl_->window == nullptr || impl_->channel != nullptr) return;
  impl_->channel = &channel;
  // Connected before the handler is registered, and both before the page loads, so no early
  // message goes unheard.
  g_signal_connect(impl_->content,
                   (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(&Impl::on_script_message), impl_.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(impl_->content,
                                                                         kHandlerName, nullptr);
  webkit_web_view_load_uri(impl_->view, std::string(kPageUri).c_str());
  gtk_widget_show_all(impl_->window);
}

bool WebViewShell::run(const std::function<void()>& on_close, std::chrono::milliseconds patience) {
  // A window closed before run() skips the loop, since nothing would be left to end it; the
  // closing steps below still happen.
  if (impl_->window != nullptr) {
    impl_->looping = true;
    gtk_main();
    impl_->looping = false;
  }
  // Comes before the pool is stopped: a command waiting for something that only on_close ends
  // would otherwise use up the whole patience, which by default has no practical limit.
  if (on_close) on_close();
  return impl_->pool.stop_within(patience);
}

void WebViewShell::close() {
  // Takes effect during the call and clears the pointer, so a second close does nothing.
  if (impl_->window != nullptr) gtk_widget_destroy(impl_->window);
}

// WebKitGTK makes its web view at once, in create(): nothing of its making fails later.
std::optional<std::string> WebViewShell::failure() const { return std::nullopt; }

void WebViewShell::request_close() {
  // The flag is copied with its shared ownership, so it can still be read after the shell is gone,
  // while the raw pointer is used only if the flag is true. Both the test and the destructor run
  // on the main thread, so the shell cannot vanish between the test and the destroy.
  to_main_loop([impl = impl_.get(), alive = impl_->alive] {
    if (*alive && impl->window != nullptr) gtk_widget_destroy(impl->window);
  });
}

}  // namespace tindlemarsh::shell
