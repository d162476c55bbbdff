/*
 * Runs Mirror against a real temporary directory: chats go in through write, and the checks look
 * at the files on disk as well as at the returned Outcome. A fixture builds and removes one folder
 * per test, and small helpers make chats whose text carries their id in a front matter block.
 * Several tests create a second Mirror on the same folder, so that only what lies on disk can tell
 * it about earlier writes. The last test stands apart from the fixture and checks two path
 * functions on literal paths.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/mirror/mirror.hpp"

namespace murmuro::mirror {
namespace {

namespace fs = std::filesystem;

// The murmuro_id line is what lets a moved file be recognised once the manifest is lost, so every
// expected text has to carry it. The title in the text is the constant x, whatever title the chat
// has.
std::string doc(const std::string& id, const std::string& body) {
  return "---\ntitle: \"x\"\nmurmuro_id: \"" + id + "\"\n---\n\n# x\n" + body + "\n";
}

// The title reaches only the ChatFile and not its text, so a rename can be tested with unchanged
// content. An empty day is allowed and gives a file name without the date in front.
ChatFile chat(const std::string& id, const std::string& title, const std::string& body,
              const std::string& day = "2025-03-03") {
  return {id, "ChatGPT", day, title, doc(id, body)};
}

// The mirrored folder lies one level below the root, so a test can place things beside it and see
// whether a write escapes.
class MirrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real name only after the call.
    std::string pattern = (fs::temp_directory_path() / "murmuro-mirror-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "Notes";
    fs::create_directories(folder_);
  }
  // Undoes what the read-only test leaves behind if it stops early. The immutable flag has to go
  // first, because neither a permission change nor a removal works on an immutable directory.
  void TearDown() override {
    (void)std::system(("chattr -i '" + folder_.string() + "' 2>/dev/null").c_str());
    (void)std::system(("chattr -i '" + (folder_ / "ChatGPT").string() + "' 2>/dev/null").c_str());
    std::error_code ignored;
    // The add option restores the owner's bits without clearing others. The error_code form
    // matters because a test may never have created this subfolder, and the throwing form would
    // then fail it.
    fs::permissions(folder_ / "ChatGPT", fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }

  // A file that cannot be opened reads as an empty string, so a match with non-empty text also
  // proves that the file exists.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next line of a test runs. An existing file is cut to nothing first.
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  // Every file under the folder, relative, hidden ones included.
  std::set<std::string> files() const {
    // A set, because directory iteration has no defined order and the tests compare complete
    // listings.
    std::set<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(folder_)) {
      if (item.is_regular_file()) found.insert(fs::relative(item.path(), folder_).string());
    }
    return found;
  }

  // A failed write is recorded with EXPECT, so the test goes on with an empty Outcome. Both
  // conditionals keep error() and value() from being called in the wrong state.
  Outcome must_write(Mirror& mirror, const std::vector<ChatFile>& chats, const std::vector<std::string>& removed = {}) {
    auto outcome = mirror.write(chats, removed);
    EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : outcome.error());
    return outcome.ok() ? outcome.value() : Outcome{};
  }

  fs::path root_, folder_;
};

TEST_F(MirrorTest, WritesEachChatOnceUnderItsAiAndDayAndNumbersTwins) {
  Mirror mirror(folder_);
  // The first two chats share AI, day and title, so the later one gets the suffix (2). The third
  // has no day, and its name starts directly with the title.
  auto outcome = must_write(mirror, {chat("chatgpt:1", "Same title", "one"), chat("chatgpt:2", "Same title", "two"),
                                     chat("chatgpt:3", "\xF0\x9F\x8E\x89 Party plan", "three", "")});
  EXPECT_EQ(outcome.written, 3u);
  EXPECT_EQ(outcome.chats, 3u);
  EXPECT_EQ(files(), (std::set<std::string>{"ChatGPT/2025-03-03 Same title.md", "ChatGPT/2025-03-03 Same title (2).md",
                                            "ChatGPT/\xF0\x9F\x8E\x89 Party plan.md", ".murmuro/state.json"}));
  EXPECT_EQ(read(folder_ / "ChatGPT/2025-03-03 Same title (2).md"), doc("chatgpt:2", "two"));
  // Only the owner may read or write the file, which is mode 0600; the mask leaves just the nine
  // permission bits to compare.
  EXPECT_EQ(fs::status(folder_ / "ChatGPT/2025-03-03 Same title.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // The same content again writes nothing, in this process or the next.
  const auto before = fs::last_write_time(folder_ / "ChatGPT/2025-03-03 Same title.md");
  // This object shares no memory with the first one, so it can count two chats as unchanged only
  // from what is on disk.
  Mirror again(folder_);
  outcome = must_write(again, {chat("chatgpt:1", "Same title", "one"), chat("chatgpt:2", "Same title", "two")});
  EXPECT_EQ(outcome.written, 0u);
  EXPECT_EQ(outcome.unchanged, 2u);
  // The total covers what the mirror holds, not what the call was given: two chats were passed and
  // three are known.
  EXPECT_EQ(outcome.chats, 3u);
  // The time shows that the file was not rewritten with equal bytes, which the counters alone
  // would not prove.
  EXPECT_EQ(fs::last_write_time(folder_ / "ChatGPT/2025-03-03 Same title.md"), before);
}

TEST_F(MirrorTest, RewritesAChangedChatAndMovesARenamedOne) {
  Mirror mirror(folder_);
  must_write(mirror, {chat("chatgpt:1", "Trip plan", "hi")});
  // Here only the body changes and the name must stay; the third write changes only the title, and
  // the name must follow.
  must_write(mirror, {chat("chatgpt:1", "Trip plan", "hi and more")});
  EXPECT_EQ(read(folder_ / "ChatGPT/2025-03-03 Trip plan.md"), doc("chatgpt:1", "hi and more"));

  must_write(mirror, {chat("chatgpt:1", "Trip to Rome", "hi and more")});
  // The complete listing proves a move and not a copy: a leftover Trip plan.md would be a third
  // entry.
  EXPECT_EQ(files(), (std::set<std::string>{"ChatGPT/2025-03-03 Trip to Rome.md", ".murmuro/state.json"}));
}

TEST_F(MirrorTest, KeepsTheUsersEditAndWritesTheNewVersionBesideItOnce) {
  Mirror mirror(folder_);
  must_write(mirror, {chat("chatgpt:1", "Plan", "v1")});
  const fs::path file = folder_ / "ChatGPT/2025-03-03 Plan.md";
  // The edit keeps the id line, so the file still belongs to the chat and differs only in content
  // from what the mirror last wrote.
  write(file, doc("chatgpt:1", "v1 with my own notes"));

  auto outcome = must_write(mirror, {chat("chatgpt:1", "Plan", "v2")});
  EXPECT_EQ(outcome.beside, std::vector<std::string>{"ChatGPT/2025-03-03 Plan (from Murmuro).md"});
  EXPECT_EQ(read(file), doc("chatgpt:1", "v1 with my own notes"));
  EXPECT_EQ(read(folder_ / "ChatGPT/2025-03-03 Plan (from Murmuro).md"), doc("chatgpt:1", "v2"));

  // v3 replaces v2 in the side file, so the user's folder does not fill with one copy per version.
  outcome = must_write(mirror, {chat("chatgpt:1", "Plan", "v3")});
  EXPECT_TRUE(outcome.beside.empty()) << "said once";
  EXPECT_EQ(read(folder_ / "ChatGPT/2025-03-03 Plan (from Murmuro).md"), doc("chatgpt:1", "v3"));
  EXPECT_EQ(read(file), doc("chatgpt:1", "v1 with my own notes"));
}

TEST_F(MirrorTest, FollowsAFileTheUserMovedByItsId) {
  {
    // The inner scope ends this Mirror before the file is moved, so the next one has to find the
    // file from the disk.
    Mirror mirror(folder_);
    must_write(mirror, {chat("chatgpt:1", "Plan", "v1")});
  }
  fs::create_directories(folder_ / "Projects");
  fs::rename(folder_ / "ChatGPT/2025-03-03 Plan.md", folder_ / "Projects/My plan.md");

  Mirror mirror(folder_);
  // Title and body both change, yet only the body is applied: a file the user has placed keeps its
  // own name and folder.
  auto outcome = must_write(mirror, {chat("chatgpt:1", "Plan renamed", "v2")});
  EXPECT_EQ(outcome.written, 1u);
  EXPECT_EQ(files(), (std::set<std::string>{"Projects/My plan.md", ".murmuro/state.json"}));
  EXPECT_EQ(read(folder_ / "Projects/My plan.md"), doc("chatgpt:1", "v2"));

  // A lost manifest: the file is found again by its id rather than written twice.
  fs::remove_all(folder_ / ".murmuro");
  Mirror fresh(folder_);
  outcome = must_write(fresh, {chat("chatgpt:1", "Plan renamed", "v2")});
  // The text found under the id already equals v2, so only the manifest has to be made again.
  EXPECT_EQ(outcome.written, 0u);
  EXPECT_EQ(files(), (std::set<std::string>{"Projects/My plan.md", ".murmuro/state.json"}));
}

TEST_F(MirrorTest, MovesADeletedChatsFileToTheTrashAndEmptiesOnlyWhatItWrote) {
  Mirror mirror(folder_);
  must_write(mirror, {chat("chatgpt:1", "Gone", "x"), chat("chatgpt:2", "Mine", "y"), chat("chatgpt:3", "Kept", "z")});
  // An id the mirror does not know is skipped without an error: two ids are passed and one file is
  // trashed, under its old relative path below .trash.
  auto outcome = must_write(mirror, {}, {"chatgpt:1", "chatgpt:unknown"});
  EXPECT_EQ(outcome.trashed, 1u);
  EXPECT_EQ(read(folder_ / ".trash/ChatGPT/2025-03-03 Gone.md"), doc("chatgpt:1", "x"));
  EXPECT_EQ(outcome.chats, 2u);

  // The new text drops the id line too, so nothing in the file ties it to its chat any more; it
  // must survive all the same.
  write(folder_ / "ChatGPT/2025-03-03 Mine.md", "my own words");
  write(folder_ / "ChatGPT/notes.md", "not a chat");
  auto emptied = mirror.empty();
  ASSERT_TRUE(emptied.ok()) << emptied.error();
  EXPECT_EQ(emptied.value().removed, 2u);  // "Kept" and the trashed "Gone"
  EXPECT_EQ(emptied.value().kept, 1u);
  // The state file and the trash are missing from this listing, so empty clears the mirror's own
  // records along with the files it wrote.
  EXPECT_EQ(files(), (std::set<std::string>{"ChatGPT/2025-03-03 Mine.md", "ChatGPT/notes.md"}));
}

TEST_F(MirrorTest, NeverWritesOutsideTheFolder) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  // A link in the place of the AI's folder, and a manifest that points out of the folder.
  fs::create_directory_symlink(outside, folder_ / "ChatGPT");
  fs::create_directories(folder_ / ".murmuro");
  // Following the recorded path would climb out of the folder through the two dots and reach x.md,
  // which is why its text is checked afterwards.
  write(folder_ / ".murmuro/state.json",
        nlohmann::json{{"chats", {{"chatgpt:1", {{"file", "../outside/x.md"}, {"hash", "0"}}}}}}.dump());
  write(outside / "x.md", "theirs");

  Mirror mirror(folder_);
  // Calls write directly, since must_write would count the expected refusal as a test failure.
  auto outcome = mirror.write({chat("chatgpt:1", "Plan", "v1")}, {});
  EXPECT_FALSE(outcome.ok());
  EXPECT_EQ(read(outside / "x.md"), "theirs");
  // Still one entry, so nothing new was created through the linked folder either.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);

  // A link planted under the file's own name is replaced by nothing: the chat gets another name.
  fs::remove(folder_ / "ChatGPT");
  fs::create_directories(folder_ / "ChatGPT");
  fs::create_symlink(outside / "x.md", folder_ / "ChatGPT/2025-03-03 Plan.md");
  must_write(mirror, {chat("chatgpt:1", "Plan", "v1")});
  EXPECT_EQ(read(outside / "x.md"), "theirs");
  EXPECT_EQ(read(folder_ / "ChatGPT/2025-03-03 Plan (2).md"), doc("chatgpt:1", "v1"));
}

TEST_F(MirrorTest, StopsWithAClearErrorWhenTheFolderGoesOrTurnsReadOnly) {
  Mirror mirror(folder_);
  must_write(mirror, {chat("chatgpt:1", "Plan", "v1")});

  // Read-only: permissions, or for a user whom permissions do not stop, the immutable flag.
  fs::permissions(folder_ / "ChatGPT", fs::perms::owner_read | fs::perms::owner_exec);
  // access still succeeds for root, so chattr is tried next. The test is skipped only if that
  // fails as well, for instance on a file system without the flag.
  if (::access((folder_ / "ChatGPT").c_str(), W_OK) == 0 &&
      std::system(("chattr +i '" + (folder_ / "ChatGPT").string() + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "cannot make a folder read-only here";
  }
  auto outcome = mirror.write({chat("chatgpt:1", "Plan", "v2"), chat("chatgpt:2", "New", "x")}, {});
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().starts_with("the folder is read-only: ")) << outcome.error();
  // The old text is still complete, so the failed write did not damage the file it was meant to
  // replace.
  EXPECT_EQ(read(folder_ / "ChatGPT/2025-03-03 Plan.md"), doc("chatgpt:1", "v1"));
  (void)std::system(("chattr -i '" + (folder_ / "ChatGPT").string() + "' 2>/dev/null").c_str());
  fs::permissions(folder_ / "ChatGPT", fs::perms::owner_all);

  // Writable again: the next call catches up.
  EXPECT_EQ(must_write(mirror, {chat("chatgpt:1", "Plan", "v2"), chat("chatgpt:2", "New", "x")}).written, 2u);

  fs::remove_all(folder_);
  // A missing folder has its own message, distinct from the read-only one, and write reports it
  // instead of succeeding in a new folder.
  outcome = mirror.write({chat("chatgpt:1", "Plan", "v3")}, {});
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(outcome.error().starts_with("the folder is not there: ")) << outcome.error();
}

TEST(MirrorPaths, NamesTheHomeFolderAndRefusesRelativeFolders) {
  EXPECT_EQ(display_path("/home/ana/Notes/AI chats", fs::path("/home/ana")), "~/Notes/AI chats");
  // The path begins with the characters of the home folder but does not lie below it, so the match
  // has to end at a slash.
  EXPECT_EQ(display_path("/home/anabel", fs::path("/home/ana")), "/home/anabel");
  EXPECT_TRUE(check_folder("/home/ana/Notes").ok());
  // The empty path, a relative one, dot segments and a doubled slash are all refused, not tidied
  // up.
  for (const char* bad : {"", "Notes", "/home/../etc", "/home/./ana", "/a//b"}) {
    EXPECT_FALSE(check_folder(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace murmuro::mirror
