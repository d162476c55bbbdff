/*
 * Runs the export functions against real files, because most of what they promise can be seen only
 * on disk. One parameterised suite feeds safe_export_name raw titles and compares bytes. The other
 * tests call lib_export on a fresh temporary folder, check the answered path or error text, then
 * look at the folder itself for content, permissions and leftover files. The export folder sits
 * one level below the temporary root, so a test can put a file outside it and prove that the
 * export did not reach it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <csignal>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/library/export.hpp"
#include "test_files.hpp"

namespace murmuro::library {
namespace {

namespace fs = std::filesystem;

// The name becomes the suffix of the generated test's name, so it must be unique within the suite
// and hold just letters, digits and underscores.
struct NameCase {
  const char* name;
  std::string proposed;
  std::string want;
};

class SafeName : public ::testing::TestWithParam<NameCase> {};

// Names that the earlier rule (every code point but ASCII letters, digits, "-", "." and "_"
// became "_") turned unreadable or refused.
TEST_P(SafeName, KeepsReadableLettersAndTheExtension) {
  EXPECT_EQ(safe_export_name(GetParam().proposed), GetParam().want);
}

// Separators and control characters turn into spaces, and leading dots and spaces go:
// "../secret.md" becomes ".. secret.md" and then "secret.md". Each invalid byte yields its own
// U+FFFD, so two bad bytes give two. Windows reserves "aux" even with an extension, hence the
// underscore before the dot. An empty result is how the function says that no usable name is left.
INSTANTIATE_TEST_SUITE_P(
    Export, SafeName,
    ::testing::Values(NameCase{"kept_as_is", "Chat-2024_05.notes.md", "Chat-2024_05.notes.md"},
                      NameCase{"spaces", "my first chat.md", "my first chat.md"},
                      NameCase{"accents", "caf\xC3\xA9 cr\xC3\xA8me.md", "caf\xC3\xA9 cr\xC3\xA8me.md"},
                      NameCase{"only_non_ascii", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.md",
                               "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.md"},
                      NameCase{"emoji", "\xF0\x9F\x8E\x89 Party plan.md", "\xF0\x9F\x8E\x89 Party plan.md"},
                      NameCase{"slashes", "a/b\\c.md", "a b c.md"},
                      NameCase{"climbs_to_parent", "../secret.md", "secret.md"},
                      NameCase{"leading_dots", "...and then.md", "and then.md"},
                      NameCase{"control_characters", "a\tb\nc\x7F.md", "a b c.md"},
                      NameCase{"reserved_device", "aux.json", "aux_.json"},
                      NameCase{"bytes_not_utf8", "\xFF\xC3.md", "\xEF\xBF\xBD\xEF\xBF\xBD.md"},
                      NameCase{"empty", "", ""}, NameCase{"only_an_extension", ".md", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::make_temp_dir("murmuro-export-");
    // With an empty root, downloads_ would be a relative path and the tests would write into the
    // working directory. A fatal failure here skips the test body.
    ASSERT_FALSE(root_.empty());
    downloads_ = root_ / "Downloads";
    // The export does not create its folder, so it has to exist before a test begins.
    fs::create_directories(downloads_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Reads in binary so that line endings and non-ASCII bytes compare exactly. A file that cannot
  // be opened gives an empty string, the same as an empty file, so callers compare against
  // non-empty text.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // downloads_ lies inside root_, so removing root_ cleans up both the exported files and those
  // placed beside the folder.
  fs::path root_, downloads_;
};

TEST_F(ExportTest, WritesIntoTheDownloadsFolderAndAnswersTheAbsolutePath) {
  const std::string data = "# Caf\xC3\xA9\n\n```js\nx()\n```\n";
  auto written = lib_export(downloads_, "my chat.md", data);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), (downloads_ / "my chat.md").string());
  EXPECT_TRUE(fs::path(written.value()).is_absolute());
  EXPECT_EQ(read(written.value()), data);
}

// A title near the file system's limit is written: neither the final name nor the temporary
// file's name beside it may pass 255 bytes.
TEST_F(ExportTest, ANameNearTheFileSystemsLimitIsWritten) {
  // 240 and 252 fit within 255 by themselves but leave little room for a temporary suffix. 400
  // does not fit, so that name has to be shortened.
  for (std::size_t length : {std::size_t{240}, std::size_t{252}, std::size_t{400}}) {
    // The three bytes of ".md" count towards the length: 240 means 237 letters plus the extension.
    auto written = lib_export(downloads_, std::string(length - 3, 'a') + ".md", "x");
    ASSERT_TRUE(written.ok()) << length << ": " << written.error();
    EXPECT_LE(fs::path(written.value()).filename().string().size(), 255u);
    EXPECT_EQ(read(written.value()), "x");
  }
  // This also catches a shortening that cuts off the end of the name and loses the extension
  // instead of trimming the stem.
  for (const auto& entry : fs::directory_iterator(downloads_)) {
    EXPECT_EQ(entry.path().extension(), ".md") << "no temporary file is left: " << entry.path();
  }
}

TEST_F(ExportTest, BackslashNameStaysInTheFolder) {
  auto written = lib_export(downloads_, "chats\\..\\evil.md", "x");
  ASSERT_TRUE(written.ok()) << written.error();
  // Both backslashes become spaces, so the ".." in the middle is plain text within one file name
  // and no longer a step to the parent folder.
  EXPECT_EQ(written.value(), (downloads_ / "chats .. evil.md").string());
  EXPECT_EQ(read(downloads_ / "chats .. evil.md"), "x");
}

TEST_F(ExportTest, RefusesNamesWithNothingReadableLeft) {
  // ".bashrc" is refused just like ".md": its one dot starts an extension and nothing stands
  // before it.
  for (const char* name : {"", ".md", ".bashrc", "..", "/", "??.json"}) {
    auto written = lib_export(downloads_, name, "x");
    ASSERT_FALSE(written.ok()) << name;
    EXPECT_EQ(written.error(), "bad name");
  }
  // The refusal has to come before any file is created, temporary ones included.
  EXPECT_TRUE(fs::is_empty(downloads_));
  EXPECT_FALSE(fs::exists(root_ / "secret.md"));
}

TEST_F(ExportTest, OverwritesAnEarlierFileOfTheSameName) {
  ASSERT_TRUE(lib_export(downloads_, "backup.json", "{\"long\": \"first version\"}").ok());
  // The second text is shorter than the first, so a write that did not replace the whole content
  // would leave a tail of the old one.
  ASSERT_TRUE(lib_export(downloads_, "backup.json", "{}").ok());
  EXPECT_EQ(read(downloads_ / "backup.json"), "{}");
}

// Three chats titled alike become three files; saving one of them again replaces its own file.
TEST_F(ExportTest, AChatsFileNeverReplacesAnotherChatsFile) {
  // The id appears twice, in the front matter of the text and as the last argument of lib_export.
  // That lets a later export recognise the file as belonging to the same chat.
  auto chat = [](const char* id) { return std::string("---\nmurmuro_id: \"") + id + "\"\n---\n# Same title\n"; };
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the first export looks at it.
  std::ofstream(downloads_ / "Same title.md") << "my own notes";
  std::vector<std::string> paths;
  for (const char* id : {"chatgpt:1", "chatgpt:2", "chatgpt:1"}) {
    auto written = lib_export(downloads_, "Same title.md", chat(id), std::string(id));
    ASSERT_TRUE(written.ok()) << written.error();
    paths.push_back(fs::path(written.value()).filename().string());
  }
  // The notes carry no id and keep the plain name, so chat 1 takes (2). Chat 2 finds both names
  // taken and gets (3). The second export of chat 1 meets its own id in (2) and reuses that name.
  EXPECT_EQ(paths, (std::vector<std::string>{"Same title (2).md", "Same title (3).md", "Same title (2).md"}));
  EXPECT_EQ(read(downloads_ / "Same title.md"), "my own notes");
  EXPECT_EQ(read(downloads_ / "Same title (3).md"), chat("chatgpt:2"));
}

TEST_F(ExportTest, NewFilesAreOwnerOnly) {
  ASSERT_TRUE(lib_export(downloads_, "backup.json", "{}").ok());
  // Exported chats are private, so a new file gives group and others no access. An existing file
  // keeps the mode it had.
  EXPECT_EQ(testing::mode_of(downloads_ / "backup.json"), 0600u);
}

TEST_F(ExportTest, MissingDownloadsFolderIsNotCreated) {
  auto written = lib_export(root_ / "Gone", "chat.md", "x");
  ASSERT_FALSE(written.ok());
  // The error is the system's own text for a missing path, passed on unchanged.
  EXPECT_EQ(written.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(root_ / "Gone"));
}

// Whatever already holds the name other than a plain file is refused, left as it was, and never
// opened: a link is not followed out of the folder and a named pipe does not block the export.
struct TakenCase {
  const char* name;
  // A plain function pointer is enough because the lambdas below capture nothing. make puts
  // something at target; outside is a file beyond the export folder that a link can point to. An
  // ASSERT that fails inside make returns from make alone, not from the test.
  void (*make)(const fs::path& target, const fs::path& outside);
};

// ExportTest already derives from Test, so the parameter comes through WithParamInterface.
// TestWithParam would bring in a second Test base.
class NameTaken : public ExportTest, public ::testing::WithParamInterface<TakenCase> {};

TEST_P(NameTaken, ByAnythingButARegularFileIsRefused) {
  const fs::path target = downloads_ / "chat.md";
  const fs::path outside = root_ / "outside.txt";
  std::ofstream(outside) << "keep me";
  GetParam().make(target, outside);
#ifndef _WIN32
  ::alarm(20);  // opening a named pipe would block here for good
#endif
  // If this call blocks, SIGALRM ends the whole test program after 20 seconds. Cancelling the
  // alarm right after the call keeps it from hitting a later test.
  auto written = lib_export(downloads_, "chat.md", "new text");
#ifndef _WIN32
  ::alarm(0);
#endif
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "not a regular file");
  EXPECT_EQ(read(outside), "keep me");
  // The one entry is whatever make created: no temporary file and no numbered alternative such as
  // "chat (2).md" has appeared.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads_), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Export, NameTaken,
    ::testing::Values(
        TakenCase{"symlink_out_of_the_folder",
                  [](const fs::path& target, const fs::path& outside) { fs::create_symlink(outside, target); }},
        TakenCase{"dangling_symlink",
                  [](const fs::path& target, const fs::path& outside) {
                    // A check that follows links would report this name as free, since the link's
                    // target does not exist. The link itself has to be examined.
                    fs::create_symlink(outside.parent_path() / "nothing-here", target);
                  }},
        TakenCase { "directory", [](const fs::path& target, const fs::path&) { fs::create_directories(target); } }
#ifndef _WIN32
        // Windows has no named pipes in a folder.
        ,
        TakenCase{"named_pipe",
                  [](const fs::path& target, const fs::path&) { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }}
#endif
        ),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// POSIX only: permission bits (0644) and a file size limit in a forked child.
TEST_F(ExportTest, OverwriteKeepsTheFilesPermissionsAndLeavesNoTemporaryFile) {
  const fs::path target = downloads_ / "backup.json";
  std::ofstream(target) << "old";
  ::chmod(target.c_str(), 0644);
  ASSERT_TRUE(lib_export(downloads_, "backup.json", "new").ok());
  EXPECT_EQ(read(target), "new");
  // lstat describes the entry itself, so a symbolic link left in place of the file would not pass
  // as a regular one.
  struct stat info {};
  ASSERT_EQ(::lstat(target.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // 0644 differs from the 0600 of new files, so a replacement file that did not take over the old
  // mode would show here.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads_), fs::directory_iterator()), 1);
}

// A write that fails part-way (here: a file size limit, as a full disk stops it) leaves the
// earlier file of that name whole and no partial file beside it.
TEST_F(ExportTest, FailedOverwriteKeepsTheEarlierFile) {
  const fs::path target = downloads_ / "backup.json";
  const std::string earlier = "{\"the\": \"earlier backup\"}";
  std::ofstream(target) << earlier;
  // The size limit applies to the whole process, and an unprivileged process cannot raise a
  // lowered hard limit again. The child takes it on alone and the other tests keep running without
  // it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the child.
    // The first 4096 bytes can still be written, so the failure comes part-way.
    const rlimit cap{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &cap);
    // 64 << 10 is 65536 bytes, sixteen times the limit. The child reports through its exit status,
    // and _exit keeps it from running the parent's exit handlers and flushing copied output
    // buffers.
    auto written = lib_export(downloads_, "backup.json", std::string(64 << 10, 'x'));
    ::_exit(!written.ok() && written.error() == "File too large" ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal fails the WIFEXITED half, so a crash is not mistaken for the
  // expected error.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the export did not fail with the system's text";
  EXPECT_EQ(read(target), earlier);
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads_), fs::directory_iterator()), 1);
}
#endif  // _WIN32

#ifndef _WIN32
// POSIX only: Windows paths are UTF-16, so no folder name holds a byte that is not UTF-8.
TEST_F(ExportTest, PathBytesThatAreNotUtf8AreAnsweredAsReplacementCharacters) {
  const fs::path odd = root_ / "Down\xFFloads";
  fs::create_directories(odd);
  auto written = lib_export(odd, "chat.md", "x");
  ASSERT_TRUE(written.ok()) << written.error();
  // The answer must be valid UTF-8, so the single byte FF is shown as the three bytes of U+FFFD.
  // That text no longer names the real folder, which is why the file is read back through odd.
  EXPECT_EQ(written.value(), root_.string() + "/Down\xEF\xBF\xBDloads/chat.md");
  EXPECT_EQ(read(odd / "chat.md"), "x");
}
#endif  // _WIN32

}  // namespace
}  // namespace murmuro::library
