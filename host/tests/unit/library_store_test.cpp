#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/library/library_store.hpp"

namespace murmuro::library {
namespace {

namespace fs = std::filesystem;

// A real directory for one test, removed afterwards.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "murmuro-store-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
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
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  fs::path root_, dir_;
};

const std::string kGood = "{\"version\": 1, \"chats\": [\"caf\xC3\xA9\"]}";
const std::string kOther = "[\"older\"]";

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
  EXPECT_EQ(loaded.value(), c.want);
}

const auto kNothing = std::nullopt;

INSTANTIATE_TEST_SUITE_P(Store, LoadFrom,
                         ::testing::Values(LoadCase{"no_files", kNothing, kNothing, kNothing, kNothing},
                                           LoadCase{"library_as_stored", " \r\n" + kGood + "\r\n", kOther, kNothing,
                                                    " \r\n" + kGood + "\r\n"},
                                           LoadCase{"bare_number", "42", kOther, kNothing, "42"},
                                           LoadCase{"empty_library_good_backup", "", kGood, kNothing, kGood},
                                           LoadCase{"not_json_good_backup", "{\"cut\": [1, 2", kGood, kNothing, kGood},
                                           LoadCase{"not_utf8_good_backup", "[\"\xC3\x28\"]", kGood, kNothing, kGood},
                                           LoadCase{"byte_order_mark_good_backup", "\xEF\xBB\xBF" + kGood, kOther,
                                                    kNothing, kOther},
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
  EXPECT_EQ(loaded.value(), kGood);
}

TEST_F(StoreTest, CommandsCreateTheDataDirectoryOwnerOnly) {
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(mode_of(dir_), 0700u);
  fs::remove(dir_);
  ASSERT_TRUE(lib_save(dir_, kGood).ok());
  EXPECT_EQ(mode_of(dir_), 0700u);
  EXPECT_EQ(read(kLibraryFile), kGood);
}

TEST_F(StoreTest, SavesInARowKeepThePreviousDocumentAsBackup) {
  ASSERT_TRUE(lib_save(dir_, "[1]").ok());
  EXPECT_EQ(read(kLibraryFile), "[1]");
  EXPECT_EQ(read(kBackupFile), kNothing);
  for (const char* next : {"[2]", "{\"three\": 3}", "\"four\""}) {
    const std::string before = *read(kLibraryFile);
    ASSERT_TRUE(lib_save(dir_, next).ok());
    EXPECT_EQ(read(kLibraryFile), next);
    EXPECT_EQ(read(kBackupFile), before);
  }
  EXPECT_EQ(read(kTemporaryFile), kNothing);
  EXPECT_EQ(mode_of(file(kLibraryFile)), 0600u);
  EXPECT_EQ(mode_of(file(kBackupFile)), 0600u);
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value(), "\"four\"");
}

TEST_F(StoreTest, SaveStoresTheTextUnchanged) {
  const std::string small = "\n\t{ \"a\" :\r\n [ 1 ,2 ] , \"\xF0\x9F\x98\x80\": \"\\ud83d\" }  ";
  const std::string large = "[\"" + std::string(3 << 20, 'y') + "\", " + small + "]";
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
  EXPECT_EQ(loaded.value(), kGood);
  // The damaged file must not replace the one good copy; the next save makes the new document
  // the library and keeps the good one as the backup.
  ASSERT_TRUE(lib_save(dir_, "[\"new\"]").ok());
  EXPECT_EQ(read(kLibraryFile), "[\"new\"]");
  EXPECT_EQ(read(kBackupFile), kGood);
  ASSERT_TRUE(lib_save(dir_, "[\"newer\"]").ok());
  EXPECT_EQ(read(kBackupFile), "[\"new\"]");
}

TEST_F(StoreTest, SaveChecksALibraryChangedBehindItsBack) {
  ASSERT_TRUE(lib_save(dir_, kGood).ok());
  ASSERT_TRUE(lib_save(dir_, kOther).ok());
  // Something else damages the library after the last save.
  put(kLibraryFile, "[1,");
  ASSERT_TRUE(lib_save(dir_, "[\"new\"]").ok());
  EXPECT_EQ(read(kBackupFile), kGood);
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
  const Status saved = lib_save(dir_, "[1]");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "File exists");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(StoreTest, FailedRenameKeepsThePreviousLibraryAndTheNewTemporaryFile) {
  fs::create_directories(file(kLibraryFile) / "inside");
  const Status saved = lib_save(dir_, "[1]");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(file(kLibraryFile) / "inside"));
  EXPECT_EQ(read(kTemporaryFile), "[1]");
}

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
    const std::string big = "[\"" + std::string(size, 'x') + "\"]";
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
// the backup is then a copy.
TEST_F(MountedStoreTest, LibraryOnAnotherFileSystemIsCopiedToTheBackup) {
  const fs::path elsewhere = root_ / "elsewhere";
  mount_tmpfs("size=1m", elsewhere);
  if (IsSkipped()) return;
  std::ofstream(elsewhere / "library.json", std::ios::binary) << kGood;
  fs::create_directories(dir_);
  fs::create_symlink(elsewhere / "library.json", file(kLibraryFile));
  ASSERT_TRUE(lib_save(dir_, "[1]").ok());
  EXPECT_EQ(read(kLibraryFile), "[1]");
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
    const Status saved = lib_save(dir_, "[\"" + std::string(size, 'x') + "\"]");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "No space left on device");
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(MountedStoreTest, ReadOnlyFileSystem) {
  mount_tmpfs("size=64k");
  put(kLibraryFile, kGood);
  ASSERT_EQ(::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const auto before = snapshot();
  const Status saved = lib_save(dir_, "[1]");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Read-only file system");
  EXPECT_EQ(snapshot(), before);
  auto loaded = lib_load(dir_);
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value(), kGood);
}

}  // namespace
}  // namespace murmuro::library
