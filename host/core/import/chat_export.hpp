// Reading the data exports that ChatGPT and Claude send their users: a .zip holding
// conversations.json, or that file on its own. The whole file is read and checked before anything
// is handed on, so a damaged, cut-short or hostile file is refused with a clear text and never
// half-imported. The conversations are then handed out in batches of their own JSON text, as
// they stand in the file, for the main UI to read with the same readers the capture uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace murmuro::importer {

/// How far a zip entry may expand: beyond either bound it is taken for a zip bomb and refused.
struct Limits {
  std::uint64_t max_bytes = std::uint64_t{4} << 30;  // 4 GiB
  std::uint64_t max_ratio = 1000;                    // times the size of the whole .zip
};

/// One conversation of the export: which site's shape it has, and where its JSON object lies in
/// the text.
struct Conversation {
  std::string_view site;  // "chatgpt" or "claude"
  std::size_t offset = 0;
  std::size_t size = 0;
};

/// A checked export, held whole in memory while the main UI takes its conversations.
class ChatExport {
 public:
  ChatExport(const ChatExport&) = delete;
  ChatExport& operator=(const ChatExport&) = delete;
  ~ChatExport();

  /// "chatgpt" or "claude": the site most of the conversations come from.
  std::string_view site() const { return site_; }
  /// The conversations that have a site's shape, in file order.
  const std::vector<Conversation>& conversations() const { return conversations_; }
  /// Entries of the list that are not a conversation of either site.
  std::size_t unreadable() const { return unreadable_; }
  /// Bytes of conversations.json.
  std::size_t bytes() const { return size_; }
  /// The JSON text of one conversation.
  std::string_view text_of(const Conversation& conversation) const;

  /// The next batch from `*next` on as a JSON array of {"site", "conv"} objects, `conv` being the
  /// conversation's own JSON text: as many as fit in `max_bytes`, but always at least one while
  /// any is left ("[]" once all are out). Moves `*next` past them.
  std::string batch(std::size_t* next, std::size_t max_bytes) const;

 private:
  friend Result<std::unique_ptr<ChatExport>> split_export(std::unique_ptr<char[]> text, std::size_t size);
  ChatExport() = default;

  std::unique_ptr<char[]> text_;  // the JSON text, followed by the parser's padding
  std::size_t size_ = 0;
  std::vector<Conversation> conversations_;
  std::size_t unreadable_ = 0;
  std::string_view site_;
};

/// Opens a ChatGPT or Claude export at `path`: a .zip (read with libzip, its conversations.json
/// taken) or a bare conversations.json, whatever the file's name says. The errors are texts for
/// the user: a file that is neither, a .zip without conversations.json, one that would expand
/// beyond `limits`, a damaged or cut-short file, a list that holds no chat of either site.
Result<std::unique_ptr<ChatExport>> open_export(const std::filesystem::path& path, const Limits& limits = {});

/// Splits the JSON text of conversations.json (`size` bytes, followed by at least the JSON
/// parser's padding) into its conversations, checking every one of them.
Result<std::unique_ptr<ChatExport>> split_export(std::unique_ptr<char[]> text, std::size_t size);

/// The padding the JSON text must be followed by.
std::size_t text_padding();

/// The user's texts for refused files.
inline constexpr std::string_view kNotAnExportText =
    "This file isn’t a ChatGPT or Claude export. Choose the .zip the site sent you, or the conversations.json in it.";
inline constexpr std::string_view kNoConversationsText =
    "This .zip has no conversations.json in it, so it isn’t a ChatGPT or Claude data export.";
inline constexpr std::string_view kZipBombText =
    "This .zip would expand to more than 4 GiB, or over 1,000 times its own size, so it wasn’t opened.";
inline constexpr std::string_view kNoChatsText = "This export has no ChatGPT or Claude chats in it.";

}  // namespace murmuro::importer
