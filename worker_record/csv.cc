/*
 * Writes CSV rows that a spreadsheet shows as plain text. Each cell is first kept from starting a
 * formula, then quoted if needed, and the row joins the cells with commas.
 */
#include "worker_record/csv.h"

namespace tindlemarsh::worker_record {
namespace {

bool starts_a_formula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

bool needs_quotes(std::string_view text) {
  // Every separator a spreadsheet may split on: a cell it splits could start a formula.
  if (text.find_first_of(",;\t\"\r\n") != std::string_view::npos) return true;
  // Spreadsheets trim unquoted cells.
  return !text.empty() && (text.front() == ' ' || text.back() == ' ');
}

}  // namespace

std::string csv_cell(std::string_view text) {
  std::string value;
  if (starts_a_formula(text)) value += '\'';
  value += text;
  // Tests the text with its apostrophe: a leading tab gets both the apostrophe and quotes.
  if (!needs_quotes(value)) return value;
  std::string quoted = "\"";
  for (char c : value) {
    // A quote inside is doubled, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csv_row(const std::vector<std::string>& cells) {
  std::string row;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) row += ',';
    row += csv_cell(cells[i]);
  }
  // Every row ends in CRLF, even one without cells.
  row += "\r\n";
  return row;
}

}  // namespace tindlemarsh::worker_record
