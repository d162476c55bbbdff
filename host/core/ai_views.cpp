#include "core/ai_views.hpp"

#include <cmath>

#include "core/config.hpp"
#include "core/registry.hpp"

namespace murmuro {

namespace {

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

std::optional<Rect> AiViews::remembered_rect(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto found = placements_.find(key);
  if (found == placements_.end()) return std::nullopt;
  return found->second;
}

double AiViews::zoom_level(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto found = zoom_levels_.find(key);
  return found == zoom_levels_.end() ? 1 : found->second;
}

std::optional<std::string> AiViews::unloaded_address(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto found = unloaded_.find(key);
  if (found == unloaded_.end()) return std::nullopt;
  return found->second;
}

Rect AiViews::initial_rect(std::string_view ai_id) {
  auto remembered = remembered_rect(ai_id);
  if (!remembered) return kDefaultAiViewRect;
  return {remembered->x, remembered->y, at_least_min_size(remembered->w), at_least_min_size(remembered->h)};
}

Result<std::string> AiViews::create(std::string_view ai_id, const url::Url* address) {
  if (!shell_.has_main_window()) return Error{"main window missing"};
  ViewSpec wanted;
  wanted.label = ai_label(ai_id);
  wanted.ai_id = std::string(ai_id);
  wanted.start_url = address ? address->href() : std::string(home_address_of(ai_id));
  wanted.rect = initial_rect(ai_id);
  wanted.visible = false;
  // Given at creation, so a zoomed site never shows at 100 % first.
  wanted.zoom = zoom_level(ai_id);
  // Two calls may race to create the same view; the shell refuses the second by its label.
  if (Status created = shell_.create_view(wanted); !created) return Error{created.error()};
  return wanted.label;
}

// Creates the missing view of `key` (the caller holds the lifecycle lock) at `address`, else at
// the address its unloaded view showed, else at the home address. A remembered address that is no
// longer one of the AI's own pages (a sign-in page, or one that could not be read) gives way to
// the home address.
Status AiViews::create_missing(std::string_view key, const url::Url* address) {
  std::optional<url::Url> remembered;
  if (!address) {
    if (auto text = unloaded_address(key)) {
      if (auto parsed = site_address(key, *text)) remembered = std::move(parsed).value();
    }
  }
  auto created = create(key, address ? address : (remembered ? &*remembered : nullptr));
  if (!created) return Error{created.error()};
  std::lock_guard lock(mutex_);
  unloaded_.erase(std::string(key));
  return {};
}

Status AiViews::load(std::string_view key, const std::optional<std::string>& url) {
  if (!is_known_ai(key)) return Error{"unknown AI"};
  auto parsed = site_address(key, url ? std::string_view(*url) : home_address_of(key));
  if (!parsed) return Error{parsed.error()};
  const url::Url& address = parsed.value();

  // The view is given the parser's serialisation, so the engine loads exactly the address that
  // passed the checks above and not its own reading of the raw text.
  std::lock_guard lifecycle(lifecycle_);
  const std::string label = ai_label(key);
  if (shell_.has_view(label)) return shell_.navigate(label, address.href());
  return create_missing(key, url ? &address : nullptr);
}

Status AiViews::place(const std::vector<Placement>& placements) {
  {
    std::lock_guard lock(mutex_);
    shown_.clear();
    for (const auto& placement : placements) {
      placements_[placement.key] = placement.rect;
      if (is_known_ai(placement.key)) shown_.insert(placement.key);
    }
  }

  for (const auto& service : ai_registry()) {
    bool named = false;
    for (const auto& placement : placements) named = named || placement.key == service.id;
    const std::string label = ai_label(service.id);
    if (!named && shell_.has_view(label)) (void)shell_.hide(label);
  }

  for (const auto& placement : placements) {
    if (!is_known_ai(placement.key)) continue;
    const std::string label = ai_label(placement.key);
    {
      std::lock_guard lifecycle(lifecycle_);
      if (!shell_.has_view(label)) {
        if (Status created = create_missing(placement.key, nullptr); !created) return created;
      }
    }
    const Rect& r = placement.rect;
    if (Status s = shell_.place(label, {r.x, r.y, at_least_min_size(r.w), at_least_min_size(r.h)}, true); !s) return s;
  }
  return {};
}

std::optional<std::string> AiViews::url(std::string_view key) {
  if (auto remembered = unloaded_address(key)) return remembered;
  auto current = shell_.current_url(ai_label(key));
  if (!current) return std::nullopt;
  // Answer the serialised form; an address the parser cannot read is passed on as the engine
  // gave it.
  auto parsed = url::parse_url(*current);
  return parsed ? parsed.value().href() : *current;
}

Result<bool> AiViews::eval(std::string_view key, const std::string& js) {
  // A script is never a reason to bring a view back: its page would be a new one, without the
  // state the script was written for.
  if (unloaded_address(key)) return Error{"not loaded"};
  const std::string label = ai_label(key);
  if (!shell_.has_view(label)) return false;
  if (Status handed = shell_.eval(label, js); !handed) return Error{handed.error()};
  return true;
}

Result<bool> AiViews::zoom(std::string_view key, double level) {
  if (!is_known_ai(key)) return Error{"unknown AI"};
  // Written so that NaN, which fails every comparison, is refused too.
  if (!(level >= kMinZoom && level <= kMaxZoom)) return Error{"zoom level must be between 0.5 and 3"};
  {
    std::lock_guard lock(mutex_);
    zoom_levels_[std::string(key)] = level;
  }
  const std::string label = ai_label(key);
  if (!shell_.has_view(label)) return false;
  if (Status set = shell_.set_zoom(label, level); !set) return Error{set.error()};
  return true;
}

Result<std::string> AiViews::unload(std::string_view key) {
  if (!is_known_ai(key)) return Error{"unknown AI"};
  std::lock_guard lifecycle(lifecycle_);
  if (auto remembered = unloaded_address(key)) return *remembered;
  {
    std::lock_guard lock(mutex_);
    if (shown_.count(key)) return Error{"the view is on screen"};
  }
  const std::string label = ai_label(key);
  if (!shell_.has_view(label)) return Error{"no view to unload"};
  // An address that cannot be read brings the view back at its home page.
  std::string address = url(key).value_or(std::string(home_address_of(key)));
  // Remembered first, so a call that finds the view gone already finds it unloaded.
  {
    std::lock_guard lock(mutex_);
    unloaded_[std::string(key)] = address;
  }
  if (Status destroyed = shell_.destroy_view(label); !destroyed) {
    std::lock_guard lock(mutex_);
    unloaded_.erase(std::string(key));
    return Error{destroyed.error()};
  }
  return address;
}

}  // namespace murmuro
