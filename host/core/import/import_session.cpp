/*
 * Runs an import from file choice to last batch around one shared slot. Opening fills the slot and
 * answers an id, which later calls must present to take batches or close. The slot's mutex is not
 * held while the user chooses or the file is read.
 */
#include "core/import/import_session.hpp"

#include "core/shell.hpp"
#include "core/utf8.hpp"

namespace murmuro::importer {

namespace {

const FileRequest kExportRequest{
    "Import chats from ChatGPT or Claude",
    "ChatGPT or Claude export (.zip, conversations.json)",
    {"*.zip", "*.ZIP", "*.json", "*.JSON"},
    {"application/zip", "application/x-zip-compressed", "application/json"},
};

}  // namespace

Result<nlohmann::json> import_open(Shell& shell, ImportSlot& slot, const Limits& limits) {
  auto chosen = shell.choose_file(kExportRequest);
  if (!chosen) return Error{chosen.error()};
  // Cancelling returns before the slot is touched, so an import already open stays usable.
  if (!chosen.value()) return nlohmann::json(nullptr);
  const std::filesystem::path path = *chosen.value();
  const std::string name = replace_invalid_utf8(path.filename().string());
  {
    // The last import's file is let go before the next one is read, so two never sit in memory.
    std::lock_guard lock(slot.mutex);
    slot.open.reset();
    slot.id = 0;
  }
  (void)shell.emit(std::string(kReadingEvent), {{"name", name}});
  auto opened = open_export(path, limits);
  if (!opened) return Error{opened.error()};
  std::lock_guard lock(slot.mutex);
  slot.open = std::move(opened.value());
  slot.next = 0;
  // Counting up from last_id, which closing leaves alone, gives 1, 2, 3: a replaced import's id
  // matches no later one, and 0 still means none.
  slot.id = ++slot.last_id;
  return nlohmann::json{{"id", slot.id},
                        {"name", name},
                        {"site", std::string(slot.open->site())},
                        {"total", slot.open->conversations().size()},
                        {"unreadable", slot.open->unreadable()}};
}

Result<std::string> import_next(ImportSlot& slot, std::uint64_t id, std::size_t max_bytes) {
  std::lock_guard lock(slot.mutex);
  // The null check matters for id 0, which equals an empty slot's id.
  if (!slot.open || slot.id != id) return Error{"this import has ended"};
  return slot.open->batch(&slot.next, max_bytes);
}

void import_close(ImportSlot& slot, std::uint64_t id) {
  std::lock_guard lock(slot.mutex);
  if (slot.id != id) return;
  slot.open.reset();
  slot.id = 0;
}

}  // namespace murmuro::importer
