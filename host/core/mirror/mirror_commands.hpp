// The Markdown folder's commands: choosing the folder with the desktop's folder chooser, writing
// a batch of chats into it, opening it in the file manager and emptying it. Only the folder the
// user last chose through the chooser may be written, opened or emptied; it is recorded in the
// data directory, so a page cannot name another folder.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/shell.hpp"

namespace murmuro::mirror {

/// The file in the data directory that holds the chosen folder's path.
inline constexpr std::string_view kChoiceFile = "markdown-folder";

/// `mirror_choose`: asks for a folder; {folder, display, chats} for the chosen one (recorded as
/// the folder from now on), null when the user cancelled.
Result<nlohmann::json> mirror_choose(Shell& shell);

/// `mirror_write`: `batch` is one line of JSON {"chats": [{id, ai, day, title, length}, ...],
/// "removed": [id, ...], "last": bool} followed by the chats' Markdown texts, one after another,
/// each `length` UTF-16 code units long; `last` false says more batches follow at once.
/// Answers {written, unchanged, trashed, beside, chats, display}.
Result<nlohmann::json> mirror_write(Shell& shell, std::string_view folder, std::string_view batch);

/// `mirror_open`: shows the folder in the desktop's file manager.
Status mirror_open(Shell& shell, std::string_view folder);

/// `mirror_empty`: removes what Murmuro wrote there; answers {removed, kept}.
Result<nlohmann::json> mirror_empty(Shell& shell, std::string_view folder);

}  // namespace murmuro::mirror
