#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tindlemarsh::worker_record {

// One CSV cell (RFC 4180): quoted when it holds a comma, a quote, a line break or a leading or
// trailing space, with quotes doubled. A text a spreadsheet would run as a formula (one that
// begins with =, +, -, @, a tab or a carriage return) is written behind an apostrophe, so that it
// shows as the text it is.
std::string csv_cell(std::string_view text);

// The cells joined by commas, ended by CRLF.
std::string csv_row(const std::vector<std::string>& cells);

}  // namespace tindlemarsh::worker_record
