/*
 * Shows GTK's native file chooser over the program's window and returns the path picked there. It
 * opens in the folder that save_dialog_folder settles on, with the suggested name filled in and a
 * filter for CSV files. Cancelling, or a choice without a local path, gives nullopt.
 */
#include "app/save_dialog.h"

#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "app/save_folder.h"

namespace tindlemarsh::app {
namespace {

// The program's window, for the dialog to sit on: the toplevel that has the focus, else the
// first one shown.
GtkWindow* program_window() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    if (gtk_window_is_active(window)) {
      found = window;
      break;
    }
    // Only a fallback: the search goes on, since a later window may be the active one.
    if (found == nullptr) found = window;
  }
  // Frees the list alone; the windows belong to GTK.
  g_list_free(toplevels);
  return found;
}

}  // namespace

std::optional<std::filesystem::path> DesktopSaveDialog::choose(std::string_view suggested_name) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Export my record", program_window(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  const std::filesystem::path folder = save_dialog_folder(
      documents != nullptr ? std::optional<std::filesystem::path>(documents) : std::nullopt,
      g_get_home_dir());
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // The copy adds the terminating null that a string_view need not have.
  gtk_file_chooser_set_current_name(chooser, std::string(suggested_name).c_str());
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "CSV files");
  gtk_file_filter_add_pattern(filter, "*.csv");
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);

  std::optional<std::filesystem::path> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // GTK hands over a newly allocated string, or null when the choice has no local path.
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  // A native chooser is not a widget, so it is released by dropping this reference. `chooser` is
  // the same object and must not be used afterwards.
  g_object_unref(dialog);
  return chosen;
}

}  // namespace tindlemarsh::app
