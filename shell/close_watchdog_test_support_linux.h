#pragma once

#include <glib.h>

#include <chrono>

#include "shell/webview_shell.h"

namespace tindlemarsh::shell::testing {

// Closes the window when a test's page has not finished within `patience`, so that run() ends and
// the test fails instead of hanging; removed when the test ends first.
class CloseWatchdog {
 public:
  CloseWatchdog(WebViewShell& shell, std::chrono::seconds patience)
      : shell_(shell),
        timer_(g_timeout_add_seconds(static_cast<guint>(patience.count()), &CloseWatchdog::fire,
                                     this)) {}
  CloseWatchdog(const CloseWatchdog&) = delete;
  CloseWatchdog& operator=(const CloseWatchdog&) = delete;
  ~CloseWatchdog() {
    if (!fired_) g_source_remove(timer_);
  }

  bool fired() const { return fired_; }

 private:
  static gboolean fire(gpointer data) {
    auto* self = static_cast<CloseWatchdog*>(data);
    self->fired_ = true;
    self->shell_.close();
    return G_SOURCE_REMOVE;
  }

  WebViewShell& shell_;
  bool fired_ = false;
  guint timer_;
};

}  // namespace tindlemarsh::shell::testing
