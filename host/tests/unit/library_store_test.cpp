#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/library/file_io.hpp"
#include "core/library/library_store.hpp"
#include "test_files.hpp"

namespace murmuro::library {
namespace {

namespace fs = std::filesystem;

// A real directory for one test, removed afterwards.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing::make_temp_dir("murmuro-store-");
    ASSERT_FALSE(root_.empty());
    dir_ = root_ / "share" / "app.murmuro.desktop";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }

  fs::path file(std::string_view name) const { return dir_ / name; }
  void put(std::string_view name, const std::string& text) {
    fs::create_directories(dir_);
    std::ofstream(file(name), std::ios::binary) << text;
  }
  std::optional<std::string> read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Every file of the data directory and its content, to prove that a failure changed nothing.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
      const std::string name = entry.path().filename().string();
      files[name] = entry.is_regular_file() ? read(name).value_or("?") : "<not a file>";
    }
    return files;
  }
  static unsigned mode_of(const fs::path& path) {
    EXPECT_TRUE(fs::exists(path)) << path;
    return testing::mode_of(path);
  }

  fs::path root_, dir_;
};

const std::string kGood = "{\"v\": 1, \"items\": [{\"t\": \"conv\", \"id\": \"caf\xC3\xA9\"}]}";
const std::string kOther = "{\"items\": [], \"note\": \"older\"}";

// A small Library document that says which one it is.
std::string doc(const std::string& name) { return "{\"items\": [], \"name\": \"" + name + "\"}"; }

struct LoadCase {
  const char* name;
  std::optional<std::string> library, backup, temporary;
  std::optional<std::string> want;
};

class LoadFrom : public StoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadFrom, PicksTheFirstUsableFile) {
  const LoadCase& c = GetParam();
  if (c.library) put(kLibraryFile, *c.library);
  if (c.backup) put(kBackupFile, *c.backup);
  if (c.temporary) put(kTemporaryFile, *c.temporary);
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value().text, c.want);
}

const auto kNothing = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Store, LoadFrom,
    ::testing::Values(LoadCase{"no_files", kNothing, kNothing, kNothing, kNothing},
                      LoadCase{"library_as_stored", " \r\n" + kGood + "\r\n", kOther, kNothing,
                               " \r\n" + kGood + "\r\n"},
                      LoadCase{"bare_number", "42", kOther, kNothing, kOther},
                      LoadCase{"items_an_object", "{\"items\": {}}", kNothing, kNothing, kNothing},
                      LoadCase{"items_repeated_last_wins", "{\"items\": [], \"items\": 1}", kGood, kNothing, kGood},
                      LoadCase{"items_key_escaped", "{\"\\u0069tems\": []}", kOther, kNothing, "{\"\\u0069tems\": []}"},
                      LoadCase{"items_nested_only", "{\"a\": {\"items\": []}}", kGood, kNothing, kGood},
                      LoadCase{"empty_library_good_backup", "", kGood, kNothing, kGood},
                      LoadCase{"not_json_good_backup", "{\"cut\": [1, 2", kGood, kNothing, kGood},
                      LoadCase{"not_utf8_good_backup", "[\"\xC3\x28\"]", kGood, kNothing, kGood},
                      LoadCase{"byte_order_mark_good_backup", "\xEF\xBB\xBF" + kGood, kOther, kNothing, kOther},
                      LoadCase{"backup_only", kNothing, kGood, kNothing, kGood},
                      LoadCase{"both_unusable", "nope", "", kNothing, kNothing},
                      LoadCase{"stale_temporary_ignored", kNothing, kNothing, kGood, kNothing},
                      LoadCase{"stale_temporary_beside_library", kOther, kNothing, kGood, kOther}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, LoadSkipsALibraryThatIsNotARegularFile) {
  fs::create_directories(file(kLibraryFile));
  put(kBackupFile, kGood);
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().text, kGood);
}

TEST_F(StoreTest, CommandsCreateTheDataDirectoryOwnerOnly) {
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(mode_of(dir_), 0700u);
  fs::remove(dir_);
  ASSERT_TRUE(lib_save(dir_, kGood).ok());
  EXPECT_EQ(mode_of(dir_), 0700u);
  EXPECT_EQ(read(kLibraryFile), kGood);
  // A folder that others may enter (it holds the sites' cookies too) is tightened.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  ASSERT_TRUE(prepare_data_dir(dir_).ok());
  EXPECT_EQ(mode_of(dir_), 0700u);
}

TEST_F(StoreTest, SavesInARowKeepThePreviousDocumentAsBackup) {
  ASSERT_TRUE(lib_save(dir_, doc("1")).ok());
  EXPECT_EQ(read(kLibraryFile), doc("1"));
  EXPECT_EQ(read(kBackupFile), kNothing);
  for (const std::string& next : {doc("2"), doc("3"), doc("4")}) {
    const std::string before = *read(kLibraryFile);
    ASSERT_TRUE(lib_save(dir_, next).ok());
    EXPECT_EQ(read(kLibraryFile), next);
    EXPECT_EQ(read(kBackupFile), before);
  }
  EXPECT_EQ(read("library.json.bak.tmp"), kNothing);
  EXPECT_EQ(read(kTemporaryFile), kNothing);
  EXPECT_EQ(mode_of(file(kLibraryFile)), 0600u);
  EXPECT_EQ(mode_of(file(kBackupFile)), 0600u);
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().text, doc("4"));
}

TEST_F(StoreTest, SaveStoresTheTextUnchanged) {
  const std::string small = "\n\t{ \"items\" :\r\n [ 1 ,2 ] , \"\xF0\x9F\x98\x80\": \"\\ud83d\" }  ";
  const std::string large = "{\"items\": [\"" + std::string(3 << 20, 'y') + "\", " + small + "]}";
  for (const std::string* text : {&small, &large, &small}) {
    ASSERT_TRUE(lib_save(dir_, *text).ok());
    EXPECT_EQ(read(kLibraryFile), *text);
    EXPECT_EQ(mode_of(file(kLibraryFile)), 0600u);
    EXPECT_EQ(read(kTemporaryFile), kNothing);
  }
  EXPECT_EQ(read(kBackupFile), large);
}

TEST_F(StoreTest, SaveAfterFallBackKeepsTheGoodBackup) {
  put(kLibraryFile, "{\"damaged");
  put(kBackupFile, kGood);
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().text, kGood);
  // The damaged file must not replace the one good copy; the next save makes the new document
  // the library and keeps the good one as the backup.
  ASSERT_TRUE(lib_save(dir_, doc("new")).ok());
  EXPECT_EQ(read(kLibraryFile), doc("new"));
  EXPECT_EQ(read(kBackupFile), kGood);
  ASSERT_TRUE(lib_save(dir_, doc("newer")).ok());
  EXPECT_EQ(read(kBackupFile), doc("new"));
}

TEST_F(StoreTest, SaveChecksALibraryChangedBehindItsBack) {
  ASSERT_TRUE(lib_save(dir_, kGood).ok());
  ASSERT_TRUE(lib_save(dir_, kOther).ok());
  // Something else damages the library after the last save.
  put(kLibraryFile, "[1,");
  std::optional<fs::path> damaged;
  ASSERT_TRUE(lib_save(dir_, doc("new"), &damaged).ok());
  EXPECT_EQ(read(kBackupFile), kGood);
  // The damaged file was not simply replaced: it is kept aside, and the caller is told where.
  ASSERT_TRUE(damaged.has_value());
  EXPECT_EQ(read(damaged->filename().string()), "[1,");
}

// Texts from empty to larger than the size from which several threads read a file at once come
// back byte for byte, with a line break at the end of each megabyte to catch a misplaced chunk.
TEST_F(StoreTest, ReadFileGivesEveryByteAtAnySize) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5000}, (std::size_t{16} << 20) - 1,
                           (std::size_t{16} << 20) + 4097}) {
    SCOPED_TRACE(size);
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    for (std::size_t i = (1 << 20) - 1; i < size; i += 1 << 20) text[i] = '\n';
    put("blob", text);
    auto read = read_file(file("blob"));
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(*read == text) << "read " << read->size() << " bytes";
  }
}

// A library read ahead at start-up is what the first load answers only while the file is the one
// read; any change after the read is seen, and reading ahead changes nothing on disk.
TEST_F(StoreTest, ReadAheadNeverAnswersAStaleOrDamagedLibrary) {
  struct Case {
    const char* name;
    std::string before;               // library.json when it is read ahead
    std::function<void()> then;       // what happens before the first load
    std::optional<std::string> want;  // the load's text
    bool kept_aside;
  };
  const std::vector<Case> cases = {
      {"unchanged", kGood, [] {}, kGood, false},
      {"rewritten", kGood, [this] { put(kLibraryFile, doc("newer")); }, doc("newer"), false},
      {"damaged after", kGood, [this] { put(kLibraryFile, "[1,"); }, kOther, true},
      {"damaged before", "[1,", [] {}, kOther, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    put(kLibraryFile, c.before);
    put(kBackupFile, kOther);
    detail::forget_read_ahead();
    const auto files = snapshot();
    read_ahead(dir_);
    EXPECT_EQ(snapshot(), files);
    c.then();
    auto loaded = lib_load(dir_);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded.value().text, c.want);
    EXPECT_EQ(loaded.value().damaged_copy.has_value(), c.kept_aside);
  }
  // The text read ahead is used as it is: a change the file's stamp cannot show is not read again.
  fs::remove_all(dir_);
  put(kLibraryFile, doc("aaaa"));
  detail::forget_read_ahead();
  read_ahead(dir_);
  const auto times = testing::file_times(file(kLibraryFile));
  {
    std::fstream same(file(kLibraryFile), std::ios::in | std::ios::out | std::ios::binary);
    same.seekp(static_cast<std::streamoff>(doc("aaaa").size() - 6));
    same << "bbbb";
  }
  ASSERT_TRUE(testing::set_file_times(file(kLibraryFile), times));
  EXPECT_EQ(lib_load(dir_).value().text, doc("aaaa"));
  // Only the first load of the process takes it.
  detail::forget_read_ahead();
}

// The names of the damaged copies in the data directory.
std::vector<std::string> damaged_copies(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kDamagedPrefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct DamagedCase {
  const char* name;
  std::string library;
};

class DamagedLibrary : public StoreTest, public ::testing::WithParamInterface<DamagedCase> {};

// A library the main UI cannot use, with no backup to fall back to, must survive the saves that
// follow: the load keeps it aside and says where, and the saves never touch that copy.
TEST_P(DamagedLibrary, IsKeptAsideBeforeAnySave) {
  const std::string original = GetParam().library;
  put(kLibraryFile, original);
  fs::permissions(file(kLibraryFile),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(loaded.value().text, kNothing);
  ASSERT_TRUE(loaded.value().damaged_copy.has_value());
  const fs::path copy = *loaded.value().damaged_copy;
  EXPECT_EQ(copy.parent_path(), dir_);
  EXPECT_EQ(damaged_copies(dir_), std::vector<std::string>{copy.filename().string()});
  // library.json.damaged-YYYYMMDDTHHMMSSZ
  EXPECT_EQ(copy.filename().string().size(), kDamagedPrefix.size() + 16) << copy;
  EXPECT_EQ(copy.filename().string().back(), 'Z');
  EXPECT_EQ(mode_of(copy), 0600u);
  for (const std::string& next : {doc("1"), doc("2")}) ASSERT_TRUE(lib_save(dir_, next).ok());
  EXPECT_EQ(read(copy.filename().string()), original);
  EXPECT_EQ(read(kLibraryFile), doc("2"));
  EXPECT_EQ(read(kBackupFile), doc("1"));
}

INSTANTIATE_TEST_SUITE_P(Store, DamagedLibrary,
                         ::testing::Values(DamagedCase{"cut_short", kGood.substr(0, kGood.size() - 5)},
                                           DamagedCase{"items_an_object", "{\"items\": {\"t\": \"conv\"}}"},
                                           DamagedCase{"an_array", "[" + kGood + "]"},
                                           DamagedCase{"byte_order_mark", "\xEF\xBB\xBF" + kGood},
                                           DamagedCase{"not_utf8", "{\"items\": [\"\xC3\x28\"]}"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, DamagedLibraryBesideAGoodBackupIsKeptAsideToo) {
  put(kLibraryFile, "{\"items\": [");
  put(kBackupFile, kGood);
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().text, kGood);
  ASSERT_TRUE(loaded.value().damaged_copy.has_value());
  EXPECT_EQ(read(loaded.value().damaged_copy->filename().string()), "{\"items\": [");
}

TEST_F(StoreTest, DamagedCopiesNeverOverwriteEachOther) {
  put(kLibraryFile, "first damage");
  ASSERT_TRUE(lib_load(dir_).ok());
  put(kLibraryFile, "second damage");
  ASSERT_TRUE(lib_load(dir_).ok());
  const auto names = damaged_copies(dir_);
  ASSERT_EQ(names.size(), 2u);
  std::vector<std::string> texts;
  for (const auto& name : names) texts.push_back(*read(name));
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"first damage", "second damage"}));
}

TEST_F(StoreTest, EmptyOrMissingLibraryIsNothingToKeep) {
  EXPECT_FALSE(lib_load(dir_).value().damaged_copy.has_value());
  put(kLibraryFile, "");
  EXPECT_FALSE(lib_load(dir_).value().damaged_copy.has_value());
  EXPECT_TRUE(damaged_copies(dir_).empty());
}

#ifndef _WIN32
// POSIX only: a file its owner cannot read (mode 000) has no plain equal on Windows.
TEST_F(StoreTest, UnreadableLibraryIsMovedAside) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  put(kLibraryFile, kGood);
  fs::permissions(file(kLibraryFile), fs::perms::none);
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().text, kNothing);
  ASSERT_TRUE(loaded.value().damaged_copy.has_value());
  EXPECT_EQ(mode_of(*loaded.value().damaged_copy), 0600u);
  EXPECT_EQ(read(loaded.value().damaged_copy->filename().string()), kGood);
  EXPECT_FALSE(fs::exists(file(kLibraryFile)));
}

#endif  // _WIN32

TEST_F(StoreTest, BackupIsOwnerOnlyWhateverTheLibrarysMode) {
  put(kLibraryFile, kGood);
  fs::permissions(file(kLibraryFile),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(lib_save(dir_, doc("1")).ok());
  EXPECT_EQ(read(kBackupFile), kGood);
  EXPECT_EQ(mode_of(file(kBackupFile)), 0600u);
}

// The user moved the library elsewhere and linked it back on purpose: saves go to the target and
// the link stays; a damaged target is copied aside and the link still stays.
TEST_F(StoreTest, SymlinkedLibraryIsWrittenThroughToItsTarget) {
  const fs::path elsewhere = root_ / "synced";
  fs::create_directories(elsewhere);
  fs::create_directories(dir_);
  std::ofstream(elsewhere / "my-library.json", std::ios::binary) << kGood;
  fs::create_symlink("../../synced/my-library.json", file(kLibraryFile));
  for (const std::string& next : {doc("1"), doc("2")}) ASSERT_TRUE(lib_save(dir_, next).ok());
  EXPECT_TRUE(fs::is_symlink(file(kLibraryFile)));
  std::ifstream in(elsewhere / "my-library.json", std::ios::binary);
  std::ostringstream target;
  target << in.rdbuf();
  EXPECT_EQ(target.str(), doc("2"));
  EXPECT_EQ(read(kBackupFile), doc("1"));
  EXPECT_FALSE(fs::is_symlink(file(kBackupFile)));
  EXPECT_FALSE(fs::exists(elsewhere / "my-library.json.tmp"));
  EXPECT_FALSE(fs::exists(file(kTemporaryFile)));

  std::ofstream(elsewhere / "my-library.json", std::ios::binary) << "{\"cut";
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().text, doc("1"));
  ASSERT_TRUE(loaded.value().damaged_copy.has_value());
  EXPECT_EQ(read(loaded.value().damaged_copy->filename().string()), "{\"cut");
  EXPECT_TRUE(fs::is_symlink(file(kLibraryFile)));
  ASSERT_TRUE(lib_save(dir_, doc("3")).ok());
  EXPECT_TRUE(fs::is_symlink(file(kLibraryFile)));
  EXPECT_EQ(read(kLibraryFile), doc("3"));
}

TEST_F(StoreTest, SaveReplacesAStaleTemporaryFileWithAnOwnerOnlyLibrary) {
  put(kLibraryFile, kOther);
  put(kTemporaryFile, "half a sav");
  fs::permissions(file(kTemporaryFile), fs::perms::all);
  ASSERT_TRUE(lib_save(dir_, kGood).ok());
  EXPECT_EQ(read(kLibraryFile), kGood);
  EXPECT_EQ(read(kTemporaryFile), kNothing);
  EXPECT_EQ(mode_of(file(kLibraryFile)), 0600u);
}

struct RefusedCase {
  const char* name;
  std::string data;
  const char* want;
};

class SaveRefuses : public StoreTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SaveRefuses, MalformedDataAndTouchesNothing) {
  put(kLibraryFile, kGood);
  put(kBackupFile, kOther);
  put(kTemporaryFile, "stale");
  const auto before = snapshot();
  const Status saved = lib_save(dir_, GetParam().data);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), GetParam().want);
  EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Store, SaveRefuses,
    ::testing::Values(
        RefusedCase{"empty", "", "not saved: expected a value but found end of input at line 1 column 1"},
        RefusedCase{"cut_document", "{\"chats\": [\n  {\"id\": 1}\n",
                    "not saved: expected ',' or ']' but found end of input at line 3 column 1"},
        RefusedCase{"not_utf8", "\"\xFF\"",
                    "not saved: expected UTF-8 text but found a byte that is not UTF-8 at line 1 column 2"},
        RefusedCase{"not_a_library", "[1]", "not saved: expected an object with an \"items\" array"},
        RefusedCase{"items_not_an_array", "{\"items\": {}}", "not saved: expected an object with an \"items\" array"},
        // Large texts are checked while they are written; the refusal must still touch nothing.
        RefusedCase{"large_with_fault_at_end", "[\"" + std::string(3 << 20, 'x') + "\"",
                    "not saved: expected ',' or ']' but found end of input at line 1 column 3145732"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, SaveRefusesBadDataBeforeCreatingTheDirectory) {
  EXPECT_FALSE(lib_save(dir_, "{").ok());
  EXPECT_FALSE(fs::exists(dir_));
}

// Failures of the operating system come back as its own text and leave the files as they were.

TEST_F(StoreTest, DataDirectoryThatIsAFile) {
  fs::create_directories(dir_.parent_path());
  std::ofstream(dir_) << "in the way";
  auto loaded = lib_load(dir_);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "Not a directory");
  const Status saved = lib_save(dir_, kGood);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Not a directory");
}

TEST_F(StoreTest, ParentOfTheDataDirectoryThatIsAFile) {
  fs::create_directories(root_);
  std::ofstream(dir_.parent_path()) << "in the way";
  auto loaded = lib_load(dir_);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "Not a directory");
}

TEST_F(StoreTest, TemporaryNameTakenByADirectory) {
  put(kLibraryFile, kGood);
  put(kBackupFile, kOther);
  fs::create_directories(file(kTemporaryFile) / "inside");
  const auto before = snapshot();
  const Status saved = lib_save(dir_, doc("1"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "File exists");
  EXPECT_EQ(snapshot(), before);
}

// A failed rename keeps what was there and leaves no temporary copy of the chats behind.
TEST_F(StoreTest, FailedRenameKeepsThePreviousLibraryAndNoTemporaryFile) {
  fs::create_directories(file(kLibraryFile) / "inside");
  const Status saved = lib_save(dir_, doc("1"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(file(kLibraryFile) / "inside"));
  EXPECT_FALSE(fs::exists(file(kTemporaryFile)));
}

#ifndef _WIN32
// Linux only: the immutable file flag (FS_IOC_SETFLAGS).
TEST_F(StoreTest, ImmutableLibraryFailsTheSaveAndLeavesNoTemporaryFile) {
  put(kLibraryFile, kGood);
  FileDescriptor library(::open(file(kLibraryFile).c_str(), O_RDONLY | O_CLOEXEC));
  int flags = 0;
  if (::ioctl(library.get(), FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP() << "no file flags here";
  flags |= FS_IMMUTABLE_FL;
  if (::ioctl(library.get(), FS_IOC_SETFLAGS, &flags) != 0) GTEST_SKIP() << "cannot make a file immutable here";
  const Status saved = lib_save(dir_, doc("1"));
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(library.get(), FS_IOC_SETFLAGS, &flags);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Operation not permitted");
  EXPECT_EQ(read(kLibraryFile), kGood);
  EXPECT_FALSE(fs::exists(file(kTemporaryFile)));
}

// A link that leads nowhere is a library gone missing: kept aside (the link itself, as it was),
// the user told, and never written through to wherever it points.
#endif  // _WIN32

TEST_F(StoreTest, DanglingLibraryLinkIsKeptAsideAndNeverWrittenThrough) {
  const fs::path nowhere = root_ / "gone" / "library.json";
  for (bool load_first : {true, false}) {
    fs::create_directories(dir_);
    fs::remove(file(kLibraryFile));
    fs::create_symlink(nowhere, file(kLibraryFile));
    std::optional<fs::path> copy;
    if (load_first) {
      auto loaded = lib_load(dir_);
      ASSERT_TRUE(loaded.ok()) << loaded.error();
      copy = loaded.value().damaged_copy;
    } else {
      ASSERT_TRUE(lib_save(dir_, doc("1"), &copy).ok());
      EXPECT_FALSE(fs::is_symlink(file(kLibraryFile)));
      EXPECT_EQ(read(kLibraryFile), doc("1"));
    }
    ASSERT_TRUE(copy.has_value()) << load_first;
    EXPECT_TRUE(fs::is_symlink(*copy));
    EXPECT_EQ(fs::read_symlink(*copy), nowhere);
    EXPECT_FALSE(fs::exists(nowhere.parent_path())) << "nothing is written where the link pointed";
    fs::remove(*copy);
  }
}

// "Delete everything" leaves no copy of the chats in the data folder, and nothing else goes.
TEST_F(StoreTest, WipeRemovesEveryCopyOfTheChats) {
  put(kLibraryFile, kGood);
  put(kBackupFile, kGood);
  put(kTemporaryFile, kGood);
  put(std::string(kBackupFile) + ".tmp", kGood);
  put(std::string(kDamagedPrefix) + "20260101T000000Z", kGood);
  put(std::string(kDamagedPrefix) + "20260101T000000Z-2", kGood);
  put("instance.lock", "");
  fs::create_directories(file("web-data"));
  // A bad document is refused before anything goes.
  const auto before = snapshot();
  const Status refused = lib_wipe(dir_, "{");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("not saved: ")) << refused.error();
  EXPECT_EQ(snapshot(), before);

  ASSERT_TRUE(lib_wipe(dir_, doc("empty")).ok());
  EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"instance.lock", ""},
                                                            {"library.json", doc("empty")},
                                                            {"web-data", "<not a file>"}}));
  // The next save has nothing to keep as its backup but the emptied library.
  ASSERT_TRUE(lib_save(dir_, doc("next")).ok());
  EXPECT_EQ(read(kBackupFile), doc("empty"));
}

#ifndef _WIN32
// POSIX only: a full disk is simulated with a file size limit in a forked child (setrlimit),
// and other file systems are mounted tmpfs (root only).
// Runs a save in a child process whose files may not grow past `limit` bytes, the way a full
// disk stops a write, and answers the save's error text ("" on success).
std::string save_with_file_size_limit(const fs::path& dir, const std::string& data, rlim_t limit) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &cap);
    const Status saved = lib_save(dir, data);
    const std::string text = saved.ok() ? "" : saved.error();
    (void)!::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  return text;
}

TEST_F(StoreTest, FullDiskLeavesEveryFileAsItWas) {
  put(kLibraryFile, kGood);
  put(kBackupFile, kOther);
  put(kTemporaryFile, "stale");
  const auto before = snapshot();
  for (std::size_t size : {std::size_t{64} << 10, std::size_t{3} << 20}) {
    const std::string big = "{\"items\": [\"" + std::string(size, 'x') + "\"]}";
    EXPECT_EQ(save_with_file_size_limit(dir_, big, 4096), "File too large") << size;
    EXPECT_EQ(snapshot(), before) << size;
  }
}

// A real small or read-only file system, where the test may mount one (as root).
class MountedStoreTest : public StoreTest {
 protected:
  void mount_tmpfs(const char* options, const fs::path& where) {
    fs::create_directories(where);
    if (::geteuid() != 0 || ::mount("tmpfs", where.c_str(), "tmpfs", 0, options) != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here";
    mounted_.push_back(where);
    ::chmod(where.c_str(), 0700);
  }
  void mount_tmpfs(const char* options) { mount_tmpfs(options, dir_); }
  void TearDown() override {
    for (const auto& where : mounted_) ::umount(where.c_str());
    StoreTest::TearDown();
  }
  std::vector<fs::path> mounted_;
};

// A library moved to another file system and linked back cannot be hard-linked as the backup;
// the backup is then a copy, and the library is written through the link on its own disk.
TEST_F(MountedStoreTest, LibraryOnAnotherFileSystemIsCopiedToTheBackup) {
  const fs::path elsewhere = root_ / "elsewhere";
  mount_tmpfs("size=1m", elsewhere);
  if (IsSkipped()) return;
  std::ofstream(elsewhere / "library.json", std::ios::binary) << kGood;
  fs::create_directories(dir_);
  fs::create_symlink(elsewhere / "library.json", file(kLibraryFile));
  ASSERT_TRUE(lib_save(dir_, doc("1")).ok());
  EXPECT_TRUE(fs::is_symlink(file(kLibraryFile)));
  EXPECT_EQ(read(kLibraryFile), doc("1"));
  EXPECT_EQ(read(kBackupFile), kGood);
  EXPECT_FALSE(fs::is_symlink(file(kBackupFile)));
  EXPECT_EQ(mode_of(file(kBackupFile)), 0600u);
}

TEST_F(MountedStoreTest, NoSpaceLeftOnDevice) {
  mount_tmpfs("size=64k");
  put(kLibraryFile, kGood);
  put(kTemporaryFile, "stale");
  const auto before = snapshot();
  for (std::size_t size : {std::size_t{256} << 10, std::size_t{3} << 20}) {
    const Status saved = lib_save(dir_, "{\"items\": [\"" + std::string(size, 'x') + "\"]}");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "No space left on device");
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(MountedStoreTest, ReadOnlyFileSystem) {
  mount_tmpfs("size=64k");
  put(kLibraryFile, kGood);
  EXPECT_FALSE(is_read_only(dir_));
  ASSERT_EQ(::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  EXPECT_TRUE(is_read_only(dir_));
  const auto before = snapshot();
  const Status saved = lib_save(dir_, doc("1"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Read-only file system");
  EXPECT_EQ(snapshot(), before);
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().text, kGood);
  // A damaged library that cannot be kept aside fails the load, so nothing saves over it.
  ASSERT_EQ(::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT, nullptr), 0);
  put(kLibraryFile, "{\"cut");
  ASSERT_EQ(::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  loaded = lib_load(dir_);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "the damaged library file cannot be kept aside: Read-only file system");
  EXPECT_EQ(read(kLibraryFile), "{\"cut");
}

#endif  // _WIN32

}  // namespace
}  // namespace murmuro::library
