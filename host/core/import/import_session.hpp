// The chat export being imported: the host reads and checks the chosen file, then the main UI
// takes its conversations a batch at a time, at its own pace, and ends the import when it is done
// or the user cancels. One import at a time; a new one replaces any left open.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/import/chat_export.hpp"
#include "core/result.hpp"

namespace murmuro {
class Shell;
}

namespace murmuro::importer {

/// The import in progress, kept by the dispatcher for the import commands.
struct ImportSlot {
  std::mutex mutex;
  std::unique_ptr<ChatExport> open;
  std::size_t next = 0;  // the first conversation not handed out yet
  std::uint64_t id = 0;  // of the open import; 0 when none is open
  std::uint64_t last_id = 0;
};

/// The event sent once the user has chosen a file and its reading begins: {"name"}.
inline constexpr std::string_view kReadingEvent = "import-reading";
/// Bytes of conversation text in one batch (a single larger conversation goes alone).
inline constexpr std::size_t kBatchBytes = 512 * 1024;

/// Asks for an export in the desktop's file chooser and reads it. Null when the user cancels;
/// else {id, name, site, total, unreadable}: `total` conversations of a site's shape wait to be
/// taken, `unreadable` entries of the file are none. Any import left open is ended first.
Result<nlohmann::json> import_open(Shell& shell, ImportSlot& slot, const Limits& limits = {});

/// The next batch of import `id` as JSON text (see ChatExport::batch); "[]" when all are out.
Result<std::string> import_next(ImportSlot& slot, std::uint64_t id, std::size_t max_bytes = kBatchBytes);

/// Ends import `id` and lets its file go; ending one that is not open does nothing.
void import_close(ImportSlot& slot, std::uint64_t id);

}  // namespace murmuro::importer
