#include "core/library/library_store.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/library/file_io.hpp"

namespace murmuro::library {

namespace fs = std::filesystem;

namespace {

std::atomic<detail::SaveStepHook> step_hook{nullptr};

void reached(detail::SaveStep step) {
  if (auto hook = step_hook.load(std::memory_order_relaxed)) hook(step);
}

// The directory holds private conversations, so the last level is made owner-only; missing
// parents (such as ~/.local/share) get the usual permissions. An existing directory is left as
// the user has it.
Status ensure_data_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path()) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return Error{ec.message()};
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_error(errno);
  if (!fs::is_directory(dir, ec)) return os_error(ENOTDIR);
  return {};
}

// Reads a whole regular file; nullopt when it is missing, unreadable or not a regular file
// (O_NONBLOCK keeps a named pipe in the way from blocking the open).
std::optional<std::string> read_file(const fs::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string text;
  std::size_t size = 0;
  std::size_t want = static_cast<std::size_t>(info.st_size) + 1;  // one more byte sees the end
  for (;;) {
    text.resize(want);
    const ssize_t got = ::read(file.get(), text.data() + size, want - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    if (size == want) want *= 2;  // the file grew while being read
  }
  text.resize(size);
  return text;
}

// After a successful rename `library.json.bak` must hold the replaced document. A hard link to
// the current file gives exactly that without writing the document a second time (the rename
// gives `library.json` a new file and leaves the linked one to the backup name); where links are
// not possible (another file system behind a symbolic link, or none supported) it is copied.
// Until the rename `library.json` is intact, so a crash here never costs the current document.
void make_backup(const fs::path& library, const fs::path& backup) {
  ::unlink(backup.c_str());
  if (::linkat(AT_FDCWD, library.c_str(), AT_FDCWD, backup.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
  const auto text = read_file(library);
  if (!text) return;
  FileDescriptor file(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return;
  if (!write_all(file.get(), *text) || !file.close()) ::unlink(backup.c_str());
}

// What identifies one version of a file on disk. A file that still has the stamp it had when
// this process last read or wrote it as a well-formed library has not changed since.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stamp_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{info.st_dev, info.st_ino, info.st_size,
                   std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

std::mutex known_good_mutex;
std::map<std::string, FileStamp> known_good;

void remember_good(const fs::path& library) {
  auto stamp = stamp_of(library);
  std::lock_guard lock(known_good_mutex);
  if (stamp) {
    known_good[library.string()] = *stamp;
  } else {
    known_good.erase(library.string());
  }
}

// True when `library.json` holds a well-formed document. Only such a file may become the backup:
// after a load has fallen back to the backup because `library.json` is damaged, copying the
// damaged file over the backup would destroy the one good copy. The check is free for the file
// this process wrote or loaded itself, and costs one read otherwise.
bool library_is_sound(const fs::path& library) {
  auto stamp = stamp_of(library);
  if (!stamp) return false;
  {
    std::lock_guard lock(known_good_mutex);
    auto found = known_good.find(library.string());
    if (found != known_good.end() && found->second == *stamp) return true;
  }
  auto text = read_file(library);
  return text && !json_fault(*text);
}

}  // namespace

namespace detail {
void set_save_step_hook(SaveStepHook hook) { step_hook.store(hook); }
}  // namespace detail

Result<std::optional<std::string>> lib_load(const fs::path& data_dir) {
  if (auto made = ensure_data_dir(data_dir); !made) return Error{made.error()};
  for (std::string_view name : {kLibraryFile, kBackupFile}) {
    auto text = read_file(data_dir / name);
    if (text && !json_fault(*text)) {
      if (name == kLibraryFile) remember_good(data_dir / name);
      return std::optional<std::string>(std::move(*text));
    }
  }
  return std::optional<std::string>();
}

namespace {

// Below this size checking first and writing afterwards costs little; above it the check runs on
// a second thread while the text is written.
constexpr std::size_t kOverlapBytes = std::size_t{1} << 20;

// Writes `data` to a new `library.json.tmp` by name, flushed to the device, where unnamed files
// are not available. A stale temporary file is removed rather than reused, so the new one is created by this call,
// owner-only, and a link planted under that name cannot redirect the write. A failed write leaves no temporary file.
Status write_temporary(const fs::path& temporary, std::string_view data) {
  ::unlink(temporary.c_str());
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return os_error(errno);
  if (auto written = write_sync_close(file, data); !written) {
    ::unlink(temporary.c_str());
    return written;
  }
  return {};
}

// Gives a flushed unnamed file the temporary file's name. Linking by descriptor needs a
// privilege that the /proc path does not; false when neither way works.
bool link_unnamed(const FileDescriptor& file, const fs::path& temporary) {
  ::unlink(temporary.c_str());
  if (::linkat(file.get(), "", AT_FDCWD, temporary.c_str(), AT_EMPTY_PATH) == 0) return true;
  const std::string proc_path = "/proc/self/fd/" + std::to_string(file.get());
  return ::linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Checks `data` and writes it to `library.json.tmp`; the "not saved: " refusal comes before any
// failure to write. The text goes into an unnamed file (O_TMPFILE) that gets the temporary name
// only once it is checked and flushed, so a refused or failed save leaves nothing behind, not even
// a partial temporary file. For a large text the check runs on a second thread during the write.
Status check_and_write_temporary(const fs::path& data_dir, const fs::path& temporary, std::string_view data) {
  const auto refusal = [](const std::string& fault) { return Error{"not saved: " + fault}; };
  std::optional<std::string> fault;
  std::thread checker;
  std::error_code ec;
  if (data.size() >= kOverlapBytes && fs::is_directory(data_dir, ec)) {
    try {
      checker = std::thread([&] { fault = json_fault(data); });
    } catch (const std::system_error&) {
      // No thread to be had: check first, as for a small text.
    }
  }
  if (!checker.joinable()) {
    if ((fault = json_fault(data))) return refusal(*fault);
    if (auto made = ensure_data_dir(data_dir); !made) return made;
  }
  FileDescriptor file(::open(data_dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  Status written = file.valid() ? write_all(file.get(), data) : Status{};
  if (file.valid() && written && ::fsync(file.get()) != 0) written = os_error(errno);
  if (checker.joinable()) checker.join();
  if (fault) return refusal(*fault);
  if (!written) return written;
  // A file system without unnamed files, or one where the unnamed file cannot be given a name,
  // gets the plain write by name; it reports its own error if that fails too.
  if (!file.valid() || !link_unnamed(file, temporary)) return write_temporary(temporary, data);
  return file.close();
}

}  // namespace

Status lib_save(const fs::path& data_dir, std::string_view data) {
  const fs::path library = data_dir / kLibraryFile;
  const fs::path temporary = data_dir / kTemporaryFile;
  const fs::path backup = data_dir / kBackupFile;

  // The new text must be on the device before the rename makes it the library: otherwise a power
  // loss could leave the new name pointing at a file whose blocks were never written.
  if (auto written = check_and_write_temporary(data_dir, temporary, data); !written) return written;
  reached(detail::SaveStep::temporary_synced);

  // A damaged `library.json` is replaced without becoming the backup, so the backup keeps the
  // last good document.
  if (library_is_sound(library)) make_backup(library, backup);
  reached(detail::SaveStep::backup_made);

  if (::rename(temporary.c_str(), library.c_str()) != 0) return os_error(errno);
  remember_good(library);
  reached(detail::SaveStep::renamed);
  // The rename and the backup link live in the directory; flushing it makes them survive a power
  // loss, so an acknowledged save is never rolled back.
  if (auto synced = sync_directory(data_dir); !synced) return synced;
  reached(detail::SaveStep::directory_synced);
  return {};
}

}  // namespace murmuro::library
