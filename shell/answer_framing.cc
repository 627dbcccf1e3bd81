#include "shell/answer_framing.h"

#include <nlohmann/json.hpp>

#include "shell/text_change.h"

namespace tindlemarsh::shell {
namespace {

std::string plain_reply(bool ok, std::string_view text) {
  if (ok) {
    constexpr std::string_view kOpen = R"({"ok":true,"value":)";
    std::string reply;
    reply.reserve(kOpen.size() + text.size() + 1);
    reply.append(kOpen).append(text).push_back('}');
    return reply;
  }
  return R"({"ok":false,"error":)" +
         nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
}

// Where the inside of a text's marked list is, the text being `units` long.
std::optional<ListPlace> list_place(const support::PiecedText& text, std::size_t units) {
  const auto& list = text.list();
  if (!list) return std::nullopt;
  const auto pieces = text.pieces();
  ListPlace place;
  for (std::size_t i = 0; i < list->piece; ++i) {
    place.from_units += utf16_length_of_valid(pieces[i].text);
    place.from_bytes += pieces[i].text.size();
  }
  std::size_t after = 0;
  for (std::size_t i = list->piece + 1; i < pieces.size(); ++i) {
    after += utf16_length_of_valid(pieces[i].text);
  }
  place.to_units = units - after;
  return place;
}

// Where the new items of `next`'s list end, in UTF-16 units of `next` (before the comma that
// follows them), when that list ends with the whole list of `base`, as the same bytes of one
// shared buffer.
std::optional<std::size_t> new_items_end(const support::PiecedText& base,
                                         const support::PiecedText& next, const ListPlace& place) {
  const auto& old_list = base.list();
  const auto& list = next.list();
  if (!old_list || !list || old_list->key != list->key) return std::nullopt;
  const support::TextPiece& old_items = base.pieces()[old_list->piece];
  const support::TextPiece& items = next.pieces()[list->piece];
  const auto end_of = [](std::string_view text) { return text.data() + text.size(); };
  if (old_items.owner != items.owner || end_of(old_items.text) != end_of(items.text) ||
      items.text.size() < old_items.text.size()) {
    return std::nullopt;
  }
  std::size_t fresh = items.text.size() - old_items.text.size();
  if (fresh > 0 && items.text[--fresh] != ',') return std::nullopt;
  return place.from_units + utf16_length_of_valid(items.text.substr(0, fresh));
}

// Where the first `count` items of a list's inside end, in bytes: at the comma after the last of
// them; none when the list has no more items than that. The items are JSON this program wrote.
std::optional<std::size_t> end_of_items(std::string_view items, std::size_t count) {
  std::size_t depth = 0;
  bool in_text = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const char c = items[i];
    if (in_text) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_text = false;
      }
    } else if (c == '"') {
      in_text = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 0 && --count == 0) {
      return i;
    }
  }
  return std::nullopt;
}

// The early part of a whole answer with a long list: where its first items end, in units, and
// everything after the list.
struct EarlyPart {
  std::size_t to_units = 0;
  std::string closing;
};
// `place` is where the text's list is (list_place).
std::optional<EarlyPart> early_part(const support::PiecedText& text, const ListPlace& place) {
  const auto& list = text.list();
  const auto pieces = text.pieces();
  const std::string_view items = pieces[list->piece].text;
  const auto end = end_of_items(items, AnswerFraming::kEarlyItems);
  if (!end) return std::nullopt;
  EarlyPart early;
  early.to_units = place.from_units + utf16_length_of_valid(items.substr(0, *end));
  for (std::size_t i = list->piece + 1; i < pieces.size(); ++i) {
    early.closing.append(pieces[i].text);
  }
  return early;
}

}  // namespace

std::string AnswerFraming::frame(CommandReply answer, std::optional<std::uint64_t> page_holds) {
  if (!answer.ok || answer.body.size() < kBaseFrom) {
    return plain_reply(answer.ok, answer.body.joined());
  }

  std::optional<TextChange> change;
  std::optional<std::size_t> units;
  std::optional<ListPlace> list;
  std::optional<std::size_t> list_new_to;
  if (base_ && page_holds == base_->id) {
    // The page keeps a base answer's list as its parsed items, not as text: a change keeps the
    // head before that list and the whole of it in its tail, or the answer goes whole.
    const auto& held = base_->list;
    change = text_change(base_->text, base_->units, answer.body,
                         held ? held->from_bytes : std::string_view::npos);
    if (const auto middle_units = utf16_length(change->middle)) {
      units = change->head_units + *middle_units + (base_->units - change->tail_from_units);
      list = list_place(answer.body, *units);
      if (list) list_new_to = new_items_end(base_->text, answer.body, *list);
    }
    if (held && units && !(list_new_to && change->tail_from_units <= held->from_units)) {
      change.reset();
      units.reset();
    }
  }
  if (!change) {
    units = pieced_utf16_length(answer.body);
    if (units) list = list_place(answer.body, *units);
  }
  // Text the page would not read the same way goes as it is, and is not kept.
  if (!units) return plain_reply(true, answer.body.joined());

  // The page knows a base answer by how its reply begins: {"ok":true,"id":
  nlohmann::ordered_json header = {{"ok", true}, {"id", ++last_id_}, {"units", *units}};
  if (change) {
    header["base"] = base_->id;
    header["head"] = change->head_units;
    header["tailFrom"] = change->tail_from_units;
  }
  if (list) {
    header["list"] = answer.body.list()->key;
    header["listFrom"] = list->from_units;
    if (list_new_to) header["listNewTo"] = *list_new_to;
    header["listTo"] = list->to_units;
    if (const auto early = change ? std::nullopt : early_part(answer.body, *list)) {
      header["early"] = early->to_units;
      header["closing"] = early->closing;
    }
  }
  std::string reply = header.dump();
  reply.reserve(reply.size() + 1 + (change ? change->middle.size() : answer.body.size()));
  reply.push_back('\n');
  if (change) {
    reply.append(change->middle);
  } else {
    for (const auto& piece : answer.body.pieces()) reply.append(piece.text);
  }
  base_ = Base{last_id_, std::move(answer.body), *units, list};
  return reply;
}

}  // namespace tindlemarsh::shell
