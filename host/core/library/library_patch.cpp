#include "core/library/library_patch.hpp"

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/json_wire.hpp"
#include "core/library/file_io.hpp"
#include "core/library/library_store.hpp"
#include "core/platform/paths.hpp"

namespace murmuro::library {

namespace fs = std::filesystem;

namespace {

// ---- Reading a well-formed document by its spans ----
// The loaded document has been checked as well-formed JSON, so these only find where values end.

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

// The end of the string whose opening quote is at `at`: the first quote not escaped by an odd
// run of backslashes.
std::size_t skip_string(std::string_view text, std::size_t at) {
  std::size_t from = at + 1;
  for (;;) {
    const void* found = std::memchr(text.data() + from, '"', text.size() - from);
    if (!found) return text.size();
    const std::size_t quote = static_cast<const char*>(found) - text.data();
    std::size_t slashes = 0;
    while (quote - slashes > at + 1 && text[quote - slashes - 1] == '\\') ++slashes;
    if (slashes % 2 == 0) return quote + 1;
    from = quote + 1;
  }
}

std::size_t skip_value(std::string_view text, std::size_t at) {
  const char first = text[at];
  if (first == '"') return skip_string(text, at);
  if (first != '{' && first != '[') {
    while (at < text.size() && !is_space(text[at]) && text[at] != ',' && text[at] != '}' && text[at] != ']') ++at;
    return at;
  }
  int depth = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      at = skip_string(text, at);
      continue;
    }
    ++at;
    if (c == '{' || c == '[') ++depth;
    if ((c == '}' || c == ']') && --depth == 0) return at;
  }
  return at;
}

// The members of the object at `at`, as (raw key without quotes, value span) pairs, in order.
struct Member {
  std::string_view key;
  std::string_view value;
};

std::vector<Member> members_of(std::string_view text, std::size_t at) {
  std::vector<Member> members;
  at = skip_space(text, at + 1);
  while (at < text.size() && text[at] == '"') {
    const std::size_t key_end = skip_string(text, at);
    const std::string_view key = text.substr(at + 1, key_end - at - 2);
    at = skip_space(text, key_end);
    at = skip_space(text, at + 1);  // the colon
    const std::size_t value_end = skip_value(text, at);
    members.push_back({key, text.substr(at, value_end - at)});
    at = skip_space(text, value_end);
    if (at < text.size() && text[at] == ',') at = skip_space(text, at + 1);
  }
  return members;
}

// The text of a JSON string value, its escapes decoded; nothing for any other value.
std::optional<std::string> string_value(std::string_view value) {
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  const std::string_view inner = value.substr(1, value.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  auto parsed = parse_json(value);
  if (!parsed || !parsed.value().is_string()) return std::nullopt;
  return parsed.value().get<std::string>();
}

// Whether the member's key, its escapes decoded, is `name`: another tool may write "t" as
// "\u0074", and a JSON reader (the main UI's among them) reads both alike.
bool key_is(const Member& member, std::string_view name) {
  if (member.key.find('\\') == std::string_view::npos) return member.key == name;
  const std::string quoted = '"' + std::string(member.key) + '"';
  return string_value(quoted) == name;
}

// ---- The held document ----

// Items are kept in four runs, written in this order, as the main UI writes its document.
std::size_t run_of(std::string_view kind) {
  if (kind == "conv") return 0;
  if (kind == "folder") return 1;
  if (kind == "prompt") return 2;
  return 3;
}

bool is_record_kind(std::string_view kind) { return run_of(kind) < 3; }

// The key an item is found by: its kind's length, its kind and its id, so that no two (kind, id)
// pairs share one ("x:y" with "z" and "x" with "y:z" stay two items).
std::string item_key(std::string_view kind, std::string_view id) {
  std::string key = std::to_string(kind.size());
  key += ':';
  key.append(kind);
  key.append(id);
  return key;
}

class HeldDocument {
 public:
  // The members other than "items", as the text of an object.
  std::string head = "{}";

  // Stores one item: in place of the item with its kind and id, or at the end of its run.
  void put(const std::string& kind, const std::string& id, std::string text) {
    Run& run = runs_[run_of(kind)];
    std::string key = item_key(kind, id);
    auto found = run.index.find(key);
    if (found != run.index.end()) {
      run.entries[found->second].text = std::move(text);
      return;
    }
    run.index.emplace(key, run.entries.size());
    run.entries.push_back({std::move(key), std::move(text)});
  }

  void remove(const std::string& kind, const std::string& id) {
    Run& run = runs_[run_of(kind)];
    auto found = run.index.find(item_key(kind, id));
    if (found == run.index.end()) return;
    run.entries[found->second].text.clear();
    run.index.erase(found);
    if (run.entries.size() > 64 && run.index.size() < run.entries.size() / 2) run.compact();
  }

  // The whole document: the head's members, then "items" with every item in order.
  std::string text() const { return text_with(head, {}); }

  // The whole document as `patch` would leave it, without changing this one: a patch is applied
  // only once its document has been written, so a refused or failed patch changes nothing here.
  std::string text_after(const Patch& patch) const { return text_with(patch.head, stage(patch)); }

  // Applies `patch` (once its document is written).
  void apply(Patch& patch) {
    head = std::move(patch.head);
    for (PatchChange& change : patch.changes) {
      if (change.text.empty()) {
        remove(change.kind, change.id);
      } else {
        put(change.kind, change.id, std::move(change.text));
      }
    }
  }

 private:
  // What a patch does to one run, change by change as put and remove would do it: new texts for
  // items in their places (empty: removed), and the items it adds at the run's end in order.
  struct StagedRun {
    std::unordered_map<std::size_t, std::string_view> in_place;  // by place in the run
    std::vector<std::string_view> added;                         // empty: added, then removed
    std::unordered_map<std::string, std::size_t> added_index;    // live added items by key
  };
  using Staged = std::array<StagedRun, 4>;

  Staged stage(const Patch& patch) const {
    Staged staged;
    for (const PatchChange& change : patch.changes) {
      const std::size_t at = run_of(change.kind);
      const Run& run = runs_[at];
      StagedRun& out = staged[at];
      std::string key = item_key(change.kind, change.id);
      if (auto added = out.added_index.find(key); added != out.added_index.end()) {
        out.added[added->second] = change.text;
        if (change.text.empty()) out.added_index.erase(added);
        continue;
      }
      auto found = run.index.find(key);
      const bool in_run = found != run.index.end();
      const auto staged_place = in_run ? out.in_place.find(found->second) : out.in_place.end();
      const bool removed_by_patch = staged_place != out.in_place.end() && staged_place->second.empty();
      if (in_run && !removed_by_patch) {
        out.in_place[found->second] = change.text;
      } else if (!change.text.empty()) {
        out.added_index.emplace(std::move(key), out.added.size());
        out.added.push_back(change.text);
      }
    }
    return staged;
  }

  std::string text_with(std::string_view head_text, const Staged& staged) const {
    std::string_view open = head_text;
    while (!open.empty() && is_space(open.back())) open.remove_suffix(1);
    open.remove_suffix(1);  // the head's closing brace
    std::size_t size = open.size() + 16;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      for (const Entry& entry : runs_[r].entries) size += entry.text.size() + 1;
      for (std::string_view added : staged[r].added) size += added.size() + 1;
    }
    std::string out;
    out.reserve(size);
    out.append(open);
    if (open.find_first_not_of(" \t\r\n", 1) != std::string_view::npos) out += ',';
    out += "\"items\":[";
    bool any = false;
    const auto add = [&](std::string_view item) {
      if (item.empty()) return;
      if (any) out += ',';
      out += item;
      any = true;
    };
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      const StagedRun& changes = staged[r];
      const std::vector<Entry>& entries = runs_[r].entries;
      for (std::size_t at = 0; at < entries.size(); ++at) {
        if (entries[at].text.empty()) continue;
        auto changed = changes.in_place.empty() ? changes.in_place.end() : changes.in_place.find(at);
        add(changed == changes.in_place.end() ? std::string_view(entries[at].text) : changed->second);
      }
      for (std::string_view added : changes.added) add(added);
    }
    out += "]}";
    return out;
  }

  struct Entry {
    std::string key;
    std::string text;  // empty for a removed item
  };
  struct Run {
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> index;

    // Drops the removed items' places once they are most of the run.
    void compact() {
      std::vector<Entry> kept;
      kept.reserve(index.size());
      for (Entry& entry : entries) {
        if (!entry.text.empty()) kept.push_back(std::move(entry));
      }
      entries = std::move(kept);
      index.clear();
      for (std::size_t at = 0; at < entries.size(); ++at) index.emplace(entries[at].key, at);
    }
  };
  std::array<Run, 4> runs_;
};

// Splits a sound Library document (checked by the load) into its head and items, keeping every
// item's text as it is. An item the main UI skips on loading (no kind or id, or a record whose
// data is no object) is left out here too, so the held document is the one the page holds.
// Keys are compared as a JSON reader reads them, escapes decoded. Nothing when the document has
// no "items" array.
std::optional<HeldDocument> split_document(std::string_view text) {
  HeldDocument held;
  const std::size_t start = skip_space(text, 0);
  if (start >= text.size() || text[start] != '{') return std::nullopt;
  std::string head = "{";
  std::optional<std::string_view> items;
  for (const Member& member : members_of(text, start)) {
    if (key_is(member, "items")) {
      items = member.value;  // the last one wins, as a JSON reader keeps it
      continue;
    }
    if (head.size() > 1) head += ',';
    head += '"';
    head.append(member.key);
    head += "\":";
    head.append(member.value);
  }
  if (!items || items->front() != '[') return std::nullopt;
  head += '}';
  held.head = std::move(head);
  std::size_t at = skip_space(*items, 1);
  while (at < items->size() && (*items)[at] != ']') {
    const std::size_t end = skip_value(*items, at);
    const std::string_view item = items->substr(at, end - at);
    if (item.front() == '{') {
      std::optional<std::string> kind, id;
      bool object_data = false;
      for (const Member& member : members_of(item, 0)) {
        if (key_is(member, "t")) kind = string_value(member.value);
        if (key_is(member, "id")) id = string_value(member.value);
        if (key_is(member, "data")) object_data = member.value.front() == '{';
      }
      if (kind && id && !kind->empty() && !id->empty() && (object_data || !is_record_kind(*kind))) {
        held.put(*kind, *id, std::string(item));
      }
    }
    at = skip_space(*items, end);
    if (at < items->size() && (*items)[at] == ',') at = skip_space(*items, at + 1);
  }
  return held;
}

// ---- What the main UI holds, per data directory ----

struct Held {
  // The file the page's document came from, and its stamp then; no source for an empty start.
  std::optional<fs::path> source;
  std::optional<FileStamp> stamp;
  bool known = false;                    // false until a load or a whole save in this process
  std::optional<HeldDocument> document;  // split from `source` at the first patch
};

std::mutex held_mutex;
std::map<std::string, Held> held_by_dir;

std::string dir_key(const fs::path& data_dir) { return platform::path_text(data_dir.lexically_normal()); }

PatchError not_held(std::string why) { return {PatchFailure::not_held, std::move(why)}; }

// The held document, split from its source at the first patch. Fails when the page's document
// is not known here or its file changed on disk since it was read or written.
Result<HeldDocument*, PatchError> held_document(Held& held) {
  if (!held.known) return not_held("the library was not loaded in this session");
  if (held.document) {
    // An empty start has no file to compare with until its first patch has written one.
    if (held.source && stamp_of(*held.source) != held.stamp) return not_held("the library file changed on disk");
    return &*held.document;
  }
  if (!held.source) {
    held.document.emplace();
    return &*held.document;
  }
  auto text = read_file(*held.source);
  if (!text || stamp_of(*held.source) != held.stamp) return not_held("the library file changed on disk");
  auto split = split_document(*text);
  if (!split) return not_held("the library file cannot be split into items");
  held.document = std::move(split);
  return &*held.document;
}

PatchError refused(std::string why) { return {PatchFailure::malformed, std::move(why)}; }

}  // namespace

std::string patch_error_text(const PatchError& error) {
  switch (error.failure) {
    case PatchFailure::not_held:
      return "not patched: " + error.why;
    case PatchFailure::malformed:
      return std::string(kNotSaved) + error.why;
    case PatchFailure::not_written:
      break;
  }
  return error.why;
}

// Reads and checks a patch before anything is applied, so a bad one changes nothing.
Result<PatchRequest, PatchError> read_patch_request(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return refused(parsed.error());
  const nlohmann::json& value = parsed.value();
  if (!value.is_object()) return refused("a patch must be an object");
  if (auto prepare = value.find("prepare"); prepare != value.end()) {
    if (*prepare != true || value.size() != 1) return refused("\"prepare\" must be true and stand alone");
    return PatchRequest{PreparePatch{}};
  }
  auto head = value.find("head");
  if (head == value.end() || !head->is_string()) return refused("a patch needs its \"head\" text");
  Patch patch;
  patch.head = head->get<std::string>();
  auto head_value = parse_json(patch.head);
  if (!head_value) return refused("the head: " + head_value.error());
  if (!head_value.value().is_object() || head_value.value().contains("items")) {
    return refused("the head must be an object without \"items\"");
  }
  const auto kind_and_id = [](const nlohmann::json& kind, const nlohmann::json& id) {
    return kind.is_string() && id.is_string() && !kind.get_ref<const std::string&>().empty() &&
           !id.get_ref<const std::string&>().empty();
  };
  if (auto put = value.find("put"); put != value.end()) {
    if (!put->is_array()) return refused("\"put\" must be an array of item texts");
    for (const auto& element : *put) {
      if (!element.is_string()) return refused("\"put\" must be an array of item texts");
      std::string item = element.get<std::string>();
      auto parsed_item = parse_json(item);
      if (!parsed_item) return refused("an item: " + parsed_item.error());
      const nlohmann::json& fields = parsed_item.value();
      if (!fields.is_object() ||
          !kind_and_id(fields.value("t", nlohmann::json()), fields.value("id", nlohmann::json()))) {
        return refused("an item needs a kind \"t\" and an \"id\"");
      }
      auto data = fields.find("data");
      const std::string kind = fields["t"].get<std::string>();
      if (is_record_kind(kind) && (data == fields.end() || !data->is_object())) {
        return refused("a " + kind + " item needs an object as its \"data\"");
      }
      patch.changes.push_back({kind, fields["id"].get<std::string>(), std::move(item)});
    }
  }
  if (auto remove = value.find("remove"); remove != value.end()) {
    if (!remove->is_array()) return refused("\"remove\" must be an array of [kind, id] pairs");
    for (const auto& pair : *remove) {
      if (!pair.is_array() || pair.size() != 2 || !kind_and_id(pair[0], pair[1])) {
        return refused("\"remove\" must be an array of [kind, id] pairs");
      }
      patch.changes.push_back({pair[0].get<std::string>(), pair[1].get<std::string>(), {}});
    }
  }
  return PatchRequest{std::move(patch)};
}

namespace detail {

void note_loaded(const fs::path& data_dir, const std::optional<fs::path>& source) {
  std::optional<FileStamp> stamp = source ? stamp_of(*source) : std::nullopt;
  std::lock_guard lock(held_mutex);
  held_by_dir[dir_key(data_dir)] = Held{source, stamp, !source || stamp.has_value(), std::nullopt};
}

void note_saved(const fs::path& data_dir) { note_loaded(data_dir, data_dir / kLibraryFile); }

}  // namespace detail

PatchStatus lib_patch(const fs::path& data_dir, PatchRequest request, std::optional<fs::path>* damaged_copy) {
  // Patches of one directory run one at a time: the page waits for each, and the lock keeps a
  // second caller from seeing a half-applied document.
  std::lock_guard lock(held_mutex);
  Held& held = held_by_dir[dir_key(data_dir)];
  auto document = held_document(held);
  if (!document) return document.error();
  Patch* patch = std::get_if<Patch>(&request);
  if (!patch) return {};  // prepared: the document is split and held now
  HeldDocument& doc = *document.value();
  // The patch is applied to the held document only once its document is written: a refused or
  // failed write leaves the held document as the file has it, and the page sends the same
  // changes again with its next save.
  Status written = detail::write_library(data_dir, doc.text_after(*patch), damaged_copy);
  held.source = data_dir / kLibraryFile;
  held.stamp = stamp_of(*held.source);
  if (!written) return PatchError{PatchFailure::not_written, written.error()};
  doc.apply(*patch);
  return {};
}

PatchStatus lib_patch(const fs::path& data_dir, std::string_view text, std::optional<fs::path>* damaged_copy) {
  auto request = read_patch_request(text);
  if (!request) return request.error();
  return lib_patch(data_dir, std::move(request).value(), damaged_copy);
}

}  // namespace murmuro::library
