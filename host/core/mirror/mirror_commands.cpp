/*
 * Runs the page's commands on the Markdown folder: choose it, write a batch of chats to it, open
 * it and empty it. Choosing comes first, because it records the path in the app's data directory,
 * and the other three go ahead only when the page names that same path. Writing first turns the
 * batch into chats and ids to remove, then hands them to the folder's one Mirror through
 * with_mirror, which lets one call run at a time. Failures come back as Error values, and the
 * results as small JSON objects.
 */
#include "core/mirror/mirror_commands.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "core/library/file_io.hpp"
#include "core/library/library_store.hpp"
#include "core/mirror/mirror.hpp"
#include "core/opener.hpp"
#include "core/utf8.hpp"

namespace murmuro::mirror {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string display(const fs::path& folder) { return display_path(folder, home_folder()); }

// The folder recorded by the last choice, or nothing.
std::optional<fs::path> chosen_folder(Shell& shell) {
  auto dir = shell.data_dir();
  if (!dir) return std::nullopt;
  auto text = library::read_file(dir.value() / kChoiceFile);
  // An unreadable or empty record counts as no choice, so the commands refuse until a folder is
  // chosen.
  if (!text || text->empty()) return std::nullopt;
  return fs::path(*text);
}

// The folder the page names, when it is the chosen one.
Result<fs::path> checked_folder(Shell& shell, std::string_view folder) {
  const fs::path wanted{std::string(folder)};
  if (auto checked = check_folder(wanted); !checked) return Error{checked.error()};
  // With no recorded choice the left side is nullopt, which differs from every path, so this also
  // refuses then. The paths must match element by element, with no symbolic links resolved.
  if (chosen_folder(shell) != wanted) return Error{"choose the folder again"};
  return wanted;
}

// Writes a temporary file in the same directory and renames it over the old record, so a failed
// write leaves the previous choice in place.
Status record_choice(Shell& shell, const fs::path& folder) {
  auto dir = shell.data_dir();
  if (!dir) return Error{dir.error()};
  if (auto prepared = library::prepare_data_dir(dir.value()); !prepared) return prepared;
  const fs::path target = dir.value() / kChoiceFile;
  const fs::path temporary = dir.value() / (std::string(kChoiceFile) + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << folder.native();
    // Also catches a failed open, since the stream is then already in a failed state. The block
    // closes the file before the rename.
    if (!out.flush()) return Error{"cannot record the folder"};
  }
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) return Error{ec.message()};
  return {};
}

// How many bytes of UTF-8 at the start of `text` hold `units` UTF-16 code units; npos when the
// text is shorter.
std::size_t bytes_for_units(std::string_view text, std::size_t units) {
  std::size_t at = 0;
  while (units > 0) {
    if (at >= text.size()) return std::string_view::npos;
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t counts = length == 4 ? 2 : 1;
    // The count would end inside a surrogate pair. For "é😀", 3 units give 2 + 4 = 6 bytes, but 2
    // units leave 1 after "é", too few for the emoji.
    if (counts > units) return std::string_view::npos;
    units -= counts;
    at += length;
  }
  // The last character may claim more bytes than the text has left.
  return at <= text.size() ? at : std::string_view::npos;
}

// The batch: one line of JSON {"chats": [{id, ai, day, title, length}], "removed": [id, ...],
// "last": bool}, then the chats' texts one after another, each `length` UTF-16 code units long
// (the page's own measure), so the Markdown crosses without being escaped and parsed as JSON.
struct Batch {
  std::vector<ChatFile> chats;
  std::vector<std::string> removed;
  bool last = true;
};

Result<Batch> read_batch(std::string_view text) {
  const std::size_t line_end = text.find('\n');
  // With exceptions off, bad JSON gives a discarded value, which fails the object check below.
  json header = json::parse(text.substr(0, line_end), nullptr, false);
  if (!header.is_object()) return Error{"bad batch: not a JSON object"};
  // Without a newline there are no texts, which is enough for a batch that only removes chats.
  std::string_view body = line_end == std::string_view::npos ? std::string_view() : text.substr(line_end + 1);
  Batch batch;
  const json& list = header.value("chats", json::array());
  if (!list.is_array()) return Error{"bad batch: chats must be a list"};
  batch.chats.reserve(list.size());
  for (const auto& item : list) {
    if (!item.is_object()) return Error{"bad batch: a chat must be an object"};
    auto field = [&](const char* key) -> std::optional<std::string> {
      auto found = item.find(key);
      if (found == item.end() || !found->is_string()) return std::nullopt;
      return found->get<std::string>();
    };
    auto id = field("id"), ai = field("ai"), day = field("day"), title = field("title");
    auto length = item.find("length");
    // The day, title and AI name may be empty strings, but the id may not. A negative or
    // fractional length is refused.
    if (!id || id->empty() || !ai || !day || !title || length == item.end() || !length->is_number_unsigned()) {
      return Error{"bad batch: a chat needs id, ai, day, title and length"};
    }
    const std::size_t bytes = bytes_for_units(body, length->get<std::size_t>());
    if (bytes == std::string_view::npos) return Error{"bad batch: the texts are shorter than their lengths"};
    batch.chats.push_back(
        {std::move(*id), std::move(*ai), std::move(*day), std::move(*title), std::string(body.substr(0, bytes))});
    // Moves on to the next chat's text: with lengths 2 and 3 over "abcde", the first chat gets
    // "ab" and the second "cde".
    body.remove_prefix(bytes);
  }
  // The lengths must use up the body exactly, so a miscount fails the whole batch before anything
  // is written.
  if (!body.empty()) return Error{"bad batch: text after the last chat"};
  for (const auto& id : header.value("removed", json::array())) {
    if (!id.is_string()) return Error{"bad batch: removed must list ids"};
    batch.removed.push_back(id.get<std::string>());
  }
  batch.last = header.value("last", true);
  return batch;
}

}  // namespace

Result<json> mirror_choose(Shell& shell) {
  auto chosen = shell.choose_folder("Choose a folder for your Markdown chats");
  if (!chosen) return Error{chosen.error()};
  // No folder picked: the page gets null and the recorded choice stays as it was.
  if (!chosen.value()) return json(nullptr);
  fs::path folder = chosen.value()->lexically_normal();
  // "/a/b/" becomes "/a/b", while "/" has no relative part and stays. A path with a trailing slash
  // compares unequal to one without, which would make checked_folder refuse it.
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();  // no trailing "/"
  if (auto checked = check_folder(folder); !checked) return Error{checked.error()};
  struct stat info {};
  // stat follows symbolic links, so a link to a folder is accepted.
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Error{"not a folder"};
  if (auto recorded = record_choice(shell, folder); !recorded) return Error{recorded.error()};
  // A folder kept before (its manifest read now) names how many chats it holds already.
  const std::size_t chats = with_mirror(folder, [](Mirror& mirror) {
    auto counted = mirror.write({}, {});
    // If the empty write fails, the choice still stands and the count is what the Mirror knows so
    // far.
    return counted ? counted.value().chats : mirror.chats();
  });
  return json{{"folder", replace_invalid_utf8(folder.string())}, {"display", display(folder)}, {"chats", chats}};
}

Result<json> mirror_write(Shell& shell, std::string_view folder, std::string_view batch) {
  auto where = checked_folder(shell, folder);
  if (!where) return Error{where.error()};
  auto read = read_batch(batch);
  if (!read) return Error{read.error()};
  const Batch& parts = read.value();
  auto outcome =
      with_mirror(where.value(), [&](Mirror& mirror) { return mirror.write(parts.chats, parts.removed, parts.last); });
  if (!outcome) return Error{outcome.error()};
  const Outcome& done = outcome.value();
  json beside = json::array();
  // File names may hold any bytes, and by default the JSON library throws when it serializes a
  // string that is not valid UTF-8.
  for (const auto& path : done.beside) beside.push_back(replace_invalid_utf8(path));
  return json{{"written", done.written}, {"unchanged", done.unchanged}, {"trashed", done.trashed},
              {"beside", beside},        {"chats", done.chats},         {"display", display(where.value())}};
}

Status mirror_open(Shell& shell, std::string_view folder) {
  auto where = checked_folder(shell, folder);
  if (!where) return Error{where.error()};
  open_or_report(shell, file_url(where.value()));
  return {};
}

// The recorded choice is kept, so the page can write to the same folder again without choosing it
// anew.
Result<json> mirror_empty(Shell& shell, std::string_view folder) {
  auto where = checked_folder(shell, folder);
  if (!where) return Error{where.error()};
  auto emptied = with_mirror(where.value(), [](Mirror& mirror) { return mirror.empty(); });
  if (!emptied) return Error{emptied.error()};
  return json{{"removed", emptied.value().removed}, {"kept", emptied.value().kept}};
}

}  // namespace murmuro::mirror
