#include "core/command_handlers.hpp"

namespace murmuro {

namespace {
const Error kNotYet{"not available in this build yet"};
}

Answer handle_ai_load(CommandContext&, nlohmann::json&) { return kNotYet; }
Answer handle_ai_place(CommandContext&, nlohmann::json&) { return kNotYet; }
Answer handle_ai_url(CommandContext&, nlohmann::json&) { return kNotYet; }
Answer handle_ai_eval(CommandContext&, nlohmann::json&) { return kNotYet; }
Answer handle_open_external(CommandContext&, nlohmann::json&) { return kNotYet; }
Answer handle_bridge(CommandContext&, nlohmann::json&) { return kNotYet; }
Answer handle_lib_load(CommandContext&, nlohmann::json&) { return kNotYet; }
Answer handle_lib_save(CommandContext&, nlohmann::json&) { return kNotYet; }
Answer handle_lib_export(CommandContext&, nlohmann::json&) { return kNotYet; }

Answer handle_app_info(CommandContext& context, nlohmann::json&) {
  auto dir = context.shell.data_dir();
  return nlohmann::json{{"version", "1.0.0"}, {"os", "linux"}, {"dataDir", dir.ok() ? dir.value().string() : ""}};
}

}  // namespace murmuro
