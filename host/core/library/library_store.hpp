// The library file store: the whole Library document as one JSON text in `library.json` in the
// per-user data directory, replaced crash-safely on every save, with the previous version kept
// in `library.json.bak`. The text is opaque here: it is checked for well-formed JSON, never
// looked inside and never rewritten.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/library/json_check.hpp"
#include "core/result.hpp"

namespace murmuro::library {

inline constexpr std::string_view kLibraryFile = "library.json";
inline constexpr std::string_view kTemporaryFile = "library.json.tmp";
inline constexpr std::string_view kBackupFile = "library.json.bak";
/// A damaged library is kept as this name followed by the UTC time, e.g. 20261230T084512Z.
inline constexpr std::string_view kDamagedPrefix = "library.json.damaged-";

/// The event that tells the main UI a damaged library was kept aside: {path, folder}.
inline constexpr std::string_view kLibraryDamagedEvent = "library-damaged";
/// The event that tells the main UI the library cannot be written (its folder is on a read-only
/// disk, say): {folder}. The page then keeps working from memory and saves nothing.
inline constexpr std::string_view kLibraryReadOnlyEvent = "library-read-only";

/// True when nothing can be written in the existing folder `data_dir`: a read-only file system,
/// or a folder this user may not write.
bool is_read_only(const std::filesystem::path& data_dir);

/// Creates `data_dir` owner-only (0700) with any missing parents, or tightens an existing one
/// whose mode lets others in: it holds private chats and the sites' sign-in cookies.
Status prepare_data_dir(const std::filesystem::path& data_dir);

struct Loaded {
  std::optional<std::string> text;  // the document, or nothing when there is no usable file
  /// Where a damaged `library.json` was kept aside during this load, if one was.
  std::optional<std::filesystem::path> damaged_copy;
};

/// Loads the library text from `data_dir` (prepared as prepare_data_dir does): `library.json`
/// when it is a sound Library document (well-formed UTF-8 JSON, an object with an "items" array),
/// else `library.json.bak` when that is, else nothing. A `library.json` that exists but is not
/// sound (damaged, of another shape, unreadable) is first kept aside under a new
/// `library.json.damaged-<UTC time>` name, owner-only, so that no later save can replace it.
/// Fails with the operating system's text when the directory cannot be prepared or the damaged
/// file cannot be kept aside; nothing is then changed.
Result<Loaded> lib_load(const std::filesystem::path& data_dir);

/// Reads and checks `library.json` in `data_dir` ahead of the first lib_load, so the read
/// overlaps the main UI's start; call it once, on a worker, at start-up. Changes nothing on disk.
/// The first lib_load of the process (which waits for a read ahead still running) uses the text
/// when the file is sound and unchanged since, and drops it otherwise; after it this does nothing.
void read_ahead(const std::filesystem::path& data_dir);

/// The start of the error text for a document or patch refused before anything was written.
inline constexpr std::string_view kNotSaved = "not saved: ";

/// Validates `data` as exactly one JSON value and writes it crash-safely; error "not saved: ..."
/// on bad JSON, with nothing on disk touched. Afterwards `library.json` holds `data` and
/// `library.json.bak` (owner-only) the sound document it replaced; the backup name never goes
/// missing on the way. A `library.json` that is a symbolic link is written through to its target;
/// one that leads nowhere is kept aside as a damaged library and never written through. A failed
/// rename leaves the previous library and no temporary file.
/// A library found damaged at this point is kept aside as lib_load does, and its new name is put
/// in `damaged_copy`. Failures of the operating system come back as its own text; the previous
/// `library.json` then stays in place.
Status lib_save(const std::filesystem::path& data_dir, std::string_view data,
                std::optional<std::filesystem::path>* damaged_copy = nullptr);

/// "Delete everything": replaces the library with `data` (the emptied document, checked as
/// lib_save checks it) and then removes every other copy of the user's chats in `data_dir`: the
/// backup, the damaged libraries kept aside and any temporary file. Fails with the operating
/// system's text, naming the file, when one cannot be removed.
Status lib_wipe(const std::filesystem::path& data_dir, std::string_view data);

namespace detail {
/// Lets read_ahead work again, as in a new process (for tests).
void forget_read_ahead();
/// The points of a save after which a crash leaves a distinct state on disk.
enum class SaveStep { temporary_synced, backup_linked, backup_made, renamed, directory_synced };
using SaveStepHook = void (*)(SaveStep);
/// The crash-safe write of lib_save without its bookkeeping of what the page holds; lib_patch
/// writes the document it assembled through it.
Status write_library(const std::filesystem::path& data_dir, std::string_view data,
                     std::optional<std::filesystem::path>* damaged_copy);
/// Tells the patch store that the main UI now holds the document read from `source` (nothing:
/// an empty library), or the one just written whole to `library.json`.
void note_loaded(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& source);
void note_saved(const std::filesystem::path& data_dir);
/// Installs a function called at each step of every save; for fault-injection tests only.
void set_save_step_hook(SaveStepHook hook);
}  // namespace detail

}  // namespace murmuro::library
