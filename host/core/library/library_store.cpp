#include "core/library/library_store.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/library/file_io.hpp"
#include "core/library/library_patch.hpp"
#include "core/platform/paths.hpp"

namespace murmuro::library {

namespace fs = std::filesystem;

namespace {

std::atomic<detail::SaveStepHook> step_hook{nullptr};

void reached(detail::SaveStep step) {
  if (auto hook = step_hook.load(std::memory_order_relaxed)) hook(step);
}

Status ensure_data_dir(const fs::path& dir) { return platform::make_private_directory(dir); }

// After a successful rename `library.json.bak` must hold the replaced document. A hard link to
// the current file gives exactly that without writing the document a second time (the rename
// gives `library.json` a new file and leaves the linked one to the backup name); where links are
// not possible (another file system behind a symbolic link, or none supported) it is copied.
// The link or copy is made under a staging name and then renamed over the backup, so the
// backup name always holds a whole document, the old one until the new one replaces it. Until
// the library's own rename `library.json` is intact, so a crash here never costs the current
// document. The backup is owner-only whatever mode the replaced file had.
void make_backup(const fs::path& library, const fs::path& backup) {
  const fs::path staged = fs::path(backup).concat(".tmp");
  platform::remove_file(staged);
  if (platform::hard_link(library, staged) == 0) {
    (void)platform::make_private(staged);
  } else {
    const auto text = read_file(library);
    if (!text) return;
    FileDescriptor file(platform::open_new_private(staged));
    if (!file.valid()) return;
    if (!write_sync_close(file, *text)) {
      platform::remove_file(staged);
      return;
    }
  }
  reached(detail::SaveStep::backup_linked);
  if (platform::replace_file(staged, backup) != 0) platform::remove_file(staged);
}

using platform::is_dangling_link;

// The file the library is kept in: `library.json` itself, or the end of the chain of symbolic
// links there. The user linked the library on purpose (into a synchronised folder, say), so a
// save replaces the target and leaves the link in place. A link that leads nowhere is no place
// to write (its target could be anywhere, outside the data folder): it is treated as a damaged
// library and kept aside, and the save writes `library.json` itself.
fs::path library_target(const fs::path& library) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(library, ec)) || is_dangling_link(library)) return library;
  fs::path target = fs::read_symlink(library, ec);
  if (ec) return library;
  if (target.is_relative()) target = library.parent_path() / target;
  fs::path resolved = fs::weakly_canonical(target, ec);
  return ec ? target : resolved;
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  const std::tm parts = platform::utc_time(now);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

using platform::rename_no_replace;

// Writes a copy of `text` under `to`, which must not exist yet; false with errno set otherwise.
bool write_new_copy(const fs::path& to, const std::string& text) {
  FileDescriptor file(platform::open_new_private(to));
  if (!file.valid()) return false;
  if (auto written = write_sync_close(file, text); !written) {
    const int code = errno;
    platform::remove_file(to);
    errno = code ? code : EIO;
    return false;
  }
  return true;
}

// Keeps a damaged library under a name of its own beside it, owner-only, where no save will
// ever write: `library.json.damaged-<UTC time>`, with "-2", "-3", ... when that name is taken
// (a name is never reused, so an earlier damaged copy is never overwritten). A plain file is
// moved there (this works for a file the user cannot read, too); behind a symbolic link the
// target's bytes are copied, so the user's link stays as it is.
Result<fs::path> keep_aside(const fs::path& library) {
  const std::string base = platform::path_text(library.parent_path() / kDamagedPrefix) + utc_stamp();
  std::error_code ec;
  const bool linked = fs::is_symlink(fs::symlink_status(library, ec));
  const std::optional<std::string> text = linked ? read_file(library) : std::nullopt;
  for (int n = 1; n < 1000; ++n) {
    const fs::path name = n == 1 ? platform::text_path(base) : platform::text_path(base + "-" + std::to_string(n));
    const bool kept = text ? write_new_copy(name, *text) : rename_no_replace(library, name);
    if (kept) {
      (void)platform::make_private(name);
      (void)sync_directory(library.parent_path());
      return name;
    }
    if (errno != EEXIST) return os_error(errno);
  }
  return os_error(EEXIST);
}

// A sound library is well-formed JSON in the shape of a Library document: an object whose
// "items" member is an array. Any other text, well-formed or not, is not one the main UI can
// use, and it would start empty over it.
bool is_sound(std::string_view text) {
  const JsonCheck check = check_json(text);
  return !check.fault && check.library_shape;
}

std::mutex known_good_mutex;
std::map<std::string, FileStamp> known_good;

void remember_good(const fs::path& library) {
  auto stamp = stamp_of(library);
  std::lock_guard lock(known_good_mutex);
  if (stamp) {
    known_good[platform::path_text(library)] = *stamp;
  } else {
    known_good.erase(platform::path_text(library));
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
    auto found = known_good.find(platform::path_text(library));
    if (found != known_good.end() && found->second == *stamp) return true;
  }
  auto text = read_file(library);
  return text && is_sound(*text);
}

}  // namespace

namespace detail {
void set_save_step_hook(SaveStepHook hook) { step_hook.store(hook); }
}  // namespace detail

Status prepare_data_dir(const fs::path& data_dir) { return ensure_data_dir(data_dir); }

bool is_read_only(const fs::path& data_dir) { return platform::is_read_only(data_dir); }

namespace {

enum class Found { missing, sound, empty, damaged };

struct Candidate {
  Found found = Found::missing;
  std::string text;
};

// What a candidate file holds. Only a regular file can be damaged: a directory or other special
// file in the way is no document the user could lose (a save then fails with the system's text).
// A symbolic link that leads nowhere is damaged too: the library it named is gone or moved, and
// the user must hear of it rather than find an empty library.
Candidate examine(const fs::path& path) {
  if (is_dangling_link(path)) return {Found::damaged, {}};
  if (!platform::is_regular_file(path)) return {};
  auto text = read_file(path);
  if (!text) return {Found::damaged, {}};
  if (text->empty()) return {Found::empty, {}};
  const Found found = is_sound(*text) ? Found::sound : Found::damaged;
  return {found, std::move(*text)};
}

// The text read_ahead found, for the first lib_load. The mutex is held for the whole read, so a
// lib_load that comes while it runs waits for it rather than reading the file a second time.
struct ReadAhead {
  std::mutex mutex;
  bool loaded = false;  // a lib_load has run: nothing is read ahead any more
  std::string path;
  FileStamp stamp;
  std::string text;
};
ReadAhead read_ahead_slot;

// The text read ahead for `library` when the file is still the one read; empty otherwise.
std::string take_read_ahead(const fs::path& library) {
  std::lock_guard lock(read_ahead_slot.mutex);
  read_ahead_slot.loaded = true;
  std::string text;
  text.swap(read_ahead_slot.text);
  if (text.empty() || read_ahead_slot.path != platform::path_text(library)) return {};
  auto stamp = stamp_of(library);
  if (!stamp || !(*stamp == read_ahead_slot.stamp)) return {};
  return text;
}

}  // namespace

void read_ahead(const fs::path& data_dir) {
  std::lock_guard lock(read_ahead_slot.mutex);
  if (read_ahead_slot.loaded) return;
  const fs::path library = data_dir / kLibraryFile;
  auto before = stamp_of(library);
  if (!before) return;
  Candidate candidate = examine(library);
  auto after = stamp_of(library);
  // Only a sound file that did not change while it was read is kept.
  if (candidate.found != Found::sound || !after || !(*after == *before)) return;
  read_ahead_slot.path = platform::path_text(library);
  read_ahead_slot.stamp = *after;
  read_ahead_slot.text = std::move(candidate.text);
}

void detail::forget_read_ahead() {
  std::lock_guard lock(read_ahead_slot.mutex);
  read_ahead_slot.loaded = false;
  read_ahead_slot.text.clear();
}

Result<Loaded> lib_load(const fs::path& data_dir) {
  if (auto made = ensure_data_dir(data_dir); !made) return Error{made.error()};
  const fs::path library = data_dir / kLibraryFile;
  Loaded loaded;
  Candidate current;
  if (std::string ahead = take_read_ahead(library); !ahead.empty()) {
    current = {Found::sound, std::move(ahead)};
  } else {
    current = examine(library);
  }
  if (current.found == Found::sound) {
    remember_good(library_target(library));
    loaded.text = std::move(current.text);
    detail::note_loaded(data_dir, library);
    return loaded;
  }
  // Before anything can save over it, a damaged library goes where no save writes. When that is
  // not possible the load fails, so the main UI never starts empty over the user's only copy.
  if (current.found == Found::damaged) {
    auto kept = keep_aside(library);
    if (!kept) return Error{"the damaged library file cannot be kept aside: " + kept.error()};
    loaded.damaged_copy = std::move(kept.value());
  }
  Candidate backup = examine(data_dir / kBackupFile);
  if (backup.found == Found::sound) loaded.text = std::move(backup.text);
  detail::note_loaded(data_dir, loaded.text ? std::optional<fs::path>(data_dir / kBackupFile) : std::nullopt);
  return loaded;
}

namespace {

// Below this size checking first and writing afterwards costs little; above it the check runs on
// a second thread while the text is written.
constexpr std::size_t kOverlapBytes = std::size_t{1} << 20;

constexpr const char* kShapeFault = "expected an object with an \"items\" array";

// Writes `data` to a new `library.json.tmp` by name, flushed to the device, where unnamed files
// are not available. A stale temporary file is removed rather than reused, so the new one is created by this call,
// owner-only, and a link planted under that name cannot redirect the write. A failed write leaves no temporary file.
Status write_temporary(const fs::path& temporary, std::string_view data) {
  platform::remove_file(temporary);
  FileDescriptor file(platform::open_new_private(temporary));
  if (!file.valid()) return os_error(errno);
  if (auto written = write_sync_close(file, data); !written) {
    platform::remove_file(temporary);
    return written;
  }
  return {};
}

// Gives a flushed unnamed file the temporary file's name; false when that is not possible.
bool link_unnamed(const FileDescriptor& file, const fs::path& temporary) {
  platform::remove_file(temporary);
  return platform::name_unnamed(file.get(), temporary);
}

// Checks `data` and writes it to `library.json.tmp`; the "not saved: " refusal comes before any
// failure to write. The text goes into an unnamed file (O_TMPFILE) that gets the temporary name
// only once it is checked and flushed, so a refused or failed save leaves nothing behind, not even
// a partial temporary file. For a large text the check runs on a second thread during the write.
Status check_and_write_temporary(const fs::path& data_dir, const fs::path& temporary, std::string_view data) {
  const auto refusal = [](const std::string& fault) { return Error{std::string(kNotSaved) + fault}; };
  std::optional<std::string> fault;
  // The host writes only documents it would itself load as sound: a text of another shape would
  // be treated as damaged and kept aside at the next load.
  const auto check = [&] {
    JsonCheck checked = check_json(data);
    fault = checked.fault;
    if (!fault && !checked.library_shape) fault = kShapeFault;
  };
  std::thread checker;
  std::error_code ec;
  if (data.size() >= kOverlapBytes && fs::is_directory(data_dir, ec)) {
    try {
      checker = std::thread(check);
    } catch (const std::system_error&) {
      // No thread to be had: check first, as for a small text.
    }
  }
  if (!checker.joinable()) {
    check();
    if (fault) return refusal(*fault);
    if (auto made = ensure_data_dir(data_dir); !made) return made;
  }
  FileDescriptor file(platform::open_unnamed(temporary.parent_path()));
  Status written = file.valid() ? write_all(file.get(), data) : Status{};
  if (file.valid() && written && platform::sync_file(file.get()) != 0) written = os_error(errno);
  if (checker.joinable()) checker.join();
  if (fault) return refusal(*fault);
  if (!written) return written;
  // A file system without unnamed files, or one where the unnamed file cannot be given a name,
  // gets the plain write by name; it reports its own error if that fails too.
  if (!file.valid() || !link_unnamed(file, temporary)) return write_temporary(temporary, data);
  return file.close();
}

}  // namespace

Status lib_save(const fs::path& data_dir, std::string_view data, std::optional<fs::path>* damaged_copy) {
  // Chats the page holds without their messages get them back from the document held here.
  auto completed = detail::complete_held(data_dir, data);
  if (!completed) return Error{completed.error()};
  if (completed.value()) data = *completed.value();
  Status saved = detail::write_library(data_dir, data, damaged_copy);
  if (saved) detail::note_saved(data_dir);
  return saved;
}

Status lib_wipe(const fs::path& data_dir, std::string_view data) {
  if (Status saved = lib_save(data_dir, data); !saved) return saved;
  const std::string staged_backup = std::string(kBackupFile) + ".tmp";
  std::vector<fs::path> copies;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(data_dir, ec)) {
    const std::string name = platform::path_text(entry.path().filename());
    if (name == kBackupFile || name == kTemporaryFile || name == staged_backup || name.starts_with(kDamagedPrefix)) {
      copies.push_back(entry.path());
    }
  }
  if (ec) return Error{platform::path_text(data_dir) + ": " + ec.message()};
  for (const fs::path& copy : copies) {
    // Only files and links are ever kept under these names; anything else is not ours to remove.
    if (platform::remove_file(copy) != 0 && errno != ENOENT)
      return Error{platform::path_text(copy) + ": " + std::strerror(errno)};
  }
  return sync_directory(data_dir);
}

namespace detail {

Status write_library(const fs::path& data_dir, std::string_view data, std::optional<fs::path>* damaged_copy) {
  const fs::path library = data_dir / kLibraryFile;
  const fs::path backup = data_dir / kBackupFile;
  // The temporary file sits beside the file it replaces, so the rename stays on one file system.
  const fs::path target = library_target(library);
  const fs::path temporary = target == library ? data_dir / kTemporaryFile : fs::path(target).concat(".tmp");

  // The new text must be on the device before the rename makes it the library: otherwise a power
  // loss could leave the new name pointing at a file whose blocks were never written.
  if (auto written = check_and_write_temporary(data_dir, temporary, data); !written) return written;
  reached(detail::SaveStep::temporary_synced);

  // A damaged `library.json` never becomes the backup, so the backup keeps the last good
  // document; and it is kept aside rather than replaced, as a load would have done.
  if (library_is_sound(target)) {
    make_backup(library, backup);
  } else if (examine(library).found == Found::damaged) {
    auto kept = keep_aside(library);
    if (!kept) {
      platform::remove_file(temporary);
      return Error{"the damaged library file cannot be kept aside: " + kept.error()};
    }
    if (damaged_copy) *damaged_copy = std::move(kept.value());
  }
  reached(detail::SaveStep::backup_made);

  // The previous library stays in place when this fails; the new text is the page's to send
  // again, so no temporary file is left behind to hold a second copy of the user's chats.
  if (auto replaced = replace_or_discard(temporary, target); !replaced) return replaced;
  remember_good(target);
  reached(detail::SaveStep::renamed);
  // The rename and the backup link live in the directories; flushing them makes them survive a
  // power loss, so an acknowledged save is never rolled back.
  if (auto synced = sync_directory(target.parent_path()); !synced) return synced;
  if (target.parent_path() != data_dir) {
    if (auto synced = sync_directory(data_dir); !synced) return synced;
  }
  reached(detail::SaveStep::directory_synced);
  return {};
}

}  // namespace detail

}  // namespace murmuro::library
