#include "core/library/library_patch.hpp"

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/json_wire.hpp"
#include "core/library/file_io.hpp"
#include "core/library/json_check.hpp"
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

// The member of `members` named `name`, if there is one (the last, as a JSON reader keeps it).
std::optional<Member> member_named(const std::vector<Member>& members, std::string_view name) {
  std::optional<Member> found;
  for (const Member& member : members) {
    if (key_is(member, name)) found = member;
  }
  return found;
}

// The number of values in the array `value`.
std::size_t array_length(std::string_view value) {
  std::size_t count = 0;
  std::size_t at = skip_space(value, 1);
  while (at < value.size() && value[at] != ']') {
    ++count;
    at = skip_space(value, skip_value(value, at));
    if (at < value.size() && value[at] == ',') at = skip_space(value, at + 1);
  }
  return count;
}

// Where a member starts in its object's text: its key's opening quote.
const char* member_start(const Member& member) { return member.key.data() - 1; }
const char* member_end(const Member& member) { return member.value.data() + member.value.size(); }

// The text `item` with the span [from, to) of it replaced by `with`.
std::string replaced(std::string_view item, const char* from, const char* to, std::string_view with) {
  std::string out;
  out.reserve(item.size() - static_cast<std::size_t>(to - from) + with.size());
  out.append(item.data(), from);
  out.append(with);
  out.append(to, item.data() + item.size());
  return out;
}

// The member of a conversation item's data that stands for messages held here, when the data
// has it and no "messages".
std::optional<Member> held_marker(std::string_view item) {
  if (item.empty() || item.front() != '{') return std::nullopt;
  const std::vector<Member> fields = members_of(item, 0);
  const std::optional<Member> data = member_named(fields, "data");
  if (!data || data->value.front() != '{') return std::nullopt;
  const std::vector<Member> record = members_of(data->value, 0);
  const std::optional<Member> marker = member_named(record, kHeldMessages);
  if (!marker || member_named(record, "messages")) return std::nullopt;
  return *marker;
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

  // The whole document with each conversation's "messages" array replaced by "heldMessages",
  // its length.
  std::string lists_text() const { return text_with(head, {}, true); }

  // The "messages" value of the conversation `id`, as its item's text has it.
  std::optional<std::string_view> messages_of(std::string_view id) const {
    const Run& run = runs_[0];
    auto found = run.index.find(item_key("conv", id));
    if (found == run.index.end()) return std::nullopt;
    const std::string_view item = run.entries[found->second].text;
    const std::vector<Member> fields = members_of(item, 0);
    const std::optional<Member> data = member_named(fields, "data");
    if (!data || data->value.front() != '{') return std::nullopt;
    const std::optional<Member> messages = member_named(members_of(data->value, 0), "messages");
    if (!messages) return std::nullopt;
    return messages->value;
  }

  // The conversation item `item` of chat `id` with its held messages put back in place of the
  // marker; nothing when it carries no marker. Fails when this document holds no messages for it.
  Result<std::optional<std::string>> completed(std::string_view id, std::string_view item) const {
    const std::optional<Member> marker = held_marker(item);
    if (!marker) return std::optional<std::string>();
    const std::optional<std::string_view> messages = messages_of(id);
    if (!messages) return Error{"the messages of chat " + std::string(id) + " are not held here"};
    std::string with = "\"messages\":";
    with.append(*messages);
    return std::optional<std::string>(replaced(item, member_start(*marker), member_end(*marker), with));
  }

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

  // The messages of a conversation item cut out for its count, as lists_text gives them.
  static void add_listed(std::string& out, std::string_view item) {
    const std::vector<Member> fields = members_of(item, 0);
    const std::optional<Member> data = member_named(fields, "data");
    const std::optional<Member> messages =
        data && data->value.front() == '{' ? member_named(members_of(data->value, 0), "messages") : std::nullopt;
    if (!messages || messages->value.front() != '[') {
      out.append(item);
      return;
    }
    out.append(item.data(), member_start(*messages));
    out += '"';
    out.append(kHeldMessages);
    out += "\":";
    out += std::to_string(array_length(messages->value));
    out.append(member_end(*messages), item.data() + item.size());
  }

  std::string text_with(std::string_view head_text, const Staged& staged, bool lists = false) const {
    std::string_view open = head_text;
    while (!open.empty() && is_space(open.back())) open.remove_suffix(1);
    open.remove_suffix(1);  // the head's closing brace
    std::size_t size = open.size() + 16;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      for (const Entry& entry : runs_[r].entries) size += entry.text.size() + 1;
      for (std::string_view added : staged[r].added) size += added.size() + 1;
    }
    std::string out;
    // The lists' form is much shorter than the document; it grows as it needs.
    if (!lists) out.reserve(size);
    out.append(open);
    if (open.find_first_not_of(" \t\r\n", 1) != std::string_view::npos) out += ',';
    out += "\"items\":[";
    bool any = false;
    const auto add = [&](std::string_view item, bool conversation = false) {
      if (item.empty()) return;
      if (any) out += ',';
      if (lists && conversation) {
        add_listed(out, item);
      } else {
        out += item;
      }
      any = true;
    };
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      const StagedRun& changes = staged[r];
      const std::vector<Entry>& entries = runs_[r].entries;
      for (std::size_t at = 0; at < entries.size(); ++at) {
        if (entries[at].text.empty()) continue;
        auto changed = changes.in_place.empty() ? changes.in_place.end() : changes.in_place.find(at);
        add(changed == changes.in_place.end() ? std::string_view(entries[at].text) : changed->second, r == 0);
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

// The document the page's held messages come from: the one held, even when the file changed on
// disk since (the page's chats were read from it), or else the file split afresh.
Result<HeldDocument*> messages_source(Held& held) {
  if (held.document) return &*held.document;
  auto document = held_document(held);
  if (!document) return Error{document.error().why};
  return document.value();
}

// Puts the held messages back into every conversation of `patch` that carries the marker.
Status complete_patch(const HeldDocument& doc, Patch& patch) {
  for (PatchChange& change : patch.changes) {
    if (change.kind != "conv" || change.text.empty()) continue;
    auto completed = doc.completed(change.id, change.text);
    if (!completed) return Error{completed.error()};
    if (completed.value()) change.text = std::move(*completed.value());
  }
  return {};
}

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
  if (Status complete = complete_patch(doc, *patch); !complete) return refused(complete.error());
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

Result<Loaded> lib_load_lists(const fs::path& data_dir) {
  auto loaded = lib_load(data_dir);
  if (!loaded || !loaded.value().text) return loaded;
  std::lock_guard lock(held_mutex);
  Held& held = held_by_dir[dir_key(data_dir)];
  auto split = split_document(*loaded.value().text);
  if (!split) return Error{"the library file cannot be split into items"};
  held.document = std::move(split);
  std::string lists = held.document->lists_text();
  loaded.value().text = std::move(lists);
  return loaded;
}

Result<std::string> lib_chat(const fs::path& data_dir, std::string_view ids_text) {
  auto parsed = parse_json(ids_text);
  if (!parsed) return Error{"the chat ids: " + parsed.error()};
  const nlohmann::json& ids = parsed.value();
  const auto all_text = [](const nlohmann::json& list) {
    for (const auto& id : list) {
      if (!id.is_string()) return false;
    }
    return true;
  };
  if (!ids.is_array() || !all_text(ids)) return Error{"the chat ids must be an array of texts"};
  if (ids.size() > kMaxChatIds) {
    return Error{"at most " + std::to_string(kMaxChatIds) + " chats can be asked for at once"};
  }
  std::lock_guard lock(held_mutex);
  auto held = held_by_dir.find(dir_key(data_dir));
  if (held == held_by_dir.end()) return Error{"the library was not loaded in this session"};
  auto source = messages_source(held->second);
  if (!source) return source.error();
  std::string out = "{";
  for (const auto& id : ids) {
    const std::string& name = id.get_ref<const std::string&>();
    if (out.size() > 1 && out.size() >= kChatAnswerBytes) break;
    if (out.size() > 1) out += ',';
    out += nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += ':';
    const std::optional<std::string_view> messages = source.value()->messages_of(name);
    out.append(messages ? *messages : std::string_view("null"));
  }
  out += '}';
  return out;
}

namespace detail {

Result<std::optional<std::string>> complete_held(const fs::path& data_dir, std::string_view text) {
  // A marker can only stand in the text as a key in quotes: inside a string its quotes are escaped.
  const std::string quoted = '"' + std::string(kHeldMessages) + '"';
  if (text.find(quoted) == std::string_view::npos) return std::optional<std::string>();
  // The spans below hold only in well-formed JSON; the write refuses anything else with its reason.
  if (json_fault(text)) return std::optional<std::string>();
  const std::size_t start = skip_space(text, 0);
  if (start >= text.size() || text[start] != '{') return std::optional<std::string>();
  const std::vector<Member> members = members_of(text, start);
  const std::optional<Member> items = member_named(members, "items");
  if (!items || items->value.front() != '[') return std::optional<std::string>();
  std::lock_guard lock(held_mutex);
  const HeldDocument* source = nullptr;
  std::string out;
  const char* copied = text.data();
  const std::string_view list = items->value;
  std::size_t at = skip_space(list, 1);
  while (at < list.size() && list[at] != ']') {
    const std::size_t end = skip_value(list, at);
    const std::string_view item = list.substr(at, end - at);
    if (held_marker(item)) {
      std::optional<std::string> kind, id;
      for (const Member& member : members_of(item, 0)) {
        if (key_is(member, "t")) kind = string_value(member.value);
        if (key_is(member, "id")) id = string_value(member.value);
      }
      if (kind == "conv" && id) {
        if (!source) {
          auto held = held_by_dir.find(dir_key(data_dir));
          if (held == held_by_dir.end()) return Error{std::string(kNotSaved) + "the chats' messages are not held here"};
          auto found = messages_source(held->second);
          if (!found) return Error{std::string(kNotSaved) + found.error()};
          source = found.value();
          out.reserve(text.size());
        }
        auto completed = source->completed(*id, item);
        if (!completed) return Error{std::string(kNotSaved) + completed.error()};
        out.append(copied, item.data());
        out.append(*completed.value());
        copied = item.data() + item.size();
      }
    }
    at = skip_space(list, end);
    if (at < list.size() && list[at] == ',') at = skip_space(list, at + 1);
  }
  if (!source) return std::optional<std::string>();
  out.append(copied, text.data() + text.size());
  return std::optional<std::string>(std::move(out));
}

}  // namespace detail

}  // namespace murmuro::library
