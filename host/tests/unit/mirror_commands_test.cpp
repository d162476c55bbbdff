#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/mirror/mirror_commands.hpp"
#include "fake_shell.hpp"

namespace murmuro::mirror {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class MirrorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "murmuro-mirror-commands-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    shell_.data_directory = root_ / "data";
    fs::create_directories(root_ / "Notes");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A batch as the page sends it: a line of JSON, then the texts (ASCII here, so a text's
  // length in UTF-16 code units is its length in bytes).
  static std::string batch(const std::string& id, const std::string& title) {
    const std::string text = "---\nmurmuro_id: \"" + id + "\"\n---\n# " + title + "\n";
    return json{{"chats",
                 {{{"id", id}, {"ai", "Claude"}, {"day", "2025-03-03"}, {"title", title}, {"length", text.size()}}}},
                {"removed", json::array()}}
               .dump() +
           "\n" + text;
  }

  testing::FakeShell shell_;
  fs::path root_;
};

TEST_F(MirrorCommands, OnlyTheChosenFolderIsWrittenOpenedOrEmptied) {
  const std::string notes = (root_ / "Notes").string();
  // Before any choice, and for a cancelled chooser, no folder may be written.
  EXPECT_EQ(mirror_write(shell_, notes, batch("claude:1", "Hi")).error(), "choose the folder again");
  auto cancelled = mirror_choose(shell_);
  ASSERT_TRUE(cancelled.ok());
  EXPECT_TRUE(cancelled.value().is_null());

  shell_.chosen_folder = root_ / "Notes" / ".";
  auto chosen = mirror_choose(shell_);
  ASSERT_TRUE(chosen.ok()) << chosen.error();
  EXPECT_EQ(chosen.value()["folder"], notes);
  const std::string folder = chosen.value()["folder"];

  auto written = mirror_write(shell_, folder, batch("claude:1", "Hi"));
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value()["written"], 1);
  EXPECT_EQ(written.value()["chats"], 1);
  EXPECT_TRUE(fs::exists(root_ / "Notes/Claude/2025-03-03 Hi.md"));

  for (const std::string& other : {root_.string(), (root_ / "Notes/../Notes").string(), std::string("Notes")}) {
    EXPECT_FALSE(mirror_write(shell_, other, batch("claude:2", "x")).ok()) << other;
    EXPECT_FALSE(mirror_open(shell_, other).ok()) << other;
    EXPECT_FALSE(mirror_empty(shell_, other).ok()) << other;
  }
  const std::string emoji_chat = R"({"chats":[{"id":"x","ai":"A","day":"","title":"t","length":3}]})";
  for (const std::string& bad : {std::string("[]"), std::string(R"({"chats": [{"id": "x"}]})"),
                                 std::string(R"({"removed": [1]})"), std::string("not json"),
                                 emoji_chat + "\nab",                    // shorter than its length
                                 emoji_chat + "\nabcd",                  // text after the last chat
                                 emoji_chat + "\na\xF0\x9F\x8E\x89"}) {  // 1 + 2 units, fine
    auto refused = mirror_write(shell_, folder, bad);
    if (bad.ends_with("\x89")) {
      EXPECT_TRUE(refused.ok()) << refused.error();
      continue;
    }
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_TRUE(refused.error().starts_with("bad batch: ")) << refused.error();
  }

  ASSERT_TRUE(mirror_open(shell_, folder).ok());
  ASSERT_EQ(shell_.opened.size(), 1u);
  EXPECT_EQ(shell_.opened[0], "file://" + notes);

  // Chosen again, the folder says how many chats it holds.
  auto again = mirror_choose(shell_);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value()["chats"], 2);

  auto emptied = mirror_empty(shell_, folder);
  ASSERT_TRUE(emptied.ok()) << emptied.error();
  EXPECT_EQ(emptied.value()["removed"], 2);  // "Hi" and the emoji chat
  EXPECT_TRUE(fs::is_empty(root_ / "Notes"));
}

}  // namespace
}  // namespace murmuro::mirror
