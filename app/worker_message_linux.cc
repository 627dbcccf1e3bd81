#include "app/worker_message.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/identity.h"

namespace tindlemarsh::app {
namespace {

// The shown dialog as the toolkit holds it, written where the test asked: its title, then the
// text of each label it shows. Then the dialog is closed as the worker's OK would.
gboolean report_shown_dialog(GtkWidget* dialog, GdkEvent*, gpointer file) {
  std::string shown = gtk_window_get_title(GTK_WINDOW(dialog));
  shown += '\n';
  GList* labels = gtk_container_get_children(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* item = labels; item != nullptr; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (GTK_IS_LABEL(widget) && gtk_widget_get_mapped(widget)) {
      shown += gtk_label_get_text(GTK_LABEL(widget));
      shown += '\n';
    }
  }
  g_list_free(labels);
  std::ofstream(static_cast<const char*>(file), std::ios::binary | std::ios::app) << shown;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  return FALSE;
}

}  // namespace

void tell_worker(const std::string& text, bool automation) {
  std::cerr << text << std::endl;
  if (!gtk_init_check(nullptr, nullptr)) return;
  // A label shows UTF-8 only; a system text in another encoding is shown with stand-ins.
  gchar* shown = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", shown);
  g_free(shown);
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(platform::kProductName).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  if (automation) {
    if (const char* file = std::getenv("TINDLEMARSH_TEST_MESSAGE_FILE")) {
      g_signal_connect(dialog, "map-event", G_CALLBACK(report_shown_dialog),
                       const_cast<char*>(file));
    }
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // The display learns that the dialog is gone before the process ends.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace tindlemarsh::app
