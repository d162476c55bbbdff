// The library and the export in folders whose names are neither ASCII nor in any one code page:
// Japanese and an emoji (outside the Basic Multilingual Plane, a surrogate pair in UTF-16).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/library/export.hpp"
#include "core/library/library_store.hpp"
#include "core/platform/paths.hpp"
#include "test_files.hpp"

namespace murmuro::library {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(UnicodePaths, LibraryAndExportLiveUnderAJapaneseAndEmojiFolder) {
  const fs::path root = testing::make_temp_dir("murmuro-unicode-");
  ASSERT_FALSE(root.empty());
  const fs::path dir = root / platform::text_path("ライブラリ 📚") / "app.murmuro.desktop";
  const std::string first = "{\"items\": [{\"title\": \"日本語の会話 💬\"}]}";
  const std::string second = "{\"items\": []}";

  ASSERT_TRUE(lib_save(dir, first).ok());
  ASSERT_TRUE(lib_save(dir, second).ok());
  EXPECT_EQ(read(dir / kLibraryFile), second);
  EXPECT_EQ(read(dir / kBackupFile), first);
  auto loaded = lib_load(dir);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value().text, second);

  // A damaged library is kept aside under a name built from the folder's own.
  std::ofstream(dir / kLibraryFile, std::ios::binary) << "{\"items\": [";
  loaded = lib_load(dir);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  ASSERT_TRUE(loaded.value().damaged_copy.has_value());
  EXPECT_EQ(loaded.value().damaged_copy->parent_path(), dir);
  EXPECT_EQ(read(*loaded.value().damaged_copy), "{\"items\": [");
  EXPECT_EQ(loaded.value().text, first);

  // The export answers its path as UTF-8 text, the folder's characters intact.
  const fs::path downloads = root / platform::text_path("ダウンロード 🎉");
  fs::create_directories(downloads);
  auto exported = lib_export(downloads, "会話 💬.md", "# こんにちは", std::string("chatgpt:1"));
  ASSERT_TRUE(exported.ok()) << exported.error();
  EXPECT_EQ(exported.value(), platform::path_text(fs::absolute(downloads) / platform::text_path("会話 💬.md")));
  EXPECT_EQ(read(platform::text_path(exported.value())), "# こんにちは");

  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace murmuro::library
