#include "core/views.hpp"

#include <cmath>

#include "core/config.hpp"
#include "core/registry.hpp"

namespace murmuro {

namespace {

Rect initial_rect(State& state, std::string_view ai_id) {
  std::lock_guard lock(state.mutex);
  auto found = state.placements.find(std::string(ai_id));
  if (found == state.placements.end()) return kDefaultAiViewRect;
  const Rect& remembered = found->second;
  return {remembered.x, remembered.y, at_least_min_size(remembered.w), at_least_min_size(remembered.h)};
}

std::optional<double> remembered_zoom(State& state, std::string_view ai_id) {
  std::lock_guard lock(state.mutex);
  auto found = state.zoom_levels.find(std::string(ai_id));
  if (found == state.zoom_levels.end() || found->second == 1) return std::nullopt;
  return found->second;
}

// `text` parsed, when it is a web address on the site of `key`.
Result<url::Url> site_address(std::string_view key, std::string_view text) {
  auto parsed = url::parse_url(text);
  if (!parsed) return Error{parsed.error()};
  const url::Url& address = parsed.value();
  if (address.scheme() != "https" && address.scheme() != "http") return Error{"only web addresses"};
  auto service = service_of_host(address.host_serialized());
  if (!service || *service != key) return Error{"not this AI's site"};
  return parsed;
}

std::optional<std::string> unloaded_address(State& state, std::string_view ai_id) {
  std::lock_guard lock(state.mutex);
  auto found = state.unloaded.find(std::string(ai_id));
  if (found == state.unloaded.end()) return std::nullopt;
  return found->second;
}

// Creates the missing view of `key` (the caller holds State's lifecycle lock) at `address`, else
// at the address its unloaded view showed, else at the home address. A remembered address that is
// no longer one of the AI's own pages (a sign-in page, or one that could not be read) gives way
// to the home address.
Status create_missing_view(Shell& shell, State& state, std::string_view key, const url::Url* address) {
  std::optional<url::Url> remembered;
  if (!address) {
    if (auto text = unloaded_address(state, key)) {
      if (auto parsed = site_address(key, *text)) remembered = std::move(parsed).value();
    }
  }
  auto created = create_ai_view(shell, state, key, address ? address : (remembered ? &*remembered : nullptr));
  if (!created) return Error{created.error()};
  std::lock_guard lock(state.mutex);
  state.unloaded.erase(std::string(key));
  return {};
}

}  // namespace

std::string ai_label(std::string_view ai_id) {
  std::string label(config::kAiLabelPrefix);
  label += ai_id;
  return label;
}

double at_least_min_size(double size) {
  // Written so that NaN, which fails every comparison, is raised too.
  return size >= kMinAiViewSize ? size : kMinAiViewSize;
}

Result<std::string> create_ai_view(Shell& shell, State& state, std::string_view ai_id, const url::Url* address) {
  if (!shell.has_main_window()) return Error{"main window missing"};
  ViewSpec wanted;
  wanted.label = ai_label(ai_id);
  wanted.ai_id = std::string(ai_id);
  wanted.start_url = address ? address->href() : std::string(home_address_of(ai_id));
  wanted.rect = initial_rect(state, ai_id);
  wanted.visible = false;
  // Two calls may race to create the same view; the shell refuses the second by its label.
  if (Status created = shell.create_view(wanted); !created) return Error{created.error()};
  // The view is created hidden; hiding it again keeps a platform that ignores the flag right. A
  // view that failed to hide is still usable; the next ai_place puts it right.
  (void)shell.hide(wanted.label);
  // Set before the first page draws, so a zoomed site never shows at 100 % first. A view whose
  // level could not be set still works, at the engine's own size.
  if (auto level = remembered_zoom(state, ai_id)) (void)shell.set_zoom(wanted.label, *level);
  return wanted.label;
}

Status ai_load(Shell& shell, State& state, std::string_view key, const std::optional<std::string>& url) {
  if (!is_known_ai(key)) return Error{"unknown AI"};
  auto parsed = site_address(key, url ? std::string_view(*url) : home_address_of(key));
  if (!parsed) return Error{parsed.error()};
  const url::Url& address = parsed.value();

  // The view is given the parser's serialisation, so the engine loads exactly the address that
  // passed the checks above and not its own reading of the raw text.
  std::lock_guard lifecycle(state.lifecycle);
  const std::string label = ai_label(key);
  if (shell.has_view(label)) return shell.navigate(label, address.href());
  return create_missing_view(shell, state, key, url ? &address : nullptr);
}

Status ai_place(Shell& shell, State& state, const std::vector<Placement>& placements) {
  {
    std::lock_guard lock(state.mutex);
    state.shown.clear();
    for (const auto& placement : placements) {
      state.placements[placement.key] = placement.rect;
      if (is_known_ai(placement.key)) state.shown.insert(placement.key);
    }
  }

  for (const auto& service : ai_registry()) {
    bool named = false;
    for (const auto& placement : placements) named = named || placement.key == service.id;
    const std::string label = ai_label(service.id);
    if (!named && shell.has_view(label)) (void)shell.hide(label);
  }

  for (const auto& placement : placements) {
    if (!is_known_ai(placement.key)) continue;
    const std::string label = ai_label(placement.key);
    {
      std::lock_guard lifecycle(state.lifecycle);
      if (!shell.has_view(label)) {
        if (Status created = create_missing_view(shell, state, placement.key, nullptr); !created) return created;
      }
    }
    const Rect& r = placement.rect;
    if (Status s = shell.place(label, {r.x, r.y, at_least_min_size(r.w), at_least_min_size(r.h)}, true); !s) return s;
  }
  return {};
}

std::optional<std::string> ai_url(Shell& shell, State& state, std::string_view key) {
  if (auto remembered = unloaded_address(state, key)) return remembered;
  auto current = shell.current_url(ai_label(key));
  if (!current) return std::nullopt;
  // Answer the serialised form; an address the parser cannot read is passed on as the engine
  // gave it.
  auto parsed = url::parse_url(*current);
  return parsed ? parsed.value().href() : *current;
}

Result<bool> ai_eval(Shell& shell, State& state, std::string_view key, const std::string& js) {
  // A script is never a reason to bring a view back: its page would be a new one, without the
  // state the script was written for.
  if (unloaded_address(state, key)) return Error{"not loaded"};
  const std::string label = ai_label(key);
  if (!shell.has_view(label)) return false;
  if (Status handed = shell.eval(label, js); !handed) return Error{handed.error()};
  return true;
}

Result<bool> ai_zoom(Shell& shell, State& state, std::string_view key, double level) {
  if (!is_known_ai(key)) return Error{"unknown AI"};
  // Written so that NaN, which fails every comparison, is refused too.
  if (!(level >= kMinZoom && level <= kMaxZoom)) return Error{"zoom level must be between 0.5 and 3"};
  {
    std::lock_guard lock(state.mutex);
    state.zoom_levels[std::string(key)] = level;
  }
  const std::string label = ai_label(key);
  if (!shell.has_view(label)) return false;
  if (Status set = shell.set_zoom(label, level); !set) return Error{set.error()};
  return true;
}

Result<std::string> ai_unload(Shell& shell, State& state, std::string_view key) {
  if (!is_known_ai(key)) return Error{"unknown AI"};
  std::lock_guard lifecycle(state.lifecycle);
  if (auto remembered = unloaded_address(state, key)) return *remembered;
  {
    std::lock_guard lock(state.mutex);
    if (state.shown.count(std::string(key))) return Error{"the view is on screen"};
  }
  const std::string label = ai_label(key);
  if (!shell.has_view(label)) return Error{"no view to unload"};
  // An address that cannot be read brings the view back at its home page.
  std::string address = ai_url(shell, state, key).value_or(std::string(home_address_of(key)));
  // Remembered first, so a call that finds the view gone already finds it unloaded.
  {
    std::lock_guard lock(state.mutex);
    state.unloaded[std::string(key)] = address;
  }
  if (Status destroyed = shell.destroy_view(label); !destroyed) {
    std::lock_guard lock(state.mutex);
    state.unloaded.erase(std::string(key));
    return Error{destroyed.error()};
  }
  return address;
}

}  // namespace murmuro
