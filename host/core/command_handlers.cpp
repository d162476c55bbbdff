// The commands behind the table: each handler receives arguments that the dispatcher has already
// checked against the table, so it reads them without further type checks. The table itself sits
// at the end, beside the handlers it names.
#include "core/commands.hpp"

#include <cstdint>

#include "core/bridge.hpp"
#include "core/import/import_session.hpp"
#include "core/library/export.hpp"
#include "core/library/library_patch.hpp"
#include "core/library/library_store.hpp"
#include "core/mirror/mirror_commands.hpp"
#include "core/opener.hpp"
#include "core/platform/paths.hpp"
#include "core/utf8.hpp"

namespace murmuro {

namespace {

using nlohmann::json;

// Arguments have been checked against the table, so these reads cannot fail.
const std::string& text_arg(const json& args, const char* name) { return args.at(name).get_ref<const std::string&>(); }

std::optional<std::string> optional_text_arg(const json& args, const char* name) {
  auto found = args.find(name);
  if (found == args.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();
}

Answer null_or_error(const Status& status) {
  if (!status) return Error{status.error()};
  return json(nullptr);
}

// A checked `placements` argument as the views' placements.
std::vector<Placement> decode_placements(const json& list) {
  std::vector<Placement> placements;
  placements.reserve(list.size());
  for (const auto& item : list) {
    placements.push_back({item.at("key").get<std::string>(),
                          {item.at("x").get<double>(), item.at("y").get<double>(), item.at("w").get<double>(),
                           item.at("h").get<double>()}});
  }
  return placements;
}

// A ticket or an import id as the page sends it back: a whole number from 1 up that a page's
// number holds exactly; anything else is 0, which names nothing.
std::uint64_t whole_id_arg(const json& args, const char* name) {
  const double id = args.at(name).get<double>();
  return id >= 1 && id <= 9007199254740991.0 && id == static_cast<double>(static_cast<std::uint64_t>(id))
             ? static_cast<std::uint64_t>(id)
             : 0;
}

Answer handle_ai_load(CommandContext& context, json& args) {
  return null_or_error(context.views.load(text_arg(args, "key"), optional_text_arg(args, "url")));
}

Answer handle_ai_place(CommandContext& context, json& args) {
  return null_or_error(context.views.place(decode_placements(args.at("placements"))));
}

Answer handle_ai_url(CommandContext& context, json& args) {
  auto url = context.views.url(text_arg(args, "key"));
  return url ? json(*url) : json(nullptr);
}

Answer handle_ai_eval(CommandContext& context, json& args) {
  auto handed = context.views.eval(text_arg(args, "key"), text_arg(args, "js"));
  if (!handed) return Error{handed.error()};
  return json(handed.value());
}

Answer handle_ai_zoom(CommandContext& context, json& args) {
  auto set = context.views.zoom(text_arg(args, "key"), args.at("level").get<double>());
  if (!set) return Error{set.error()};
  return json(set.value());
}

Answer handle_ai_unload(CommandContext& context, json& args) {
  auto unloaded = context.views.unload(text_arg(args, "key"));
  if (!unloaded) return Error{unloaded.error()};
  return json{{"url", std::move(unloaded.value())}};
}

Answer handle_app_info(CommandContext& context, json&) { return app_info(context.shell); }

Answer handle_open_external(CommandContext& context, json& args) {
  return null_or_error(open_external(context.shell, text_arg(args, "url")));
}

Answer handle_open_data_dir(CommandContext& context, json&) { return null_or_error(open_data_dir(context.shell)); }

Answer handle_open_saved_folder(CommandContext& context, json& args) {
  return null_or_error(open_saved_folder(context.shell, text_arg(args, "path")));
}

Answer handle_window_controls(CommandContext& context, json&) {
  auto controls = context.shell.window_controls();
  if (!controls) return Error{controls.error()};
  return json{{"start", controls.value().start}, {"end", controls.value().end}};
}

// The main UI's top bar is the window's title bar: a drag from its empty parts moves the window.
Answer handle_window_action(CommandContext& context, json& args) {
  const std::string action = text_arg(args, "action");
  if (action == "move") return null_or_error(context.shell.window_action(WindowAction::move));
  if (action == "maximize") return null_or_error(context.shell.window_action(WindowAction::toggle_maximize));
  if (action == "menu") return null_or_error(context.shell.window_action(WindowAction::menu));
  return Error{argument_error("window_action", "action", "must be \"move\", \"maximize\" or \"menu\"")};
}

// The main UI's toasts, drawn by the window where AI views cover the page's own.
Answer handle_toasts_show(CommandContext& context, json& args) {
  ToastColumn column{{}, args.at("x").get<double>(), args.at("bottom").get<double>()};
  for (const json& item : args.at("toasts")) {
    Toast toast{item.at("id").get<double>(), item.at("text").get<std::string>(), item.value("bad", false), {}};
    for (const json& label : item.value("buttons", json::array())) toast.buttons.push_back(label.get<std::string>());
    column.toasts.push_back(std::move(toast));
  }
  return null_or_error(context.shell.show_toasts(column));
}

// The theme setting of the main UI, for the window's native parts: "system" follows the desktop.
Answer handle_app_theme(CommandContext& context, json& args) {
  const std::string theme = text_arg(args, "theme");
  if (theme == "system") {
    context.shell.set_color_scheme(ColorScheme::desktop);
  } else if (theme == "dark") {
    context.shell.set_color_scheme(ColorScheme::dark);
  } else if (theme == "light") {
    context.shell.set_color_scheme(ColorScheme::light);
  } else {
    return Error{argument_error("app_theme", "theme", "must be \"system\", \"dark\" or \"light\"")};
  }
  return json(nullptr);
}

// Answered later, with the main UI's answer (bridge_reply), unless the message is refused.
Answer handle_bridge(CommandContext& context, json& args) {
  return null_or_error(bridge(context.shell, bridge_answers(), context.origin, text_arg(args, "data"), context.reply));
}

// The main UI's answer to one bridge message; false when that message waits no longer (it was
// answered, or waited too long). A missing value is null.
Answer handle_bridge_reply(CommandContext&, json& args) {
  const std::uint64_t ticket = whole_id_arg(args, "ticket");
  if (ticket == 0) return json(false);
  auto value = args.find("value");
  return json(bridge_answers().answer(ticket, value == args.end() ? json(nullptr) : *value));
}

// Tells the main UI where a damaged library file was kept, so the user learns of it and can
// find it. The event goes out before the command answers; the page listens before it loads.
void report_damaged_copy(Shell& shell, const std::optional<std::filesystem::path>& copy) {
  if (!copy) return;
  (void)shell.emit(std::string(library::kLibraryDamagedEvent),
                   json{{"path", platform::shown_path(*copy)}, {"folder", platform::shown_path(copy->parent_path())}});
}

using LibraryLoad = Result<library::Loaded> (*)(const std::filesystem::path&);

// lib_load and lib_load_lists: the document as `load` gives it, reporting a damaged library kept
// aside and a library that cannot be written.
Answer load_library(CommandContext& context, LibraryLoad load) {
  auto dir = context.shell.data_dir();
  if (!dir) return Error{dir.error()};
  auto loaded = load(dir.value());
  if (!loaded) return Error{loaded.error()};
  report_damaged_copy(context.shell, loaded.value().damaged_copy);
  if (library::is_read_only(dir.value())) {
    (void)context.shell.emit(std::string(library::kLibraryReadOnlyEvent),
                             json{{"folder", platform::shown_path(dir.value())}});
  }
  auto& text = loaded.value().text;
  return text ? json(std::move(*text)) : json(nullptr);
}

Answer handle_lib_load(CommandContext& context, json&) { return load_library(context, library::lib_load); }

Answer handle_lib_load_lists(CommandContext& context, json&) { return load_library(context, library::lib_load_lists); }

// The messages of chats by id, as the text of an object the page parses (see library::lib_chat).
Answer handle_lib_chat(CommandContext& context, json& args) {
  auto dir = context.shell.data_dir();
  if (!dir) return Error{dir.error()};
  auto answer = library::lib_chat(dir.value(), text_arg(args, "ids"));
  if (!answer) return Error{answer.error()};
  return json(std::move(answer.value()));
}

using LibraryWrite = Status (*)(const std::filesystem::path&, std::string_view, std::optional<std::filesystem::path>*);

// lib_save and lib_patch: `write` with the "data" argument, reporting a damaged library it kept aside.
Answer write_library(CommandContext& context, json& args, LibraryWrite write) {
  auto dir = context.shell.data_dir();
  if (!dir) return Error{dir.error()};
  std::optional<std::filesystem::path> damaged_copy;
  const Status saved = write(dir.value(), text_arg(args, "data"), &damaged_copy);
  report_damaged_copy(context.shell, damaged_copy);
  return null_or_error(saved);
}

Answer handle_lib_save(CommandContext& context, json& args) { return write_library(context, args, library::lib_save); }

Answer handle_lib_patch(CommandContext& context, json& args) {
  return write_library(context, args,
                       [](const std::filesystem::path& dir, std::string_view data,
                          std::optional<std::filesystem::path>* damaged_copy) -> Status {
                         auto patched = library::lib_patch(dir, data, damaged_copy);
                         if (!patched) return Error{library::patch_error_text(patched.error())};
                         return {};
                       });
}

Answer handle_lib_wipe(CommandContext& context, json& args) {
  auto dir = context.shell.data_dir();
  if (!dir) return Error{dir.error()};
  return null_or_error(library::lib_wipe(dir.value(), text_arg(args, "data")));
}

Answer handle_ai_clear_data(CommandContext& context, json&) { return null_or_error(context.shell.clear_site_data()); }

// Writes `name` into `folder` as lib_export does and keeps its path for open_saved_folder;
// answers the path. A failure is said with `shown` (the name the user knows) and the folder it
// was meant for, so a bare system reason ("No such file or directory") never stands alone.
Answer save_file(const std::filesystem::path& folder, std::string_view name, const std::string& shown,
                 std::string_view data, const std::optional<std::string>& chat_id) {
  auto written = library::lib_export(folder, name, data, chat_id);
  if (!written) {
    return Error{"Couldn't save " + shown + " in " + platform::shown_path(folder) + ": " + written.error()};
  }
  note_saved_file(written.value());
  return json(std::move(written.value()));
}

Answer handle_lib_export(CommandContext& context, json& args) {
  // A bad name is refused before the Downloads folder is looked up, so it gets "bad name" even on
  // a desktop without one.
  const std::string safe = library::safe_export_name(text_arg(args, "name"));
  if (safe.empty()) return Error{"bad name"};
  auto dir = context.shell.downloads_dir();
  if (!dir) return Error{dir.error()};
  return save_file(dir.value(), text_arg(args, "name"), safe, text_arg(args, "data"), optional_text_arg(args, "id"));
}

// Asks where to save in the desktop's save dialog, which starts in the Downloads folder (the home
// folder when there is none), offering the safe form of the name; writes the file there as
// lib_export does. Answers the path, or null when the user cancelled.
Answer handle_lib_save_as(CommandContext& context, json& args) {
  const std::string safe = library::safe_export_name(text_arg(args, "name"));
  if (safe.empty()) return Error{"bad name"};
  auto downloads = context.shell.downloads_dir();
  if (!downloads) return Error{downloads.error()};
  std::error_code ec;
  std::filesystem::path start = downloads.value();
  if (!std::filesystem::is_directory(start, ec)) start = start.parent_path();
  auto chosen = context.shell.choose_save_file({"Save", safe, start});
  if (!chosen) return Error{chosen.error()};
  if (!chosen.value()) return json(nullptr);
  const std::filesystem::path path = *chosen.value();
  const std::filesystem::path folder = path.parent_path();
  const std::string name = platform::path_text(path.filename());
  if (library::safe_export_name(name).empty()) return Error{"bad name"};
  return save_file(folder, name, name, text_arg(args, "data"), std::nullopt);
}

Answer handle_mirror_choose(CommandContext& context, json&) { return mirror::mirror_choose(context.shell); }

Answer handle_mirror_write(CommandContext& context, json& args) {
  return mirror::mirror_write(context.shell, text_arg(args, "folder"), text_arg(args, "data"));
}

Answer handle_mirror_open(CommandContext& context, json& args) {
  return null_or_error(mirror::mirror_open(context.shell, text_arg(args, "folder")));
}

Answer handle_mirror_empty(CommandContext& context, json& args) {
  return mirror::mirror_empty(context.shell, text_arg(args, "folder"));
}

Answer handle_import_open(CommandContext& context, json&) {
  return importer::import_open(context.shell, context.import);
}

Answer handle_import_next(CommandContext& context, json& args) {
  auto batch = importer::import_next(context.import, whole_id_arg(args, "id"));
  if (!batch) return Error{batch.error()};
  return json(std::move(batch.value()));
}

Answer handle_import_close(CommandContext& context, json& args) {
  importer::import_close(context.import, whole_id_arg(args, "id"));
  return json(nullptr);
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
  using enum Callers;
  using enum RunsOn;
  using enum ArgType;
  // Each row: the name, who may call it, where it runs, its arguments and its handler.
  // clang-format off
  static const std::vector<CommandSpec> table = {
      {"ai_load",       main_ui,  worker,          {{"key", string}, {"url", optional_string}},  handle_ai_load},
      {"ai_place",      main_ui,  worker_in_order, {{"placements", placements}},                 handle_ai_place},
      {"ai_url",        main_ui,  worker,          {{"key", string}},                            handle_ai_url},
      {"ai_eval",       main_ui,  worker,          {{"key", string}, {"js", string}},            handle_ai_eval},
      {"ai_zoom",       main_ui,  worker,          {{"key", string}, {"level", number}},         handle_ai_zoom},
      // In order with ai_place, so a view is never unloaded under a layout that shows it.
      {"ai_unload",     main_ui,  worker_in_order, {{"key", string}},                            handle_ai_unload},
      {"app_info",      main_ui,  ui_thread,       {},                                           handle_app_info},
      {"open_external", main_ui,  ui_thread,       {{"url", string}},                            handle_open_external},
      {"open_data_dir", main_ui,  ui_thread,       {},                                           handle_open_data_dir},
      {"open_saved_folder", main_ui, ui_thread,    {{"path", string}},                           handle_open_saved_folder},
      {"app_theme",     main_ui,  ui_thread,       {{"theme", string}},                          handle_app_theme},
      {"window_controls", main_ui, ui_thread,      {},                                           handle_window_controls},
      {"window_action", main_ui,  ui_thread,       {{"action", string}},                         handle_window_action},
      {"toasts_show",   main_ui,  ui_thread,       {{"toasts", toasts}, {"x", number}, {"bottom", number}},
       handle_toasts_show},
      {"bridge",        ai_sites, ui_thread,       {{"data", string}},                           handle_bridge},
      {"bridge_reply",  main_ui,  ui_thread,       {{"ticket", number}},                         handle_bridge_reply},
      {"lib_load",      main_ui,  worker,          {},                                           handle_lib_load},
      {"lib_load_lists", main_ui, worker,          {},                                           handle_lib_load_lists},
      {"lib_chat",      main_ui,  worker,          {{"ids", string}},                            handle_lib_chat},
      {"lib_save",      main_ui,  worker,          {{"data", string}},                           handle_lib_save},
      {"lib_patch",     main_ui,  worker,          {{"data", string}},                           handle_lib_patch},
      {"lib_wipe",      main_ui,  worker,          {{"data", string}},                           handle_lib_wipe},
      {"ai_clear_data", main_ui,  worker,          {},                                           handle_ai_clear_data},
      {"lib_export",    main_ui,  worker,          {{"name", string}, {"data", string}, {"id", optional_string}},
       handle_lib_export},
      // The save dialog holds its worker until the user answers.
      {"lib_save_as",   main_ui,  worker,          {{"name", string}, {"data", string}},         handle_lib_save_as},
      // The folder chooser holds its worker until the user answers.
      {"mirror_choose", main_ui,  worker,          {},                                           handle_mirror_choose},
      {"mirror_write",  main_ui,  worker,          {{"folder", string}, {"data", string}},       handle_mirror_write},
      {"mirror_open",   main_ui,  ui_thread,       {{"folder", string}},                         handle_mirror_open},
      {"mirror_empty",  main_ui,  worker,          {{"folder", string}},                         handle_mirror_empty},
      // Waits on a worker while the user chooses, then reads the whole file there.
      {"import_open",   main_ui,  worker,          {},                                           handle_import_open},
      {"import_next",   main_ui,  worker,          {{"id", number}},                             handle_import_next},
      {"import_close",  main_ui,  worker,          {{"id", number}},                             handle_import_close},
  };
  // clang-format on
  return table;
}

}  // namespace murmuro
