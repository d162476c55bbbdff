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

/// Loads the library text from `data_dir` (created with parents, 0700): `library.json` when it
/// is well-formed UTF-8 JSON, else `library.json.bak` when that is, else nullopt. Fails only when
/// the directory cannot be created, with the operating system's text.
Result<std::optional<std::string>> lib_load(const std::filesystem::path& data_dir);

/// Validates `data` as exactly one JSON value and writes it crash-safely; error "not saved: ..."
/// on bad JSON, with nothing on disk touched. Afterwards `library.json` holds `data` and
/// `library.json.bak` the document it replaced. Failures of the operating system come back as its
/// own text; the previous `library.json` then stays in place.
Status lib_save(const std::filesystem::path& data_dir, std::string_view data);

namespace detail {
/// The points of a save after which a crash leaves a distinct state on disk.
enum class SaveStep { temporary_synced, backup_made, renamed, directory_synced };
using SaveStepHook = void (*)(SaveStep);
/// Installs a function called at each step of every save; for fault-injection tests only.
void set_save_step_hook(SaveStepHook hook);
}  // namespace detail

}  // namespace murmuro::library
