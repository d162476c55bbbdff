#include "core/import/chat_export.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "core/library/file_io.hpp"

namespace murmuro::importer {

namespace {

constexpr std::string_view kConversationsName = "conversations.json";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string damaged_zip_text(std::string_view why) {
  return "This .zip is damaged or incomplete (" + std::string(why) + "). Download the export again.";
}

std::string damaged_json_text(std::string_view why) {
  return "conversations.json is damaged or cut short (" + std::string(why) + "). Download the export again.";
}

Error cannot_open(int code) { return Error{"Couldn’t open the file: " + library::os_error(code).text}; }

// A buffer of `size` bytes followed by the JSON parser's padding, zeroed. Nothing when memory
// runs out, which a huge export can make happen.
std::unique_ptr<char[]> padded_buffer(std::size_t size) {
  const std::size_t padding = text_padding();
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + padding]);
  if (buffer) std::memset(buffer.get() + size, 0, padding);
  return buffer;
}

const Error kNoMemory{"There isn’t enough memory to read this export."};

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_white_space(std::string_view text, std::size_t at) {
  while (at < text.size() && is_white_space(text[at])) ++at;
  return at;
}

// Which site's conversation a checked JSON object is, from its own fields: ChatGPT's carry the
// `mapping` tree of messages, Claude's the `chat_messages` list. Empty for neither.
std::string_view site_of(simdjson::dom::element element) {
  simdjson::dom::object object;
  if (element.get_object().get(object) != simdjson::SUCCESS) return {};
  simdjson::dom::element field;
  if (object["mapping"].get(field) == simdjson::SUCCESS && field.is_object()) return "chatgpt";
  if (object["chat_messages"].get(field) == simdjson::SUCCESS && field.is_array()) return "claude";
  return {};
}

// The JSON text of conversations.json inside an open zip.
Result<std::pair<std::unique_ptr<char[]>, std::size_t>> read_zip_entry(zip_t* archive, std::uint64_t zip_size,
                                                                       const Limits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  zip_int64_t chosen = -1;
  std::size_t chosen_depth = 0;
  zip_uint64_t chosen_size = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      return Error{damaged_zip_text(zip_error_strerror(zip_get_error(archive)))};
    }
    // Every entry's declared size is weighed, not only the one read: a .zip that holds a bomb
    // anywhere is not what a site sends.
    if ((stat.valid & ZIP_STAT_SIZE) &&
        (stat.size > limits.max_bytes || stat.size > limits.max_ratio * std::max<std::uint64_t>(zip_size, 1))) {
      return Error{std::string(kZipBombText)};
    }
    if (!(stat.valid & ZIP_STAT_NAME) || !(stat.valid & ZIP_STAT_SIZE)) continue;
    const std::string_view name = stat.name;
    const bool named =
        name == kConversationsName || (name.size() > kConversationsName.size() && name.ends_with(kConversationsName) &&
                                       name[name.size() - kConversationsName.size() - 1] == '/');
    if (!named) continue;
    // The one nearest the top, should the export have been zipped inside a folder.
    const auto depth = static_cast<std::size_t>(std::count(name.begin(), name.end(), '/'));
    if (chosen < 0 || depth < chosen_depth) {
      chosen = i;
      chosen_depth = depth;
      chosen_size = stat.size;
    }
  }
  if (chosen < 0) return Error{std::string(kNoConversationsText)};

  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(chosen), 0);
  if (!file) return Error{damaged_zip_text(zip_error_strerror(zip_get_error(archive)))};
  const auto size = static_cast<std::size_t>(chosen_size);
  auto text = padded_buffer(size);
  if (!text) {
    zip_fclose(file);
    return kNoMemory;
  }
  // Read to the declared size, then once more: data that goes on beyond what the header said is
  // refused like a bomb instead of being believed.
  std::size_t done = 0;
  char extra = 0;
  while (true) {
    const bool beyond = done == size;
    const zip_int64_t got = beyond ? zip_fread(file, &extra, 1) : zip_fread(file, text.get() + done, size - done);
    if (got < 0) {
      std::string why = zip_error_strerror(zip_file_get_error(file));
      zip_fclose(file);
      return Error{damaged_zip_text(why)};
    }
    if (got == 0) break;
    if (beyond) {
      zip_fclose(file);
      return Error{std::string(kZipBombText)};
    }
    done += static_cast<std::size_t>(got);
  }
  zip_fclose(file);
  if (done != size) return Error{damaged_zip_text("conversations.json is shorter than its header says")};
  return std::pair{std::move(text), size};
}

Result<std::unique_ptr<ChatExport>> open_zip(const std::filesystem::path& path, std::uint64_t zip_size,
                                             const Limits& limits) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Error{damaged_zip_text(why)};
  }
  auto entry = read_zip_entry(archive, zip_size, limits);
  zip_discard(archive);
  if (!entry) return Error{entry.error()};
  return split_export(std::move(entry.value().first), entry.value().second);
}

// Reads all of an open file into a padded buffer.
Result<std::unique_ptr<ChatExport>> open_json(int fd, std::size_t size) {
  auto text = padded_buffer(size);
  if (!text) return kNoMemory;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, text.get() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return cannot_open(errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return split_export(std::move(text), done);
}

}  // namespace

std::size_t text_padding() { return simdjson::SIMDJSON_PADDING; }

ChatExport::~ChatExport() = default;

std::string_view ChatExport::text_of(const Conversation& conversation) const {
  return {text_.get() + conversation.offset, conversation.size};
}

std::string ChatExport::batch(std::size_t* next, std::size_t max_bytes) const {
  std::string out = "[";
  std::size_t at = *next;
  for (; at < conversations_.size(); ++at) {
    const Conversation& conversation = conversations_[at];
    const std::size_t adds = conversation.size + conversation.site.size() + 20;
    if (at > *next && out.size() + adds > max_bytes) break;
    if (at > *next) out += ',';
    out += "{\"site\":\"";
    out += conversation.site;
    out += "\",\"conv\":";
    out += text_of(conversation);
    out += '}';
  }
  out += ']';
  *next = at;
  return out;
}

Result<std::unique_ptr<ChatExport>> split_export(std::unique_ptr<char[]> text, std::size_t size) {
  std::unique_ptr<ChatExport> result(new ChatExport());
  result->text_ = std::move(text);
  result->size_ = size;
  const std::string_view whole(result->text_.get(), size);
  // A byte-order mark some editors write is passed over; the offsets stay those of the file.
  const std::size_t start = whole.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  const std::size_t first = skip_white_space(whole, start);
  if (first == whole.size() || (whole[first] != '[' && whole[first] != '{')) {
    return Error{std::string(kNotAnExportText)};
  }

  simdjson::ondemand::parser parser(std::max<std::size_t>(size, 1));
  simdjson::dom::parser checker;
  std::size_t counts[2] = {0, 0};  // chatgpt, claude
  // Checks one object fully and notes it as a conversation of its site, or as unreadable.
  auto note = [&](std::string_view raw) -> Status {
    simdjson::dom::element element;
    // The object lies inside the padded text, so the parser may read past its end.
    if (auto error = checker.parse(raw.data(), raw.size(), false).get(element)) {
      return Error{damaged_json_text(simdjson::error_message(error))};
    }
    const std::string_view site = site_of(element);
    if (site.empty()) {
      ++result->unreadable_;
      return {};
    }
    ++counts[site == "chatgpt" ? 0 : 1];
    result->conversations_.push_back({site, static_cast<std::size_t>(raw.data() - whole.data()), raw.size()});
    return {};
  };

  simdjson::ondemand::document doc;
  auto error = parser.iterate(whole.data() + start, size - start, size - start + text_padding()).get(doc);
  if (error) return Error{damaged_json_text(simdjson::error_message(error))};
  if (whole[first] == '{') {
    // One conversation on its own, as the site's data gives it.
    simdjson::ondemand::object object;
    std::string_view raw;
    if ((error = doc.get_object().get(object)) || (error = object.raw_json().get(raw))) {
      return Error{damaged_json_text(simdjson::error_message(error))};
    }
    // The document's object runs to the end of the text; anything after its end is refused by
    // the full check.
    while (!raw.empty() && is_white_space(raw.back())) raw.remove_suffix(1);
    if (auto noted = note(raw); !noted) return Error{noted.error()};
  } else {
    // The list must close, and nothing but white space may follow: a file cut short in the middle
    // of the list, or between two chats, is refused before anything is read from it.
    std::size_t last = whole.size();
    while (last > first && is_white_space(whole[last - 1])) --last;
    if (last == first + 1 || whole[last - 1] != ']') return Error{damaged_json_text("the list of chats ends early")};
    simdjson::ondemand::array list;
    if ((error = doc.get_array().get(list))) return Error{damaged_json_text(simdjson::error_message(error))};
    for (auto item : list) {
      simdjson::ondemand::value value;
      simdjson::ondemand::json_type type;
      if ((error = item.get(value)) || (error = value.type().get(type))) {
        return Error{damaged_json_text(simdjson::error_message(error))};
      }
      if (type != simdjson::ondemand::json_type::object) {
        ++result->unreadable_;
        continue;
      }
      simdjson::ondemand::object object;
      std::string_view raw;
      if ((error = value.get_object().get(object)) || (error = object.raw_json().get(raw))) {
        return Error{damaged_json_text(simdjson::error_message(error))};
      }
      if (auto noted = note(raw); !noted) return Error{noted.error()};
    }
    // Past the list's end the reader must be at the end of the text.
    const char* after = nullptr;
    if (doc.current_location().get(after) == simdjson::SUCCESS) {
      return Error{damaged_json_text("text after the list of chats")};
    }
  }
  if (result->conversations_.empty()) return Error{std::string(kNoChatsText)};
  result->site_ = counts[0] >= counts[1] ? "chatgpt" : "claude";
  return result;
}

Result<std::unique_ptr<ChatExport>> open_export(const std::filesystem::path& path, const Limits& limits) {
  library::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return cannot_open(errno);
  struct stat info;
  if (::fstat(file.get(), &info) != 0) return cannot_open(errno);
  if (!S_ISREG(info.st_mode)) return Error{std::string(kNotAnExportText)};
  char head[4] = {0, 0, 0, 0};
  const ssize_t got = ::pread(file.get(), head, sizeof head, 0);
  if (got < 0) return cannot_open(errno);
  // A zip begins with a local file header, or with the end record when it is empty.
  if (got >= 2 && head[0] == 'P' && head[1] == 'K') {
    return open_zip(path, static_cast<std::uint64_t>(info.st_size), limits);
  }
  if (static_cast<std::uint64_t>(info.st_size) > limits.max_bytes) {
    return Error{"This file is over 4 GiB, more than an export of chats can be."};
  }
  return open_json(file.get(), static_cast<std::size_t>(info.st_size));
}

}  // namespace murmuro::importer
