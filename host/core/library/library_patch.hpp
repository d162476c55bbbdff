// Saving a large library by its changes. The main UI sends only the items it changed or removed
// and the small rest of the document (settings, ask history, save time); the host keeps the
// document it loaded as one text per item and writes the whole `library.json` from them, through
// the same crash-safe write as lib_save. So after every acknowledged patch `library.json` is a
// complete Library document, and the page never stringifies or sends the whole library for one
// changed chat.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/library/library_store.hpp"
#include "core/result.hpp"

namespace murmuro::library {

/// Why a patch was not written.
enum class PatchFailure {
  /// The host does not hold the document the main UI holds (it was not loaded in this process,
  /// or `library.json` changed on disk since, or it cannot be split into items); the page then
  /// saves the whole document once with lib_save. Nothing changed.
  not_held,
  /// The patch itself is malformed. Nothing changed, on disk or held.
  malformed,
  /// The file could not be written (the system's reason); the held document is ahead of the file
  /// and the page's next patch, which repeats these changes, writes it.
  not_written,
};

struct PatchError {
  PatchFailure failure;
  std::string why;
};

using PatchStatus = Result<void, PatchError>;

/// The error text the page gets: "not patched: " (which the page answers with a whole save) or
/// "not saved: " before the reason, or the system's reason alone for a failed write.
std::string patch_error_text(const PatchError& error);

/// Prepares only: the held document is split from its file now, while the page is idle, rather
/// than at the first patch; nothing is written.
struct PreparePatch {};

/// One item put or removed.
struct PatchChange {
  std::string kind, id;
  std::string text;  // the item's JSON text; empty for a removal
};

/// A patch: the document's members other than "items" as the text of an object, and its
/// changed items in order.
struct Patch {
  std::string head;
  std::vector<PatchChange> changes;
};

/// What a lib_patch call asks for.
using PatchRequest = std::variant<PreparePatch, Patch>;

/// Reads the `data` of a lib_patch call: {"prepare": true} alone is a PreparePatch; otherwise a
/// JSON object {"head": text, "put": [text, ...], "remove": [[kind, id], ...]}. `head` is the
/// text of an object without "items"; each `put` text is one item {"t", "id", "data"} (a record's
/// data is an object). Anything else is refused as malformed, with the reason.
Result<PatchRequest, PatchError> read_patch_request(std::string_view text);

/// Carries out `request` on the document held for `data_dir`. A patch's items replace the item
/// of the same kind and id in its place, or join the end of their kind's items (conversations,
/// then folders, then prompts, then all other kinds), and the document is written whole.
PatchStatus lib_patch(const std::filesystem::path& data_dir, PatchRequest request,
                      std::optional<std::filesystem::path>* damaged_copy = nullptr);

/// Reads the request from its text, then carries it out.
PatchStatus lib_patch(const std::filesystem::path& data_dir, std::string_view text,
                      std::optional<std::filesystem::path>* damaged_copy = nullptr);

// ---- Messages held here, not by the page ----
// The main UI may hold its chats without their messages: lib_load_lists gives it the document
// with each conversation's "messages" replaced by "heldMessages" (their count), and it asks for a
// chat's messages with lib_chat when it needs them. A conversation it sends back (in a patch or a
// whole save) with "heldMessages" and no "messages" is completed here from the messages held for
// it, so `library.json` always holds every message and never the marker.

/// The member that stands for a conversation's messages held by the host: their count.
inline constexpr std::string_view kHeldMessages = "heldMessages";
/// The most chats one lib_chat call may ask for.
inline constexpr std::size_t kMaxChatIds = 500;
/// A lib_chat answer takes no further chat once it holds this many bytes (it holds one at least).
inline constexpr std::size_t kChatAnswerBytes = std::size_t{8} << 20;

/// lib_load, and then holds the loaded document (as a patch does) and answers it with each
/// conversation's "messages" array replaced by "heldMessages": its number of messages.
Result<Loaded> lib_load_lists(const std::filesystem::path& data_dir);

/// The messages of the conversations `ids_text` names (the text of a JSON array of at most
/// kMaxChatIds strings), as the text of a JSON object: each id to its "messages" value as the
/// document holds it, or null for a chat not held. Chats that did not fit in kChatAnswerBytes
/// are left out, for the caller to ask again. Fails on a malformed list or when the document is
/// not held.
Result<std::string> lib_chat(const std::filesystem::path& data_dir, std::string_view ids_text);

namespace detail {
/// The whole document `text` with every conversation that carries "heldMessages" instead of
/// "messages" completed from the held messages; nothing when none does. Fails, naming the chat,
/// when one's messages are not held.
Result<std::optional<std::string>> complete_held(const std::filesystem::path& data_dir, std::string_view text);
}  // namespace detail

}  // namespace murmuro::library
