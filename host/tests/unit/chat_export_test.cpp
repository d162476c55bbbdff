/*
 * Reads chat exports from files written for each test, and checks which site is recognised, which
 * chats are found and which text a bad file is refused with. `write()` and `zip()` make the files
 * in a folder of the test's own, and `open_export()` turns one into a `ChatExport` that hands out
 * its chats singly or in batches. The last test goes through the same reading by way of
 * `ImportSlot`, which holds one open import under an id: open, take batches until an empty one,
 * close.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <zip.h>
#include <nlohmann/json.hpp>

#include "core/import/chat_export.hpp"
#include "core/import/import_session.hpp"
#include "fake_shell.hpp"

namespace murmuro::importer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kChatGpt =
    R"({"title":"Tea","conversation_id":"c1","current_node":"b","mapping":{"a":{"children":["b"]},"b":{"parent":"a","message":{"author":{"role":"user"},"content":{"content_type":"text","parts":["Hi \u00e9"]}}}}})";
const std::string kChatGpt2 = R"({"id":"c2","mapping":{}})";
const std::string kClaude =
    R"({"uuid":"u1","name":"Plans","chat_messages":[{"sender":"human","text":"Hello","content":[{"type":"text","text":"Hello"}]}]})";

class ChatExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests apart that run at the same time.
    dir_ = fs::temp_directory_path() / ("murmuro-import-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was broken off may have left a folder under the same name, and its files must not
    // mix with this test's.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  /// A .zip of the entries, deflated, written with libzip.
  fs::path zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& entries) {
    const fs::path path = dir_ / name;
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    EXPECT_NE(archive, nullptr);
    for (const auto& [entry, content] : entries) {
      // The last argument, 0, leaves the buffer with the caller: libzip reads `content` as late as
      // `zip_close`, so `entries` must stay alive and unchanged until then.
      zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
      const zip_int64_t index = zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
      EXPECT_GE(index, 0);
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    // The archive is written to disk here, so a failure to read a source or to write the file
    // shows up at this call and not at the earlier ones.
    EXPECT_EQ(zip_close(archive), 0);
    return path;
  }

  static std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
};

TEST_F(ChatExportTest, ReadsTheSiteFromTheContentWhateverTheName) {
  struct Case {
    const char* what;
    fs::path file;
    std::string_view site;
    std::vector<std::string> texts;
  };
  // The line break, the space and the final newline lie outside the chats, so they must not turn
  // up in the texts compared below.
  const std::string chatgpt_list = "[" + kChatGpt + ",\n " + kChatGpt2 + "]\n";
  const std::vector<Case> cases = {
      {"bare ChatGPT list named like a zip", write("export.zip.json", chatgpt_list), "chatgpt", {kChatGpt, kChatGpt2}},
      {"ChatGPT zip named .json",
       zip("chatgpt.json", {{"chat.html", "<html>"}, {"conversations.json", chatgpt_list}}),
       "chatgpt",
       {kChatGpt, kChatGpt2}},
      {"Claude zip inside a folder",
       zip("data-2025.zip", {{"export/users.json", "[]"}, {"export/conversations.json", "[" + kClaude + "]"}}),
       "claude",
       {kClaude}},
      {"one conversation on its own with a byte-order mark",
       write("one", "\xEF\xBB\xBF " + kClaude + "\n"),
       "claude",
       {kClaude}},
  };
  for (const auto& c : cases) {
    auto opened = open_export(c.file);
    ASSERT_TRUE(opened) << c.what << ": " << opened.error();
    const ChatExport& read = *opened.value();
    EXPECT_EQ(read.site(), c.site) << c.what;
    ASSERT_EQ(read.conversations().size(), c.texts.size()) << c.what;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      // The exact slice of the file is expected: no comma, no surrounding space and no byte-order
      // mark.
      EXPECT_EQ(read.text_of(read.conversations()[i]), c.texts[i]) << c.what;
      EXPECT_EQ(read.conversations()[i].site, c.site) << c.what;
    }
    EXPECT_EQ(read.unreadable(), 0u) << c.what;
  }
}

// Six entries, one of them a chat: the number, the string, the object without a tree, the empty
// list and the null make up the 5. The chat stands in the middle, so a bad entry must not end the
// reading.
TEST_F(ChatExportTest, CountsEntriesThatAreNoConversation) {
  auto opened = open_export(write("c.json", "[1, \"x\", {\"title\":\"no tree\"}, " + kClaude + ", [], null]"));
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened.value()->conversations().size(), 1u);
  EXPECT_EQ(opened.value()->unreadable(), 5u);
}

TEST_F(ChatExportTest, RefusesBadFilesWithATextForTheUser) {
  const std::string list = "[" + kChatGpt + "," + kChatGpt2 + "]";
  const std::string zipped = bytes_of(zip("good.zip", {{"conversations.json", list}}));
  std::string corrupt = zipped;
  corrupt[40] ^= 0x55;  // inside the deflated data
  struct Case {
    const char* what;
    fs::path file;
    // Compared as a prefix, so a message may go on after this text with details that the test
    // leaves open.
    std::string_view starts;
    // The first number bounds the unpacked bytes, the second how many times larger than its packed
    // form an entry may be. Cases that leave this out run with the default limits.
    Limits limits = {};
  };
  // The damage is placed with care. Dropping the last 9 characters of the list ends it inside the
  // key `mapping` of the second chat. Inserting `tru` after 20 characters of the Claude sample
  // puts it right behind `"name":`, where it makes a broken literal.
  const std::string damaged_json = "conversations.json is damaged or cut short";
  const std::string damaged_zip = "This .zip is damaged or incomplete";
  // In the case with a bomb beside the chats, conversations.json fits the limit of 100,000 bytes
  // but pad.txt has 200,000, so entries that hold no chats count as well. The ratio case appends
  // 5,000 spaces, which are still valid JSON and pack to almost nothing, far beyond a ratio of 3.
  const std::vector<Case> cases = {
      {"a PDF", write("a.pdf", "%PDF-1.7\n..."), kNotAnExportText},
      {"an empty file", write("empty.json", ""), kNotAnExportText},
      {"plain text", write("notes.txt", "my chats"), kNotAnExportText},
      {"a zip of something else", zip("photos.zip", {{"a.jpg", "JFIF"}, {"conversations.json.bak", list}}),
       kNoConversationsText},
      {"a zip cut short", write("cut.zip", zipped.substr(0, zipped.size() / 2)), damaged_zip},
      {"a zip whose data is damaged", write("bad.zip", corrupt), damaged_zip},
      {"an entry beyond the size bound", zip("big.zip", {{"conversations.json", list}}), kZipBombText, {100, 1000}},
      {"an entry beyond the ratio bound",
       zip("ratio.zip", {{"conversations.json", list + std::string(5000, ' ')}}),
       kZipBombText,
       {Limits{}.max_bytes, 3}},
      {"a bomb beside conversations.json",
       zip("side.zip", {{"conversations.json", list}, {"pad.txt", std::string(200000, 'a')}}),
       kZipBombText,
       {100000, 1000}},
      {"a list cut inside a chat", write("c1.json", list.substr(0, list.size() - 9)), damaged_json},
      {"a list cut between chats", write("c2.json", "[" + kChatGpt + ","), damaged_json},
      {"a list without its end", write("c3.json", "[" + kChatGpt + "\n"), damaged_json},
      {"a broken value inside a chat", write("c4.json", "[" + kClaude.substr(0, 20) + "tru" + kClaude.substr(20) + "]"),
       damaged_json},
      {"text after the list", write("c5.json", list + " []"), damaged_json},
      {"an empty list", write("none.json", " [ ] "), kNoChatsText},
      {"a list of other things", write("other.json", "[{\"name\":\"x\"}]"), kNoChatsText},
      {"a folder", dir_, kNotAnExportText},
      {"a missing file", dir_ / "gone.zip", "Couldn’t open the file: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto opened = open_export(c.file, c.limits);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_TRUE(opened.error().starts_with(c.starts)) << c.what << ": " << opened.error();
  }
}

TEST_F(ChatExportTest, HandsOutBatchesOfWholeConversations) {
  std::string list = "[";
  std::vector<std::string> texts;
  for (int i = 0; i < 7; ++i) {
    // The texts are 41 + 40 * i bytes long, from 41 to 281. The site, the key `conv` and the
    // brackets add at least 27, so the last chat needs 308 bytes or more and goes over the bound
    // of 300 even alone.
    texts.push_back(R"({"uuid":"u)" + std::to_string(i) + R"(","chat_messages":[],"pad":")" + std::string(i * 40, 'x') +
                    "\"}");
    list += (i ? "," : "") + texts.back();
  }
  auto opened = open_export(write("c.json", list + "]"));
  ASSERT_TRUE(opened) << opened.error();
  const ChatExport& read = *opened.value();
  // `batch` moves this index past the chats it hands out, so the caller has to keep it between
  // calls.
  std::size_t next = 0;
  std::vector<std::size_t> sizes;
  std::vector<std::string> seen;
  while (true) {
    const std::string batch = read.batch(&next, 300);
    const json items = json::parse(batch);
    if (items.empty()) break;
    // Only a batch of one may be over the bound: a chat is never split.
    EXPECT_TRUE(batch.size() <= 300 || items.size() == 1) << batch.size();
    sizes.push_back(items.size());
    for (const auto& item : items) {
      EXPECT_EQ(item.at("site"), "claude");
      seen.push_back(item.at("conv").dump());
    }
  }
  ASSERT_EQ(seen.size(), texts.size());
  // Both sides go through the JSON library, which makes spacing and key order equal before they
  // are compared.
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(seen[i], json::parse(texts[i]).dump());
  EXPECT_GT(sizes.size(), 2u);
  // Asking again after the end is no error and gives the empty list once more.
  EXPECT_EQ(read.batch(&next, 300), "[]");
}

TEST_F(ChatExportTest, AnImportIsChosenReadTakenAndEnded) {
  murmuro::testing::FakeShell shell;
  ImportSlot slot;
  // Cancelled in the chooser: nothing is read and no import is open.
  auto cancelled = import_open(shell, slot);
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_TRUE(cancelled.value().is_null());
  ASSERT_EQ(shell.file_requests.size(), 1u);
  EXPECT_NE(std::find(shell.file_requests[0].patterns.begin(), shell.file_requests[0].patterns.end(), "*.zip"),
            shell.file_requests[0].patterns.end());
  EXPECT_TRUE(shell.events.empty());

  // The 7 between the chats is counted as unreadable and not in the total, hence 2 and 1 below.
  shell.chosen_file = zip("my export.zip", {{"conversations.json", "[" + kChatGpt + ",7," + kChatGpt2 + "]"}});
  auto opened = import_open(shell, slot);
  ASSERT_TRUE(opened) << opened.error();
  const json answer = opened.value();
  EXPECT_EQ(answer.at("name"), "my export.zip");
  EXPECT_EQ(answer.at("site"), "chatgpt");
  EXPECT_EQ(answer.at("total"), 2);
  EXPECT_EQ(answer.at("unreadable"), 1);
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].name, kReadingEvent);
  const auto id = answer.at("id").get<std::uint64_t>();

  // A bound of 1 byte is smaller than any chat, so each call hands out exactly one.
  auto first = import_next(slot, id, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(json::parse(first.value()).size(), 1u);
  EXPECT_FALSE(import_next(slot, id + 1, 1)) << "another import's id";
  // The refused call with the wrong id must not have moved the position, or c2 would be skipped
  // here.
  auto second = import_next(slot, id, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(json::parse(second.value())[0].at("conv").at("id"), "c2");
  // An import that is read to its end still answers, with an empty list; an error would mean that
  // no import is open under this id.
  EXPECT_EQ(import_next(slot, id).value(), "[]");

  // A bad file is refused with its text, and the import before it is over.
  shell.chosen_file = write("notes.txt", "hello");
  auto refused = import_open(shell, slot);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNotAnExportText);
  EXPECT_FALSE(import_next(slot, id));

  shell.chosen_file = write("c.json", "[" + kClaude + "]");
  const auto next_id = import_open(shell, slot).value().at("id").get<std::uint64_t>();
  EXPECT_NE(next_id, id);
  import_close(slot, id);  // an ended import's id ends nothing
  EXPECT_TRUE(import_next(slot, next_id));
  import_close(slot, next_id);
  EXPECT_FALSE(import_next(slot, next_id));
}

}  // namespace
}  // namespace murmuro::importer
