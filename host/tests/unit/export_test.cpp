#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/library/export.hpp"

namespace murmuro::library {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* name;
  std::string proposed;
  std::string want;
};

class SafeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeName, ReplacesEachOtherCodePointByOneUnderscore) {
  EXPECT_EQ(safe_export_name(GetParam().proposed), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Export, SafeName,
    ::testing::Values(NameCase{"kept_as_is", "Chat-2024_05.notes.md", "Chat-2024_05.notes.md"},
                      NameCase{"spaces", "my first chat.md", "my_first_chat.md"},
                      NameCase{"accents", "caf\xC3\xA9 cr\xC3\xA8me.md", "caf__cr_me.md"},
                      NameCase{"only_non_ascii", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.md", "___.md"},
                      NameCase{"astral_character", "\xF0\x9F\x98\x80 smile.md", "__smile.md"},
                      NameCase{"slashes", "a/b\\c.md", "a_b_c.md"},
                      NameCase{"climbs_to_parent", "../secret.md", ".._secret.md"},
                      NameCase{"control_characters", "a\tb\nc\x7F.md", "a_b_c_.md"},
                      NameCase{"bytes_not_utf8", "\xFF\xC3.md", "__.md"}, NameCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "murmuro-export-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    downloads_ = root_ / "Downloads";
    fs::create_directories(downloads_);
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path root_, downloads_;
};

TEST_F(ExportTest, WritesIntoTheDownloadsFolderAndAnswersTheAbsolutePath) {
  const std::string data = "# Caf\xC3\xA9\n\n```js\nx()\n```\n";
  auto written = lib_export(downloads_, "my chat.md", data);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), (downloads_ / "my_chat.md").string());
  EXPECT_TRUE(fs::path(written.value()).is_absolute());
  EXPECT_EQ(read(written.value()), data);
}

TEST_F(ExportTest, BackslashNameStaysInTheFolder) {
  auto written = lib_export(downloads_, "chats\\..\\evil.md", "x");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), (downloads_ / "chats_.._evil.md").string());
  EXPECT_EQ(read(downloads_ / "chats_.._evil.md"), "x");
}

TEST_F(ExportTest, RefusesNamesThatAreEmptyOrStartWithADot) {
  for (const char* name : {"", ".md", ".bashrc", "..", "../secret.md", "./x"}) {
    auto written = lib_export(downloads_, name, "x");
    ASSERT_FALSE(written.ok()) << name;
    EXPECT_EQ(written.error(), "bad name");
  }
  EXPECT_TRUE(fs::is_empty(downloads_));
  EXPECT_FALSE(fs::exists(root_ / "secret.md"));
}

TEST_F(ExportTest, OverwritesAnEarlierFileOfTheSameName) {
  ASSERT_TRUE(lib_export(downloads_, "backup.json", "{\"long\": \"first version\"}").ok());
  ASSERT_TRUE(lib_export(downloads_, "backup.json", "{}").ok());
  EXPECT_EQ(read(downloads_ / "backup.json"), "{}");
}

TEST_F(ExportTest, NewFilesAreOwnerOnly) {
  ASSERT_TRUE(lib_export(downloads_, "backup.json", "{}").ok());
  struct stat info {};
  ASSERT_EQ(::stat((downloads_ / "backup.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ExportTest, MissingDownloadsFolderIsNotCreated) {
  auto written = lib_export(root_ / "Gone", "chat.md", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(root_ / "Gone"));
}

TEST_F(ExportTest, NameTakenByADirectory) {
  fs::create_directories(downloads_ / "chat.md");
  auto written = lib_export(downloads_, "chat.md", "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Is a directory");
}

TEST_F(ExportTest, PathBytesThatAreNotUtf8AreAnsweredAsReplacementCharacters) {
  const fs::path odd = root_ / "Down\xFFloads";
  fs::create_directories(odd);
  auto written = lib_export(odd, "chat.md", "x");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), root_.string() + "/Down\xEF\xBF\xBDloads/chat.md");
  EXPECT_EQ(read(odd / "chat.md"), "x");
}

}  // namespace
}  // namespace murmuro::library
