#pragma once

#include <WebView2.h>

#include "shell/webview_page_windows.h"

// The WebView2 window's answers to the web view's events: the thin layer between the SDK's
// event arguments and the page above it.
namespace tindlemarsh::shell::webview_events {

// Cancels every navigation away from the page's own origin.
HRESULT navigation_starting(const WebViewPage& page,
                            ICoreWebView2NavigationStartingEventArgs* args);
// Never opens a window, nor lets the web view open one.
HRESULT new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args);
// Location, camera, microphone, notifications and the like: the interface needs none.
HRESULT permission_requested(ICoreWebView2PermissionRequestedEventArgs* args);
// Hands the page's message, a string or not, to its command channel; a message from a document
// of another origin is ignored.
HRESULT web_message_received(WebViewPage& page, ICoreWebView2WebMessageReceivedEventArgs* args);
// Serves the page's assets from memory, with their headers, or refuses.
HRESULT web_resource_requested(const WebViewPage& page, ICoreWebView2Environment* environment,
                               ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace tindlemarsh::shell::webview_events
