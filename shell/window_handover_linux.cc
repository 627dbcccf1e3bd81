#include "shell/window_handover.h"

#include <gio/gio.h>

#include <string>

namespace tindlemarsh::shell {

bool hand_over_to_running_window(std::string_view application_id) {
  // A plain GApplication: asking needs neither a display nor the toolkit.
  GApplication* application =
      g_application_new(std::string(application_id).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  bool handed_over = false;
  if (g_application_register(application, nullptr, nullptr) &&
      g_application_get_is_remote(application)) {
    g_application_activate(application);
    // The request is sent without waiting for an answer: see it written before the process ends.
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    handed_over = bus != nullptr && g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  g_object_unref(application);
  return handed_over;
}

}  // namespace tindlemarsh::shell
