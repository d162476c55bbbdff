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

#include "core/result.hpp"

namespace murmuro::library {

/// The start of the error text when the host does not hold the document the main UI holds (it
/// was not loaded in this process, or `library.json` changed on disk since); the page then saves
/// the whole document once with lib_save.
inline constexpr std::string_view kNotPatched = "not patched: ";

/// The patch that only prepares: the held document is split from its file now, while the page
/// is idle, rather than at the first save; nothing is written.
inline constexpr std::string_view kPreparePatch = R"({"prepare":true})";

/// Applies `patch`, a JSON object {"head": text, "put": [text, ...], "remove": [[kind, id], ...]},
/// to the document held for `data_dir` and writes it whole. `head` is the text of an object with
/// the document's members other than "items"; each `put` text is one item {"t", "id", "data"}:
/// it replaces the item of the same kind and id in its place, or joins the end of its kind's
/// items (conversations, then folders, then prompts, then all other kinds). A malformed patch is
/// refused with "not saved: " and nothing changes, on disk or held.
Status lib_patch(const std::filesystem::path& data_dir, std::string_view patch,
                 std::optional<std::filesystem::path>* damaged_copy = nullptr);

}  // namespace murmuro::library
