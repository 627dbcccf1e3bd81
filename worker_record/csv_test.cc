/*
 * Pins the exact text that csv_cell and csv_row produce, using tables of inputs and expected cells
 * whose failure messages name the row that broke.
 */
#include "worker_record/csv.h"

#include <gtest/gtest.h>

namespace tindlemarsh::worker_record {
namespace {

// Semicolons and tabs force quotes just as commas do, since a spreadsheet may split on either of
// them.
TEST(CsvTest, CellsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    const char* name;
    std::string text;
    std::string cell;
  } cases[] = {
      {"plain", "Dock 4", "Dock 4"},
      {"empty", "", ""},
      {"comma", "Dock 4, aisle 2", "\"Dock 4, aisle 2\""},
      {"semicolon", "Dock 4; aisle 2", "\"Dock 4; aisle 2\""},
      {"tab", "Dock 4\taisle 2", "\"Dock 4\taisle 2\""},
      {"quotes doubled", "the \"big\" delivery", "\"the \"\"big\"\" delivery\""},
      {"line break", "first\nsecond", "\"first\nsecond\""},
      {"carriage return inside", "a\r\nb", "\"a\r\nb\""},
      {"leading space kept", " Dock", "\" Dock\""},
      {"UTF-8 as it is", "Bäckerei – Kasse 2 ☕", "Bäckerei – Kasse 2 ☕"},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_cell(c.text), c.cell) << c.name;
}

// The apostrophe is part of the cell's content, so it stands inside the quotes: =1,2 is expected
// as "'=1,2", while +1 needs no quotes and becomes '+1.
TEST(CsvTest, TextsThatWouldRunAsFormulasStayText) {
  const struct {
    std::string text;
    std::string cell;
  } cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1", "'+1"},
      {"-5 boxes", "'-5 boxes"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"=1,2", "\"'=1,2\""},
      // A spreadsheet that splits on another separator meets a formula inside the cell.
      {"Refused;=1+1;@SUM(1)", "\"Refused;=1+1;@SUM(1)\""},
      {"Refused\t+1", "\"Refused\t+1\""},
      // Only the first character decides.
      {"Dock =4", "Dock =4"},
      {"2025-01-31", "2025-01-31"},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_cell(c.text), c.cell) << c.text;
}

// The empty third cell still gets its comma, so a row keeps its column count: three cells, two
// commas, then CRLF.
TEST(CsvTest, ARowEndsWithCrLf) { EXPECT_EQ(csv_row({"1", "a,b", ""}), "1,\"a,b\",\r\n"); }

}  // namespace
}  // namespace tindlemarsh::worker_record
