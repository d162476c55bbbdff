#include "core/command_handlers.hpp"

#include "core/bridge.hpp"
#include "core/library/export.hpp"
#include "core/library/library_store.hpp"
#include "core/opener.hpp"
#include "core/views.hpp"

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

}  // namespace

Answer handle_ai_load(CommandContext& context, json& args) {
  return null_or_error(ai_load(context.shell, context.state, text_arg(args, "key"), optional_text_arg(args, "url")));
}

Answer handle_ai_place(CommandContext& context, json& args) {
  return null_or_error(ai_place(context.shell, context.state, decode_placements(args.at("placements"))));
}

Answer handle_ai_url(CommandContext& context, json& args) {
  auto url = ai_url(context.shell, text_arg(args, "key"));
  return url ? json(*url) : json(nullptr);
}

Answer handle_ai_eval(CommandContext& context, json& args) {
  auto handed = ai_eval(context.shell, text_arg(args, "key"), text_arg(args, "js"));
  if (!handed) return Error{handed.error()};
  return json(handed.value());
}

Answer handle_app_info(CommandContext& context, json&) { return app_info(context.shell); }

Answer handle_open_external(CommandContext& context, json& args) {
  return null_or_error(open_external(context.shell, text_arg(args, "url")));
}

Answer handle_bridge(CommandContext& context, json& args) {
  return null_or_error(bridge(context.shell, context.origin.view_label, text_arg(args, "data")));
}

Answer handle_lib_load(CommandContext& context, json&) {
  auto dir = context.shell.data_dir();
  if (!dir) return Error{dir.error()};
  auto loaded = library::lib_load(dir.value());
  if (!loaded) return Error{loaded.error()};
  auto& text = loaded.value();
  return text ? json(std::move(*text)) : json(nullptr);
}

Answer handle_lib_save(CommandContext& context, json& args) {
  auto dir = context.shell.data_dir();
  if (!dir) return Error{dir.error()};
  return null_or_error(library::lib_save(dir.value(), text_arg(args, "data")));
}

Answer handle_lib_export(CommandContext& context, json& args) {
  // A bad name is refused before the Downloads folder is looked up, so it gets "bad name" even on
  // a desktop without one.
  const std::string safe = library::safe_export_name(text_arg(args, "name"));
  if (safe.empty() || safe.front() == '.') return Error{"bad name"};
  auto dir = context.shell.downloads_dir();
  if (!dir) return Error{dir.error()};
  auto written = library::lib_export(dir.value(), text_arg(args, "name"), text_arg(args, "data"));
  if (!written) return Error{written.error()};
  return json(std::move(written.value()));
}

}  // namespace murmuro
