/*
 * Parses a reply in two passes over the same text: the first only counts nesting and checks the
 * syntax, the second builds the value once the first has accepted it.
 */
#include "hosted/reply_json.h"

namespace tindlemarsh::hosted {
namespace {

// Reads the text without building anything and stops at the first level too deep.
class DepthCheck final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // True tells the parser to go on. Plain values and keys leave the depth alone; only the start
  // and end of objects and arrays change it.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
    return false;
  }

 private:
  // Objects and arrays share one count. With the limit at 64, the 64th open level is accepted and
  // the 65th returns false, which ends the pass.
  bool enter() { return ++depth_ <= kMaximumReplyDepth; }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
};

}  // namespace

nlohmann::json parse_reply(std::string_view text) {
  DepthCheck check;
  if (!nlohmann::json::sax_parse(text, &check))
    return nlohmann::json(nlohmann::json::value_t::discarded);
  // The last argument turns exceptions off, so a failure here would also come back as a discarded
  // value.
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace tindlemarsh::hosted
