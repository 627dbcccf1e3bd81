#pragma once

#include <filesystem>
#include <string_view>

#include "shell/webview_shell.h"

namespace tindlemarsh::app {

// The page may load only its own embedded files, inline styles and data: fonts and images. Its
// one way out is the command channel: a message handler, whose long answers the page fetches
// from the channel's own scheme (shell/fetched_answers.h), so connect-src names that alone.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src app://localhost; img-src 'self' app: data:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:; object-src 'none'; "
    "base-uri 'none'; form-action 'none'";

// The window `main`: the product's title, 1180 x 720 at first, never below 960 x 600, its
// class, its icon and its name on the desktop session's bus after the application identifier.
// A web view that keeps a profile keeps it inside `data_directory`. With `automation`, a test
// build that WebKitWebDriver may drive.
shell::ShellSettings desktop_shell_settings(const std::filesystem::path& data_directory,
                                            bool automation);

}  // namespace tindlemarsh::app
