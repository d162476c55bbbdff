#include "core/mirror/mirror.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/library/file_io.hpp"
#include "core/mirror/file_names.hpp"
#include "core/mirror/front_matter.hpp"
#include "core/utf8.hpp"

namespace murmuro::mirror {

namespace fs = std::filesystem;
using library::FileDescriptor;
using nlohmann::json;

namespace {

constexpr std::string_view kExtension = ".md";
// How much of a file is read to find its front matter when the folder is scanned.
constexpr std::size_t kScanBytes = 16 * 1024;
// How deep the scan looks for files the user moved into folders of their own.
constexpr int kScanDepth = 6;
constexpr mode_t kFileMode = 0600;  // the files hold private chats
constexpr mode_t kDirMode = 0700;
// Threads that write the files of one call at once.
constexpr std::size_t kWriters = 4;

// ---- Paths inside the folder ----

// A "/"-separated path relative to the folder that stays inside it: no empty, "." or ".." part,
// no NUL, not absolute.
bool is_inside_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = path.find('/', from);
    const std::string_view part = path.substr(from, slash == std::string_view::npos ? path.npos : slash - from);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    from = slash + 1;
  }
}

std::pair<std::string, std::string> split_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string join_path(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

struct FileInfo {
  std::int64_t size = 0, modified_ns = 0;
  std::uint64_t inode = 0;
};

FileInfo info_of(const struct stat& st) {
  return {std::int64_t(st.st_size), std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
          std::uint64_t(st.st_ino)};
}

bool same_stamp(const Entry& entry, const FileInfo& info) {
  return entry.size == info.size && entry.modified_ns == info.modified_ns && entry.inode == info.inode;
}

void set_stamp(Entry& entry, const FileInfo& info) {
  entry.size = info.size;
  entry.modified_ns = info.modified_ns;
  entry.inode = info.inode;
}

// Reads up to `limit` bytes of the regular file `name` in `dir` (all of it by default), never
// through a link.
std::optional<std::string> read_at(int dir, const std::string& name, std::size_t limit = std::string::npos) {
  FileDescriptor file(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string text;
  // One byte more than the stated size sees the end; a file that grew meanwhile reads on.
  text.resize(std::min<std::size_t>(limit, std::size_t(st.st_size) + 1));
  std::size_t got = 0;
  while (got < limit) {
    if (got == text.size()) text.resize(std::min<std::size_t>(limit, text.size() * 2));
    const ssize_t n = ::read(file.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += std::size_t(n);
  }
  text.resize(got);
  return text;
}

}  // namespace

std::string content_hash(std::string_view data) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : data) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string display_path(const fs::path& folder, const std::optional<fs::path>& home) {
  const std::string path = folder.string();
  if (home && !home->empty()) {
    const std::string base = home->string();
    if (path == base) return "~";
    if (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/') {
      return replace_invalid_utf8("~" + path.substr(base.size()));
    }
  }
  return replace_invalid_utf8(path);
}

std::optional<fs::path> home_folder() {
  const char* value = std::getenv("HOME");
  if (!value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

Status check_folder(const fs::path& folder) {
  const std::string& text = folder.native();
  if (text.empty() || text.front() != '/') return Error{"not a folder"};
  if (text.size() > 1 &&
      !is_inside_path(std::string_view(text).substr(1, text.back() == '/' ? text.size() - 2 : text.npos))) {
    return Error{"not a folder"};
  }
  return {};
}

// ---- One call's open folder ----

struct Mirror::Session {
  fs::path folder;
  FileDescriptor root;
  std::unordered_map<std::string, int> dirs;  // open sub-folders by relative path, owned here
  std::set<std::string> claimed;              // names given out in this call

  // A file to write, decided one chat after another and written with the others of its call at
  // once (the writes of a first fill are most of its time); `done` records it once written.
  struct Job {
    int dir;
    std::string name;
    const std::string* text;
    bool replace;
    std::function<void(const FileInfo&)> done;
    Result<FileInfo> result = Error{"not written"};
  };
  std::vector<Job> jobs;
  std::set<std::string> pending;  // ids of the chats with a job

  explicit Session(fs::path where)
      : folder(std::move(where)), root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    for (const auto& [path, fd] : dirs) ::close(fd);
  }

  // The error for a failed operation on the folder, in words the user can act on.
  Error fault(int code) const {
    const std::string where = display_path(folder, home_folder());
    switch (code) {
      case ENOENT:
      case ENOTDIR:
      case ENODEV:
      case ENXIO:
      case EIO:
        return Error{"the folder is not there: " + where};
      case EROFS:
      case EACCES:
      case EPERM:
        return Error{"the folder is read-only: " + where};
      case ENOSPC:
      case EDQUOT:
        return Error{"the disk is full: " + where};
      default:
        return Error{std::system_category().message(code) + ": " + where};
    }
  }

  // The sub-folder at `path` ("" is the folder itself), opened without following links and made
  // when `create` says so; -1 with errno on failure.
  int dir(const std::string& path, bool create) {
    if (path.empty()) return root.get();
    if (auto found = dirs.find(path); found != dirs.end()) return found->second;
    const auto [parent_path, name] = split_path(path);
    const int parent = dir(parent_path, create);
    if (parent < 0) return -1;
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(parent, name.c_str(), kDirMode) != 0 && errno != EEXIST) return -1;
      fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return -1;
    dirs.emplace(path, fd);
    return fd;
  }

  // The entry `name` in `dir`, not following a link: nothing when there is none.
  static std::optional<struct stat> entry_of(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
  }

  // Writes `data` to a new hidden file in `dir` and renames it to `name`: over what is there
  // when `replace`, else only when the name is still free. Answers the new file's stamp.
  Result<FileInfo> write_file(int dir, const std::string& name, std::string_view data, bool replace) {
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        ".murmuro-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
    FileDescriptor file(
        ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!file.valid()) return fault(errno);
    struct stat st {};
    Status written = library::write_all(file.get(), data);
    if (written && ::fstat(file.get(), &st) != 0) written = library::os_error(errno);
    int code = written ? 0 : errno;
    if (written) {
      written = file.close();
      if (!written) code = errno;
    }
    if (!written) {
      ::unlinkat(dir, temporary.c_str(), 0);
      return fault(code ? code : EIO);
    }
    int renamed = replace ? ::renameat(dir, temporary.c_str(), dir, name.c_str())
                          : ::renameat2(dir, temporary.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && !replace && errno == EINVAL) {
      // A file system without the no-replace rename: the name was free a moment ago.
      renamed = entry_of(dir, name) ? (errno = EEXIST, -1) : ::renameat(dir, temporary.c_str(), dir, name.c_str());
    }
    if (renamed != 0) {
      code = errno;
      ::unlinkat(dir, temporary.c_str(), 0);
      return fault(code);
    }
    return info_of(st);
  }

  // Writes the jobs, several at once, then records each written file in order; the first
  // failure is the answer, and what was written before and after it stays recorded.
  Status run_jobs() {
    if (jobs.empty()) return {};
    const std::size_t threads = std::min<std::size_t>(kWriters, (jobs.size() + 7) / 8);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i = next++; i < jobs.size(); i = next++) {
        jobs[i].result = write_file(jobs[i].dir, jobs[i].name, *jobs[i].text, jobs[i].replace);
      }
    };
    std::vector<std::thread> others;
    for (std::size_t k = 1; k < threads; ++k) others.emplace_back(work);
    work();
    for (auto& other : others) other.join();
    Status status;
    for (auto& job : jobs) {
      if (job.result) {
        job.done(job.result.value());
      } else if (status) {
        status = Error{job.result.error()};
      }
    }
    jobs.clear();
    pending.clear();
    return status;
  }

  // A free name for `stem` in the sub-folder `dir_path` (opened as `dir`).
  std::string free_name(int dir, const std::string& dir_path, std::string_view stem, std::string_view suffix = {}) {
    return unique_file_name(
        stem, kExtension,
        [&](const std::string& name) {
          return claimed.count(join_path(dir_path, name)) > 0 || entry_of(dir, name).has_value();
        },
        suffix);
  }
};

// ---- The mirror ----

Mirror::Mirror(fs::path folder) : folder_(std::move(folder)) {}

void Mirror::load_manifest(Session& session) {
  if (loaded_) return;
  loaded_ = true;
  const int state = session.dir(std::string(kStateDir), false);
  if (state < 0) return;
  auto text = read_at(state, std::string(kStateFile));
  if (!text) return;
  json doc = json::parse(*text, nullptr, false);
  if (!doc.is_object()) return;  // a damaged manifest: the scan finds the files again
  const json& chats = doc.value("chats", json::object());
  if (!chats.is_object()) return;
  for (const auto& [id, value] : chats.items()) {
    if (!value.is_object()) continue;
    Entry entry;
    entry.file = value.value("file", "");
    entry.hash = value.value("hash", "");
    if (!is_inside_path(entry.file) || entry.file.starts_with(".") || entry.hash.empty()) continue;
    entry.ours = value.value("ours", true);
    entry.size = value.value("size", std::int64_t{-1});
    entry.modified_ns = value.value("modified", std::int64_t{-1});
    entry.inode = value.value("inode", std::uint64_t{0});
    entry.beside = value.value("beside", "");
    entry.beside_hash = value.value("besideHash", "");
    if (!entry.beside.empty() && !is_inside_path(entry.beside)) entry.beside.clear();
    entries_[id] = std::move(entry);
  }
  const json& trash = doc.value("trash", json::array());
  if (trash.is_array()) {
    for (const auto& item : trash) {
      if (!item.is_object()) continue;
      const std::string file = item.value("file", ""), hash = item.value("hash", "");
      if (is_inside_path(file) && file.starts_with(std::string(kTrashDir) + "/")) trashed_.emplace_back(file, hash);
    }
  }
}

Status Mirror::save_manifest(Session& session) {
  if (!dirty_) return {};
  json chats = json::object();
  for (const auto& [id, entry] : entries_) {
    json value = {{"file", entry.file},
                  {"hash", entry.hash},
                  {"ours", entry.ours},
                  {"size", entry.size},
                  {"modified", entry.modified_ns},
                  {"inode", entry.inode}};
    if (!entry.beside.empty()) {
      value["beside"] = entry.beside;
      value["besideHash"] = entry.beside_hash;
    }
    chats[id] = std::move(value);
  }
  json trash = json::array();
  for (const auto& [file, hash] : trashed_) trash.push_back({{"file", file}, {"hash", hash}});
  const std::string text =
      json{{"version", 1}, {"chats", chats}, {"trash", trash}}.dump(1, '\t', false, json::error_handler_t::replace);
  const int state = session.dir(std::string(kStateDir), true);
  if (state < 0) return session.fault(errno);
  auto written = session.write_file(state, std::string(kStateFile), text, true);
  if (!written) return Error{written.error()};
  dirty_ = false;
  return {};
}

void Mirror::scan(Session& session) {
  scanned_ = true;
  found_.clear();
  // Walks the folder without following links, skipping hidden names (the manifest, the trash).
  auto walk = [&](auto& self, const std::string& path, int depth) -> void {
    const int dir = session.dir(path, false);
    if (dir < 0) return;
    const int listing = ::dup(dir);
    if (listing < 0) return;
    DIR* stream = ::fdopendir(listing);
    if (!stream) {
      ::close(listing);
      return;
    }
    ::rewinddir(stream);
    std::vector<std::string> subdirs;
    while (const dirent* item = ::readdir(stream)) {
      const std::string name = item->d_name;
      if (name.empty() || name.front() == '.') continue;
      const auto st = Session::entry_of(dir, name);
      if (!st) continue;
      if (S_ISDIR(st->st_mode)) {
        if (depth < kScanDepth) subdirs.push_back(name);
      } else if (S_ISREG(st->st_mode) && name.ends_with(kExtension)) {
        if (auto head = read_at(dir, name, kScanBytes)) {
          if (auto id = front_matter_id(*head)) found_.emplace(*id, join_path(path, name));
        }
      }
    }
    ::closedir(stream);
    for (const auto& sub : subdirs) self(self, join_path(path, sub), depth + 1);
  };
  walk(walk, std::string(), 0);
}

// Where the chat's file is now: at its recorded place, or where a scan finds its id (the user
// moved or renamed it; the entry then follows it).
std::optional<std::string> Mirror::locate(Session& session, const std::string& id, Entry& entry) {
  const auto [dir_path, name] = split_path(entry.file);
  const int dir = session.dir(dir_path, false);
  if (dir >= 0) {
    if (auto st = Session::entry_of(dir, name); st && S_ISREG(st->st_mode)) return entry.file;
  }
  if (!scanned_) scan(session);
  auto found = found_.find(id);
  if (found == found_.end() || found->second == entry.file) {
    // Perhaps moved since the last scan: look once more.
    scan(session);
    found = found_.find(id);
    if (found == found_.end()) return std::nullopt;
  }
  entry.file = found->second;
  entry.ours = false;
  entry.size = entry.modified_ns = -1;  // its content is checked against the hash
  dirty_ = true;
  return entry.file;
}

Status Mirror::write_one(Session& session, const ChatFile& chat, Outcome& outcome) {
  const std::string folder_name = clean_name_part(chat.folder).empty() ? "Chats" : clean_name_part(chat.folder);
  const std::string stem = chat.day.empty() ? chat.title : chat.day + " " + chat.title;
  const std::string hash = content_hash(chat.text);
  auto existing = entries_.find(chat.id);

  if (existing != entries_.end() && !locate(session, chat.id, existing->second)) {
    // The user deleted the file: the chat gets a new one, as a chat never written.
    entries_.erase(existing);
    existing = entries_.end();
    dirty_ = true;
  }
  if (existing == entries_.end()) {
    if (!scanned_) scan(session);
    if (auto found = found_.find(chat.id); found != found_.end()) {
      // A file of this chat that the manifest does not know (it was lost, say): known from now
      // on, its content still to be compared.
      Entry adopted;
      adopted.file = found->second;
      const auto [dir_path, name] = split_path(adopted.file);
      // Where Murmuro would have named it (a manifest lost in a crash), it follows the title.
      adopted.ours = dir_path == folder_name && name_fits(name, stem, kExtension);
      const int dir = session.dir(dir_path, false);
      auto text = dir >= 0 ? read_at(dir, name) : std::nullopt;
      adopted.hash = text ? content_hash(*text) : std::string();
      existing = entries_.emplace(chat.id, std::move(adopted)).first;
      dirty_ = true;
    }
  }

  if (existing == entries_.end()) {
    const int dir = session.dir(folder_name, true);
    if (dir < 0) return session.fault(errno);
    const std::string name = session.free_name(dir, folder_name, stem);
    const std::string file = join_path(folder_name, name);
    session.claimed.insert(file);
    session.jobs.push_back(
        {dir, name, &chat.text, false, [this, &outcome, id = chat.id, file, hash](const FileInfo& info) {
           Entry entry;
           entry.file = file;
           entry.hash = hash;
           set_stamp(entry, info);
           found_[id] = file;
           entries_[id] = std::move(entry);
           dirty_ = true;
           ++outcome.written;
         }});
    session.pending.insert(chat.id);
    return {};
  }

  Entry& entry = existing->second;
  const auto [dir_path, name] = split_path(entry.file);
  const int dir = session.dir(dir_path, false);
  if (dir < 0) return session.fault(errno);
  const auto st = Session::entry_of(dir, name);
  if (!st || !S_ISREG(st->st_mode)) return session.fault(ENOENT);
  const FileInfo info = info_of(*st);
  bool edited = false;
  if (!same_stamp(entry, info)) {
    auto text = read_at(dir, name);
    if (!text) return session.fault(errno ? errno : EIO);
    edited = content_hash(*text) != entry.hash;
    if (!edited) {
      set_stamp(entry, info);
      dirty_ = true;
    }
  }

  if (edited) {
    // Someone else changed the file: it stays as they left it, and the new version goes beside it.
    if (entry.beside_hash == hash) {
      ++outcome.unchanged;
      return {};
    }
    const bool first = entry.beside.empty();
    std::string beside_name = first ? std::string() : split_path(entry.beside).second;
    if (first || split_path(entry.beside).first != dir_path) {
      std::string base = name.substr(0, name.size() - (name.ends_with(kExtension) ? kExtension.size() : 0));
      beside_name = session.free_name(dir, dir_path, base, kBesideSuffix);
    }
    const std::string beside = join_path(dir_path, beside_name);
    session.claimed.insert(beside);
    session.jobs.push_back(
        {dir, beside_name, &chat.text, true, [this, &outcome, &entry, beside, hash, first](const FileInfo&) {
           entry.beside = beside;
           entry.beside_hash = hash;
           dirty_ = true;
           ++outcome.written;
           if (first) outcome.beside.push_back(beside);
         }});
    session.pending.insert(chat.id);
    return {};
  }

  // The file is as Murmuro left it. A renamed chat moves its file, unless the user placed it.
  std::string target_dir = dir_path, target_name = name;
  int target = dir;
  if (entry.ours && (dir_path != folder_name || !name_fits(name, stem, kExtension))) {
    target_dir = folder_name;
    target = session.dir(folder_name, true);
    if (target < 0) return session.fault(errno);
    target_name = session.free_name(target, folder_name, stem);
  }
  const bool moving = target_dir != dir_path || target_name != name;
  if (!moving && hash == entry.hash) {
    ++outcome.unchanged;
    return {};
  }
  const std::string file = join_path(target_dir, target_name);
  session.claimed.insert(file);
  session.jobs.push_back({target, target_name, &chat.text, !moving,
                          [this, &outcome, &entry, id = chat.id, file, hash, moving, old_dir = dir,
                           old_name = name](const FileInfo& info) {
                            if (moving) {
                              ::unlinkat(old_dir, old_name.c_str(), 0);
                              // The copy beside the old name was the user's to look at; it stays.
                              entry.beside.clear();
                              entry.beside_hash.clear();
                            }
                            entry.file = file;
                            entry.hash = hash;
                            set_stamp(entry, info);
                            found_[id] = file;
                            dirty_ = true;
                            ++outcome.written;
                          }});
  session.pending.insert(chat.id);
  return {};
}

Status Mirror::trash_one(Session& session, const std::string& id, Outcome& outcome) {
  auto existing = entries_.find(id);
  if (existing == entries_.end()) return {};
  Entry& entry = existing->second;
  std::vector<std::string> files;
  if (locate(session, id, entry)) files.push_back(entry.file);
  if (!entry.beside.empty()) files.push_back(entry.beside);
  for (const auto& file : files) {
    const auto [dir_path, name] = split_path(file);
    const int dir = session.dir(dir_path, false);
    if (dir < 0) continue;
    const auto st = Session::entry_of(dir, name);
    if (!st || !S_ISREG(st->st_mode)) continue;
    const std::string trash_path = join_path(std::string(kTrashDir), dir_path);
    const int trash = session.dir(trash_path, true);
    if (trash < 0) return session.fault(errno);
    const std::string stem = name.substr(0, name.size() - (name.ends_with(kExtension) ? kExtension.size() : 0));
    for (;;) {
      const std::string free = session.free_name(trash, trash_path, stem);
      if (::renameat2(dir, name.c_str(), trash, free.c_str(), RENAME_NOREPLACE) == 0) {
        // What Murmuro last wrote there; emptying the folder compares the content with it.
        trashed_.emplace_back(join_path(trash_path, free), file == entry.file ? entry.hash : entry.beside_hash);
        break;
      }
      if (errno == EEXIST) continue;
      if (errno == EINVAL && !Session::entry_of(trash, free) &&
          ::renameat(dir, name.c_str(), trash, free.c_str()) == 0) {
        trashed_.emplace_back(join_path(trash_path, free), file == entry.file ? entry.hash : entry.beside_hash);
        break;
      }
      return session.fault(errno);
    }
  }
  found_.erase(id);
  entries_.erase(existing);
  dirty_ = true;
  ++outcome.trashed;
  return {};
}

Result<Outcome> Mirror::write(const std::vector<ChatFile>& chats, const std::vector<std::string>& removed, bool last) {
  Session session(folder_);
  if (!session.root.valid()) return session.fault(errno);
  load_manifest(session);
  Outcome outcome;
  Status status;
  for (const auto& chat : chats) {
    if (chat.id.empty()) continue;
    // A chat named twice in one call is written as it stands after the first time.
    if (session.pending.count(chat.id)) status = session.run_jobs();
    if (status) status = write_one(session, chat, outcome);
    if (!status) break;
  }
  const Status ran = session.run_jobs();
  if (status) status = ran;
  for (std::size_t i = 0; status && i < removed.size(); ++i) status = trash_one(session, removed[i], outcome);
  // What was done is recorded even when a fault stopped the rest. In a run of batches the
  // manifest (which names every chat) is written about once a second and after the last one.
  const auto now = std::chrono::steady_clock::now();
  const bool save_now = last || !status || now - saved_at_ >= std::chrono::seconds(1);
  const Status saved = save_now ? save_manifest(session) : Status{};
  if (save_now) saved_at_ = now;
  if (!status) return Error{status.error()};
  if (!saved) return Error{saved.error()};
  outcome.chats = entries_.size();
  return outcome;
}

Result<Emptied> Mirror::empty() {
  Session session(folder_);
  if (!session.root.valid()) return session.fault(errno);
  load_manifest(session);
  Emptied emptied;
  std::set<std::string> dirs;
  // Removes `file` when it still holds the content Murmuro wrote (`hash`).
  auto remove_if_ours = [&](const std::string& file, const std::string& hash) {
    const auto [dir_path, name] = split_path(file);
    const int dir = session.dir(dir_path, false);
    if (dir < 0) return;
    auto text = read_at(dir, name);
    if (!text) return;
    if (!hash.empty() && content_hash(*text) == hash && ::unlinkat(dir, name.c_str(), 0) == 0) {
      ++emptied.removed;
      dirs.insert(dir_path);
    } else {
      ++emptied.kept;
    }
  };
  for (const auto& [id, entry] : entries_) {
    remove_if_ours(entry.file, entry.hash);
    if (!entry.beside.empty()) remove_if_ours(entry.beside, entry.beside_hash);
  }
  for (const auto& [file, hash] : trashed_) remove_if_ours(file, hash);
  entries_.clear();
  trashed_.clear();
  found_.clear();
  scanned_ = false;
  // Folders left empty go too, deepest first; a folder still holding anything stays.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    for (std::string path = *it; !path.empty(); path = split_path(path).first) {
      const auto [parent_path, name] = split_path(path);
      const int parent = session.dir(parent_path, false);
      if (parent < 0 || ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) break;
    }
  }
  if (const int state = session.dir(std::string(kStateDir), false); state >= 0) {
    ::unlinkat(state, std::string(kStateFile).c_str(), 0);
    ::unlinkat(session.root.get(), std::string(kStateDir).c_str(), AT_REMOVEDIR);
  }
  dirty_ = false;
  return emptied;
}

namespace detail {

std::mutex& mirrors_lock() {
  static std::mutex lock;
  return lock;
}

Mirror& mirror_for(const fs::path& folder) {
  static std::map<fs::path, std::unique_ptr<Mirror>> mirrors;
  auto& slot = mirrors[folder];
  if (!slot) slot = std::make_unique<Mirror>(folder);
  return *slot;
}

}  // namespace detail

}  // namespace murmuro::mirror
