#include "core/bridge.hpp"

#include <string>

#include "core/config.hpp"

namespace murmuro {

nlohmann::json ai_msg_payload(std::string_view key, std::string_view url, std::string_view data) {
  return nlohmann::json{{"key", key}, {"url", url}, {"data", data}};
}

Status bridge(Shell& shell, std::string_view view_label, std::string_view data) {
  // The label is the platform's, so a page cannot pretend to be another service's view.
  if (!view_label.starts_with(config::kAiLabelPrefix)) return Error{"not an AI view"};
  if (data.size() > kBridgeMaxBytes) return Error{"too big"};
  const std::string label(view_label);
  const std::string url = shell.current_url(label).value_or(std::string());
  return shell.emit(std::string(kAiMsgEvent),
                    ai_msg_payload(view_label.substr(config::kAiLabelPrefix.size()), url, data));
}

}  // namespace murmuro
