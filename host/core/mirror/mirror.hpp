// The Markdown folder: one Markdown file per chat in a folder the user chose, kept in step with
// the library. The main UI renders each chat's document; this side names the files, writes them
// crash-safely and only when their content changed, follows files the user moved, keeps the
// user's own edits, and moves the files of deleted chats to `.trash/`. It writes nothing outside
// the folder: every name is opened relative to the folder, never through a symbolic link, and a
// path read back from the folder's manifest may not climb out of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace murmuro::mirror {

/// The manifest, relative to the folder.
inline constexpr std::string_view kStateDir = ".murmuro";
inline constexpr std::string_view kStateFile = "state.json";
/// Where the files of deleted chats go, relative to the folder.
inline constexpr std::string_view kTrashDir = ".trash";
/// Put between the name and the extension of the copy written beside a file the user changed.
inline constexpr std::string_view kBesideSuffix = " (from Murmuro)";

/// One chat's file as the main UI rendered it.
struct ChatFile {
  std::string id;      // the conversation id, also in the front matter as murmuro_id
  std::string folder;  // the AI's name, the sub-folder of the file
  std::string day;     // the day the chat began (YYYY-MM-DD), or empty
  std::string title;
  std::string text;  // the whole Markdown document
};

/// What one call did.
struct Outcome {
  std::size_t written = 0;    // files written (new, changed or moved)
  std::size_t unchanged = 0;  // files already holding the content
  std::size_t trashed = 0;    // files of deleted chats moved to `.trash/`
  /// Copies written beside a file someone else changed, each reported once (paths relative to
  /// the folder).
  std::vector<std::string> beside;
  std::size_t chats = 0;  // chats that have a file in the folder now
};

/// What emptying the folder did.
struct Emptied {
  std::size_t removed = 0;  // files removed: as Murmuro wrote them
  std::size_t kept = 0;     // files left in place because someone changed them since
};

/// Where a chat's file is, as the manifest keeps it.
struct Entry {
  std::string file;  // relative to the folder, "/"-separated
  std::string hash;  // of the bytes last written there (or found there, matching)
  bool ours = true;  // false once the user moved or renamed it: a new title then moves nothing
  std::int64_t size = -1, modified_ns = -1;
  std::uint64_t inode = 0;
  std::string beside;       // the copy written beside it, when the user changed the file
  std::string beside_hash;  // of that copy's content
};

/// Keeps one folder in step. Calls are not safe from two threads at once (see `with_mirror`).
class Mirror {
 public:
  explicit Mirror(std::filesystem::path folder);

  /// Writes or moves the files of `chats` and moves those of `removed` (chat ids) to `.trash/`,
  /// in order, then saves the manifest; unless `last`, a manifest saved less than a second
  /// ago waits for a later call (a file written meanwhile is found again by its id should the
  /// manifest never be saved). Stops at the first fault of the folder (missing, read-only,
  /// full) with a clear error; what was done until then stays done and recorded.
  Result<Outcome> write(const std::vector<ChatFile>& chats, const std::vector<std::string>& removed, bool last = true);

  /// Removes every file Murmuro wrote that is still as it wrote it (those of deleted chats in
  /// `.trash/` too) and the manifest; files someone changed since stay where they are.
  Result<Emptied> empty();

  /// Chats that have a file in the folder, as far as the manifest knows.
  std::size_t chats() const { return entries_.size(); }

  const std::map<std::string, Entry>& entries() const { return entries_; }

 private:
  struct Session;
  Status write_one(Session& session, const ChatFile& chat, Outcome& outcome);
  Status trash_one(Session& session, const std::string& id, Outcome& outcome);
  Status save_manifest(Session& session);
  void load_manifest(Session& session);
  void scan(Session& session);
  std::optional<std::string> locate(Session& session, const std::string& id, Entry& entry);

  std::filesystem::path folder_;
  std::map<std::string, Entry> entries_;
  std::vector<std::pair<std::string, std::string>> trashed_;  // (path in .trash, hash)
  bool loaded_ = false;
  bool dirty_ = false;
  std::chrono::steady_clock::time_point saved_at_{};
  // Chat id to file found by reading the front matter of every Markdown file in the folder.
  std::map<std::string, std::string> found_;
  bool scanned_ = false;
};

/// Runs `action` with the process's one Mirror for `folder` (made on first use), one call at a
/// time per process.
template <typename Action>
auto with_mirror(const std::filesystem::path& folder, Action action) -> decltype(action(std::declval<Mirror&>()));

/// A hash of `data` for telling versions of a file apart (FNV-1a, 64 bits, as hex).
std::string content_hash(std::string_view data);

/// The folder named for the user: the home folder as "~".
std::string display_path(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& home);

/// The user's home folder ($HOME), when it is an absolute path.
std::optional<std::filesystem::path> home_folder();

/// Checks a folder the page names: an absolute path of a folder, without "." or ".." parts.
Status check_folder(const std::filesystem::path& folder);

namespace detail {
std::mutex& mirrors_lock();
Mirror& mirror_for(const std::filesystem::path& folder);
}  // namespace detail

template <typename Action>
auto with_mirror(const std::filesystem::path& folder, Action action) -> decltype(action(std::declval<Mirror&>())) {
  std::lock_guard lock(detail::mirrors_lock());
  return action(detail::mirror_for(folder));
}

}  // namespace murmuro::mirror
