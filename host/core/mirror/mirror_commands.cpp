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
  if (!text || text->empty()) return std::nullopt;
  return fs::path(*text);
}

// The folder the page names, when it is the chosen one.
Result<fs::path> checked_folder(Shell& shell, std::string_view folder) {
  const fs::path wanted{std::string(folder)};
  if (auto checked = check_folder(wanted); !checked) return Error{checked.error()};
  if (chosen_folder(shell) != wanted) return Error{"choose the folder again"};
  return wanted;
}

Status record_choice(Shell& shell, const fs::path& folder) {
  auto dir = shell.data_dir();
  if (!dir) return Error{dir.error()};
  if (auto prepared = library::prepare_data_dir(dir.value()); !prepared) return prepared;
  const fs::path target = dir.value() / kChoiceFile;
  const fs::path temporary = dir.value() / (std::string(kChoiceFile) + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << folder.native();
    if (!out.flush()) return Error{"cannot record the folder"};
  }
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) return Error{ec.message()};
  return {};
}

Result<std::vector<ChatFile>> read_chats(const json& list) {
  std::vector<ChatFile> chats;
  if (!list.is_array()) return Error{"bad batch: chats must be a list"};
  chats.reserve(list.size());
  for (const auto& item : list) {
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto found = item.find(key);
      if (found == item.end() || !found->is_string()) return std::nullopt;
      return found->get<std::string>();
    };
    if (!item.is_object()) return Error{"bad batch: a chat must be an object"};
    auto id = text("id"), ai = text("ai"), day = text("day"), title = text("title"), body = text("text");
    if (!id || id->empty() || !ai || !day || !title || !body) {
      return Error{"bad batch: a chat needs id, ai, day, title and text"};
    }
    chats.push_back({std::move(*id), std::move(*ai), std::move(*day), std::move(*title), std::move(*body)});
  }
  return chats;
}

}  // namespace

Result<json> mirror_choose(Shell& shell) {
  auto chosen = shell.choose_folder("Choose a folder for your Markdown chats");
  if (!chosen) return Error{chosen.error()};
  if (!chosen.value()) return json(nullptr);
  fs::path folder = chosen.value()->lexically_normal();
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();  // no trailing "/"
  if (auto checked = check_folder(folder); !checked) return Error{checked.error()};
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return Error{"not a folder"};
  if (auto recorded = record_choice(shell, folder); !recorded) return Error{recorded.error()};
  const std::size_t chats = with_mirror(folder, [](Mirror& mirror) { return mirror.chats(); });
  return json{{"folder", replace_invalid_utf8(folder.string())}, {"display", display(folder)}, {"chats", chats}};
}

Result<json> mirror_write(Shell& shell, std::string_view folder, std::string_view batch) {
  auto where = checked_folder(shell, folder);
  if (!where) return Error{where.error()};
  json parsed = json::parse(batch, nullptr, false);
  if (!parsed.is_object()) return Error{"bad batch: not a JSON object"};
  auto chats = read_chats(parsed.value("chats", json::array()));
  if (!chats) return Error{chats.error()};
  std::vector<std::string> removed;
  for (const auto& id : parsed.value("removed", json::array())) {
    if (!id.is_string()) return Error{"bad batch: removed must list ids"};
    removed.push_back(id.get<std::string>());
  }
  auto outcome = with_mirror(where.value(), [&](Mirror& mirror) { return mirror.write(chats.value(), removed); });
  if (!outcome) return Error{outcome.error()};
  const Outcome& done = outcome.value();
  json beside = json::array();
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

Result<json> mirror_empty(Shell& shell, std::string_view folder) {
  auto where = checked_folder(shell, folder);
  if (!where) return Error{where.error()};
  auto emptied = with_mirror(where.value(), [](Mirror& mirror) { return mirror.empty(); });
  if (!emptied) return Error{emptied.error()};
  return json{{"removed", emptied.value().removed}, {"kept", emptied.value().kept}};
}

}  // namespace murmuro::mirror
