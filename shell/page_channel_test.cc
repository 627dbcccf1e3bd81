// What the page may reach (its assets, navigation) and how its messages are read and answered,
// shared by the WebKitGTK and WebView2 windows.
#include "shell/page_channel.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "shell/fetched_answers.h"
#include "shell/page_boundary.h"
#include "shell/window_thread_test_support.h"

namespace tindlemarsh::shell {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Passed to page_asset() as it stands; the header check below expects the same text back in
// Content-Security-Policy.
constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self'";

// compressBound() gives the worst-case size for the buffer. compress() then overwrites `size` with
// the bytes it really wrote, and the resize drops the unused tail, so size() can serve as an
// asset's compressed_size.
std::vector<unsigned char> compressed(std::string_view text) {
  uLongf size = compressBound(text.size());
  std::vector<unsigned char> bytes(size);
  EXPECT_EQ(compress(bytes.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size()),
            Z_OK);
  bytes.resize(size);
  return bytes;
}

// The entries of `assets_` point into the three vectors, which are therefore declared first:
// members are initialised in order, and data() and size() must already be final. The last number
// of an entry is the size after decompression, 13 for "<p>Dock 4</p>" and 6 for "run();", so it
// has to change together with the text.
class PageAssetTest : public ::testing::Test {
 protected:
  const std::vector<unsigned char> page_ = compressed("<p>Dock 4</p>");
  const std::vector<unsigned char> script_ = compressed("run();");
  // These four bytes do not inflate to the 40 that the entry declares, so a request for this path
  // finds an asset but cannot deliver it.
  const std::vector<unsigned char> damaged_ = {0x78, 0x9c, 0x01, 0x02};
  const EmbeddedAsset assets_[3] = {
      {"/index.html", "text/html; charset=utf-8", page_.data(), page_.size(), 13},
      {"/main.js", "text/javascript; charset=utf-8", script_.data(), script_.size(), 6},
      {"/damaged.css", "text/css; charset=utf-8", damaged_.data(), damaged_.size(), 40},
  };
};

TEST_F(PageAssetTest, PageOriginAddressesServeTheirAssetWithThePolicy) {
  // "/" gives the same bytes as /index.html, and a query or fragment is cut off before the path is
  // looked up.
  const std::pair<std::string_view, std::string_view> served[] = {
      {"app://localhost/", "<p>Dock 4</p>"},
      {"app://localhost/index.html", "<p>Dock 4</p>"},
      {"app://localhost/index.html?shift=late#top", "<p>Dock 4</p>"},
      {"app://localhost/main.js", "run();"},
  };
  for (const auto& [uri, bytes] : served) {
    auto asset = page_asset(assets_, kPolicy, uri, "GET");
    ASSERT_TRUE(asset) << uri;
    EXPECT_EQ(asset->bytes, bytes) << uri;
    // Comparing whole vectors fixes the order and the number of the headers too: adding one in
    // page_asset() fails here until it is listed.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", asset->content_type},
        {"Content-Security-Policy", std::string(kPolicy)},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    };
    EXPECT_EQ(asset->headers, headers) << uri;
  }
  auto script = page_asset(assets_, kPolicy, "app://localhost/main.js", "GET");
  EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(script->mime_type, "text/javascript");
}

TEST_F(PageAssetTest, AnythingElseIsRefused) {
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"app://localhost/missing.js", "GET"},
      {"app://localhost/index.html", "POST"},
      {"app://localhost/index.html", ""},
      {"app://localhost", "GET"},
      {"app://localhost.example.com/index.html", "GET"},
      {"app://localhost@example.com/index.html", "GET"},
      {"https://localhost/index.html", "GET"},
      {"file:///C:/Users/zoe/index.html", "GET"},
      {"", "GET"},
  };
  for (const auto& [uri, method] : refused) {
    auto asset = page_asset(assets_, kPolicy, uri, method);
    ASSERT_FALSE(asset) << uri << ' ' << method;
    EXPECT_EQ(asset.error().kind, AssetRefusal::Kind::NotFound) << uri;
  }
  // The path exists and the method is GET, so only the failed decompression is left to refuse it,
  // with a kind of its own and a text that names the path.
  auto damaged = page_asset(assets_, kPolicy, "app://localhost/damaged.css", "GET");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind, AssetRefusal::Kind::Damaged);
  EXPECT_EQ(damaged.error().text, "The embedded file /damaged.css is damaged.");
}

TEST(NavigationTest, OnlyThePageOriginIsShown) {
  for (std::string_view uri :
       {"app://localhost/", "app://localhost/index.html#today", "app://localhost/settings?tab=2"}) {
    EXPECT_TRUE(may_navigate(uri)) << uri;
  }
  for (std::string_view uri :
       {"file:///C:/Windows/win.ini", "data:text/html,<script>alert(1)</script>",
        "https://example.com/", "http://localhost/", "app://localhost",
        "app://localhost.example.com/", "app://localhost:8080/", "app://localhost@example.com/",
        "about:blank", "javascript:alert(1)", ""}) {
    EXPECT_FALSE(may_navigate(uri)) << uri;
  }
}

// Knows "clock_in" (window thread) and "sync" (pool); records each command it runs, and on
// which thread.
class RecordingChannel final : public CommandChannel {
 public:
  // The comparison is exact, case included, so "Clock_in" is unknown; the text returned here is
  // the one that read_page_message() is expected to refuse with.
  tl::expected<CommandThread, std::string> place(std::string_view command) const override {
    if (command == "clock_in") return CommandThread::Main;
    if (command == "sync") return CommandThread::Pool;
    return tl::unexpected("Command " + std::string(command) + " not found");
  }
  // Runs on the window's thread and on a pool thread, possibly at once, hence the lock around both
  // records. The JSON object sorts its keys, so "args" comes before "ran" in the answers expected
  // below, whatever order they are written in here.
  CommandReply run(std::string_view command, const json& arguments) noexcept override {
    std::lock_guard lock(mutex);
    ran.push_back(std::string(command));
    threads.insert(std::this_thread::get_id());
    return CommandReply::success(json{{"ran", command}, {"args", arguments}}.dump());
  }
  // Guards `ran` and `threads` while commands may be running. The tests read them without it only
  // where nothing has run or after pool.stop().
  std::mutex mutex;
  std::vector<std::string> ran;
  std::set<std::thread::id> threads;
};

TEST(PageMessageTest, BadMessagesAreRefusedWithoutRunningAnything) {
  RecordingChannel channel;
  // The note alone fills the limit, so the text around it takes the message over. It is otherwise
  // well formed and names a known command, which leaves its size as the only reason to refuse it.
  const std::string huge =
      R"({"command":"clock_in","args":{"note":")" + std::string(kMaxMessageBytes, 'x') + R"("}})";
  const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
      {std::nullopt, kMalformedMessage},
      {"", kMalformedMessage},
      {"{\"command\":", kMalformedMessage},
      {"[\"clock_in\"]", kMalformedMessage},
      {"\"clock_in\"", kMalformedMessage},
      {R"({"args":{}})", kMalformedMessage},
      {R"({"command":7,"args":{}})", kMalformedMessage},
      {R"({"command":"Clock_in","args":{}})", "Command Clock_in not found"},
      {R"({"command":"clock_in","args":[1]})", "The arguments of clock_in are not a JSON object."},
      {R"({"command":"clock_in"})", "The arguments of clock_in are not a JSON object."},
      {huge, kOversizedMessage},
  };
  for (const auto& [text, refusal] : cases) {
    const auto message = read_page_message(text, channel);
    ASSERT_FALSE(message) << text.value_or("(not a string)").substr(0, 80);
    EXPECT_EQ(message.error(), refusal);
  }
  EXPECT_TRUE(channel.ran.empty());
}

TEST(PageMessageTest, AGoodMessageNamesItsCommandThreadAndHeldAnswer) {
  RecordingChannel channel;
  auto message = read_page_message(R"({"command":"sync","args":{"full":true},"holds":3})", channel);
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(message->command, "sync");
  EXPECT_EQ(message->thread, CommandThread::Pool);
  EXPECT_EQ(message->arguments, json({{"full", true}}));
  EXPECT_EQ(message->page_holds, 3u);
  // A held answer named by anything but a number counts as none.
  for (std::string_view holds : {R"("3")", "-1", "1.5", "null"}) {
    // The joined text is a temporary that is gone after this statement; the result may outlive it
    // because PageCall and the refusal own their strings.
    message = read_page_message(
        R"({"command":"clock_in","args":{},"holds":)" + std::string(holds) + "}", channel);
    ASSERT_TRUE(message) << holds;
    EXPECT_FALSE(message->page_holds) << holds;
  }
  EXPECT_TRUE(channel.ran.empty());
}

TEST(PageMessageTest, AWebView2MessageCarriesItsCallBeforeTheMessage) {
  // "7 " still counts as a call, with an empty message, so it can be answered.
  // 12345678901234567890 would fit in std::uint64_t, whose largest value is 18446744073709551615,
  // yet it is refused: the accepted numbers are fewer than the type can hold.
  const std::pair<std::string_view, std::optional<std::pair<std::uint64_t, std::string_view>>>
      cases[] = {
          {"0 {}", std::pair<std::uint64_t, std::string_view>{0, "{}"}},
          {"41 not json", std::pair<std::uint64_t, std::string_view>{41, "not json"}},
          {"7 ", std::pair<std::uint64_t, std::string_view>{7, ""}},
          {"{\"command\":\"sync\"}", std::nullopt},
          {" 1 {}", std::nullopt},
          {"-1 {}", std::nullopt},
          {"1x {}", std::nullopt},
          {"12", std::nullopt},
          {"12345678901234567890 {}", std::nullopt},
          {"", std::nullopt},
      };
  for (const auto& [text, expected] : cases) EXPECT_EQ(split_call(text), expected) << text;
  EXPECT_EQ(posted_answer(12, R"({"ok":true,"value":1})"), R"(12 {"ok":true,"value":1})");
}

TEST(PageMessageTest, AnswersComeOnTheWindowThreadFramed) {
  RecordingChannel channel;
  testing::TestWindowThread window;
  TaskPool pool(2, window.to_it());
  AnswerFraming framing;
  // The test's own thread plays the window's thread: pool answers reach it only while turn_until()
  // runs, so `answers` and `answered_on` need no lock.
  const auto window_thread = std::this_thread::get_id();
  std::vector<std::string> answers;
  std::set<std::thread::id> answered_on;
  auto send = [&](std::string_view text) {
    run_page_message(read_page_message(text, channel), channel, framing, pool,
                     [&](std::string answer) {
                       answered_on.insert(std::this_thread::get_id());
                       answers.push_back(std::move(answer));
                     });
  };

  // Sent first but answered last: a pool command does not hold up the messages after it.
  send(R"({"command":"sync","args":{"n":1}})");
  send(R"({"command":"clock_in","args":{"n":2}})");
  send("not json");
  send(R"({"command":"clock_in","args":{"n":3}})");
  // Refusals and window-thread commands are answered at once, in arrival order; the pool's
  // answer only once the window's thread turns.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], R"({"ok":true,"value":{"args":{"n":2},"ran":"clock_in"}})");
  EXPECT_EQ(answers[1], R"({"ok":false,"error":"The command message is malformed."})");
  EXPECT_EQ(answers[2], R"({"ok":true,"value":{"args":{"n":3},"ran":"clock_in"}})");
  // Has to be an ASSERT, since answers[3] does not exist if the wait fails.
  ASSERT_TRUE(window.turn_until([&] { return answers.size() == 4; }));
  EXPECT_EQ(answers[3], R"({"ok":true,"value":{"args":{"n":1},"ran":"sync"}})");
  EXPECT_EQ(answered_on, std::set<std::thread::id>{window_thread});
  pool.stop();
  // The pool's command may run before or after the others.
  std::sort(channel.ran.begin(), channel.ran.end());
  EXPECT_EQ(channel.ran, (std::vector<std::string>{"clock_in", "clock_in", "sync"}));
  // The window's thread ran both clock_in commands and one pool thread ran sync.
  EXPECT_EQ(channel.threads.size(), 2u);
}

TEST(FetchedAnswerTest, ALongAnswerWaitsToBeFetchedOnceAndOnlyTheNewestWait) {
  FetchedAnswers answers;
  EXPECT_EQ(answers.hand_over("{\"ok\":true,\"value\":1}"), "{\"ok\":true,\"value\":1}");

  // Exactly kFetchedFrom bytes, the smallest size that waits, as hand_over() returns only shorter
  // texts unchanged. One repeated letter has no line end and so no header, which means each answer
  // takes a single place in the queue.
  const auto long_answer = [](char fill) {
    return std::string(FetchedAnswers::kFetchedFrom, fill);
  };
  std::vector<std::string> paths;
  // Nine answers for eight places: adding 'i' pushes out 'a', the oldest.
  for (const char fill : {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}) {
    const std::string message = answers.hand_over(long_answer(fill));
    ASSERT_TRUE(message.starts_with("fetch:/answer/")) << message.substr(0, 80);
    paths.push_back(message.substr(std::string_view("fetch:").size()));
  }
  // Names nobody can guess, so that nothing but this page's message leads to one.
  EXPECT_NE(paths[7], paths[8]);
  // 36 is the length of a UUID in text, its four hyphens included.
  EXPECT_EQ(paths[8].size(), std::string_view("/answer/").size() + 36);

  EXPECT_EQ(answers.take(paths[0]), std::nullopt) << "the oldest of nine was let go";
  EXPECT_EQ(answers.take(paths[8]), long_answer('i'));
  EXPECT_EQ(answers.take(paths[8]), std::nullopt) << "fetched once";
  // The second oldest is still there, so only one answer was dropped, and taking another left it
  // in place.
  EXPECT_EQ(answers.take(paths[1]), long_answer('b'));
  // take() compares whole paths, so the bare prefix matches nothing.
  EXPECT_EQ(answers.take("/answer/"), std::nullopt);
  EXPECT_EQ(answers.take("/index.html"), std::nullopt);
}

TEST(FetchedAnswerTest, AnAnswerWithAnEarlyPartAlsoWaitsCutShortAfterIt) {
  // Items long enough for a fetched answer, with characters of two, three and four bytes.
  nlohmann::json items = nlohmann::json::array();
  // The 100 items beyond kEarlyItems leave text after the early part; without them there would be
  // nothing to cut off.
  for (std::size_t i = 0; i < AnswerFraming::kEarlyItems + 100; ++i) {
    // The header counts the early part in UTF-16 units while hand_over() cuts at a byte. The three
    // characters with their spaces are 12 bytes (2+1+3+1+4+1) but 7 units (1+1+1+1+2+1), so a cut
    // that took units for bytes would fall 5 bytes short for every early item.
    items.push_back(
        {{"n", i}, {"text", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80 " + std::string(1000, '.')}});
  }
  std::string inside = items.dump();
  // Drops the outer brackets of the dumped array, because the pieces around the list supply them:
  // `[` before it and `]}` after.
  auto owner = std::make_shared<const std::string>(inside.substr(1, inside.size() - 2));
  support::PiecedText answer(R"({"items":[)");
  answer.append_list("items", {owner, *owner});
  answer.append("]}");
  AnswerFraming framing;
  const std::string framed = framing.frame({true, answer}, std::nullopt);
  // Guards the setup: a shorter framed text would come back unchanged and nothing would wait.
  ASSERT_GE(framed.size(), FetchedAnswers::kFetchedFrom);

  FetchedAnswers answers;
  const std::string message = answers.hand_over(framed);
  ASSERT_TRUE(message.starts_with("fetch:")) << message.substr(0, 80);
  const std::string paths = message.substr(std::string_view("fetch:").size());
  const auto comma = paths.find(',');
  // Must stop the test here: with npos, comma + 1 wraps to 0 and the second take() would ask for
  // the undivided text.
  ASSERT_NE(comma, std::string::npos) << paths;
  const auto first = answers.take(paths.substr(0, comma));
  const auto whole = answers.take(paths.substr(comma + 1));
  ASSERT_TRUE(first && whole);
  // The whole is the answer's text alone; the early part is the framed text cut short.
  EXPECT_TRUE(*whole == answer.joined());
  EXPECT_TRUE(framed.starts_with(*first));

  // The first is the header line and the early part it names: with the closing text, the first
  // items whole.
  const auto line_end = first->find('\n');
  const auto header = nlohmann::json::parse(first->substr(0, line_end));
  // The early part stops inside the open list and is not JSON by itself; the header's "closing"
  // text ends what is still open. A cut at the wrong byte would break this parse or the comparison
  // of the last item.
  const auto early =
      nlohmann::json::parse(first->substr(line_end + 1) + header["closing"].get<std::string>());
  // Must hold before back() is called, which is undefined on an empty array.
  ASSERT_EQ(early["items"].size(), AnswerFraming::kEarlyItems);
  EXPECT_EQ(early["items"].back(), items[AnswerFraming::kEarlyItems - 1]);
}

}  // namespace
}  // namespace tindlemarsh::shell
