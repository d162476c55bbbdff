// The handlers behind the command table. Each receives arguments that the dispatcher has
// already checked against the table, so it reads them without further type checks.
#pragma once

#include "core/commands.hpp"

namespace murmuro {

Answer handle_ai_load(CommandContext& context, nlohmann::json& args);
Answer handle_ai_place(CommandContext& context, nlohmann::json& args);
Answer handle_ai_url(CommandContext& context, nlohmann::json& args);
Answer handle_ai_eval(CommandContext& context, nlohmann::json& args);
Answer handle_app_info(CommandContext& context, nlohmann::json& args);
Answer handle_open_external(CommandContext& context, nlohmann::json& args);
Answer handle_open_data_dir(CommandContext& context, nlohmann::json& args);
Answer handle_bridge(CommandContext& context, nlohmann::json& args);
Answer handle_lib_load(CommandContext& context, nlohmann::json& args);
Answer handle_lib_save(CommandContext& context, nlohmann::json& args);
Answer handle_lib_export(CommandContext& context, nlohmann::json& args);

}  // namespace murmuro
