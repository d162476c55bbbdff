// The commands whose implementations are not built for Windows yet (see host/core/CMakeLists.txt):
// they answer so, and the rest of the program works as everywhere.
#include "core/import/import_session.hpp"
#include "core/mirror/mirror_commands.hpp"

namespace murmuro {

namespace {
Error not_yet(std::string_view what) {
  return Error{std::string(what) + " is not available in this Windows build yet"};
}
}  // namespace

namespace mirror {
Result<nlohmann::json> mirror_choose(Shell&) { return not_yet("The Markdown folder"); }
Result<nlohmann::json> mirror_write(Shell&, std::string_view, std::string_view) {
  return not_yet("The Markdown folder");
}
Status mirror_open(Shell&, std::string_view) { return not_yet("The Markdown folder"); }
Result<nlohmann::json> mirror_empty(Shell&, std::string_view) { return not_yet("The Markdown folder"); }
}  // namespace mirror

namespace importer {
ChatExport::~ChatExport() = default;
Result<nlohmann::json> import_open(Shell&, ImportSlot&, const Limits&) { return not_yet("Importing chats"); }
Result<std::string> import_next(ImportSlot&, std::uint64_t, std::size_t) { return not_yet("Importing chats"); }
void import_close(ImportSlot&, std::uint64_t) {}
}  // namespace importer

}  // namespace murmuro
