/*
 * Checks saving by patch: the page sends a new head, the items it changed and the ones it removed,
 * and lib_patch merges them into the document held since the last load or save and writes the
 * whole library file. Each test works in its own temporary directory, where put and read touch the
 * files directly while load, prepare and patch go through the library. A load or a whole save has
 * to come before a patch, or the patch is refused as not held. The later tests cover the second
 * way to load, in which chats reach the page with a count instead of their messages, lib_chat
 * hands the messages out by id, and saves put them back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <nlohmann/json.hpp>

#include "core/library/file_io.hpp"

#include "core/library/library_patch.hpp"
#include "core/library/library_store.hpp"
#include "test_files.hpp"

namespace murmuro::library {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The library calls receive only the directory, so the document held between them lives outside
// this fixture; a test changes it by loading, saving or patching, never by put.
class PatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir("murmuro-patch-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary, so the file is flushed and closed before the next statement looks
  // at it. Binary mode keeps the line breaks as given, which the byte-for-byte comparisons need.
  void put(std::string_view name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  // A missing file reads as an empty text, so tests that care about absence ask fs::exists
  // instead.
  std::string read(std::string_view name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A failed ASSERT leaves only this helper; the calling test carries on with the failure
  // recorded.
  void load() {
    auto loaded = lib_load(dir_);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
  }
  PatchStatus prepare() { return lib_patch(dir_, PatchRequest{PreparePatch{}}); }
  // Builds the request as the page sends it: the head and each item are JSON texts inside the JSON
  // request, while removals are pairs of kind and id.
  PatchStatus patch(const std::string& head, const json& put, const json& remove = json::array()) {
    json items = json::array();
    // An item given as a string is sent exactly as spelt. One given as an object is dumped with
    // its keys in alphabetical order, which is why such items appear as data, id, t in the
    // expected files.
    for (const auto& item : put) items.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    return lib_patch(dir_, json{{"head", head}, {"put", items}, {"remove", remove}}.dump());
  }

  fs::path dir_;
};

// Items out of the written order, with odd spacing, a duplicate id and items the page skips.
const std::string kLoaded = R"({"app":"Murmuro desktop", "v": 1, "items": [
  { "t": "conv", "id": "a", "data": { "id": "a", "n": 1 } },
  {"t":"folder","id":"f","data":{}},
  {"t":"conv","id":"b","data":{"id":"b"}},
  {"t":"memory","id":"m1","data":"line"},
  {"id":"no-kind","data":{}}, null, {"t":"conv","id":"bad","data":3},
  {"t":"conv","id":"a","data":{"id":"a","n":2}}
], "settings": {"theme": "dark"}})";

// The expected order has a rule for each case: a changed item stays where it was, a new one goes
// to the end of its kind, and a kind not yet present takes its own place among the kinds, here
// prompt between conv and memory.
TEST_F(PatchTest, ChangedItemsKeepTheirPlaceAndNewOnesJoinTheirKind) {
  put(kLibraryFile, kLoaded);
  load();
  // Preparing splits the document ahead of the first save and writes nothing.
  ASSERT_TRUE(prepare());
  EXPECT_FALSE(fs::exists(dir_ / kBackupFile));
  const std::string head = R"({"app":"Murmuro desktop","v":1,"savedAt":5,"settings":{},"asks":[]})";
  // The new prompt is sent before the new chat, yet the chat is written first, so the order of
  // kinds wins over the order of arrival. Removing a memory that does not exist is not an error.
  ASSERT_TRUE(patch(head,
                    json::array({R"({"t":"conv","id":"b","data":{"id":"b","new":true}})",
                                 json{{"t", "prompt"}, {"id", "p"}, {"data", json::object()}},
                                 json{{"t", "conv"}, {"id", "c"}, {"data", json::object()}}}),
                    json::array({json::array({"folder", "f"}), json::array({"memory", "absent"})})));
  // Item a appears twice in the loaded file and is written once, in its first place with its last
  // value, n = 2. The entry without a kind, the null and the chat whose data is a number are
  // dropped. Untouched items lose the spacing around them, and the items array is added after the
  // head's own fields.
  EXPECT_EQ(read(kLibraryFile), R"({"app":"Murmuro desktop","v":1,"savedAt":5,"settings":{},"asks":[],"items":[)"
                                R"({"t":"conv","id":"a","data":{"id":"a","n":2}},)"
                                R"({"t":"conv","id":"b","data":{"id":"b","new":true}},)"
                                R"({"data":{},"id":"c","t":"conv"},)"
                                R"({"data":{},"id":"p","t":"prompt"},)"
                                R"({"t":"memory","id":"m1","data":"line"}]})");
  // The backup is the previous file byte for byte, including the entries that the patch dropped.
  EXPECT_EQ(read(kBackupFile), kLoaded);

  // A removed item that comes back joins the end of its kind, as the page's maps order it.
  ASSERT_TRUE(patch("{}", json::array(), json::array({json::array({"conv", "a"})})));
  ASSERT_TRUE(patch("{}", json::array({R"({"t":"conv","id":"a","data":{}})"})));
  // Parsed values are compared, so the order of keys is ignored but the order of items still
  // counts. Item a now follows c, and the fields of the first head are gone because each patch
  // replaces the head completely.
  EXPECT_EQ(json::parse(read(kLibraryFile)),
            json::parse(R"({"items":[{"t":"conv","id":"b","data":{"id":"b","new":true}},)"
                        R"({"data":{},"id":"c","t":"conv"},{"t":"conv","id":"a","data":{}},)"
                        R"({"data":{},"id":"p","t":"prompt"},{"t":"memory","id":"m1","data":"line"}]})"));
}

TEST_F(PatchTest, ManyRemovalsKeepTheOrderOfTheRest) {
  load();  // an empty start, prepared before its first save
  ASSERT_TRUE(prepare());
  json items = json::array();
  for (int n = 0; n < 300; ++n) items.push_back(json{{"t", "conv"}, {"id", std::to_string(n)}, {"data", {{"n", n}}}});
  ASSERT_TRUE(patch("{}", items));
  json removed = json::array();
  for (int n = 0; n < 300; ++n) {
    // Two of every three are removed, which leaves the 100 ids 0, 3, 6 and so on up to 297.
    if (n % 3 != 0) removed.push_back(json::array({"conv", std::to_string(n)}));
  }
  ASSERT_TRUE(patch("{}", json::array(), removed));
  // Replacing an item after so many removals shows that ids still lead to the right places: id 3
  // now stands at index 1 and must stay there.
  ASSERT_TRUE(patch("{}", json::array({json{{"t", "conv"}, {"id", "3"}, {"data", {{"n", "again"}}}}})));
  const json saved = json::parse(read(kLibraryFile));
  ASSERT_EQ(saved["items"].size(), 100u);
  for (std::size_t at = 0; at < 100; ++at) EXPECT_EQ(saved["items"][at]["id"], std::to_string(at * 3));
  EXPECT_EQ(saved["items"][1]["data"]["n"], "again");
}

// After a fallback the held document is the backup's. A patch based on the cut library file would
// lose the item "old".
TEST_F(PatchTest, StartsFromTheBackupTheLoadFellBackTo) {
  put(kLibraryFile, "{\"items\": [");
  put(kBackupFile, R"({"items":[{"t":"conv","id":"old","data":{}}]})");
  load();
  ASSERT_TRUE(patch("{}", json::array({json{{"t", "conv"}, {"id", "new"}, {"data", json::object()}}})));
  const json saved = json::parse(read(kLibraryFile));
  EXPECT_EQ(saved["items"].size(), 2u);
  EXPECT_EQ(saved["items"][0]["id"], "old");
}

TEST_F(PatchTest, NeedsTheDocumentThePageHolds) {
  const std::string head = "{}";
  const json one = json::array({json{{"t", "conv"}, {"id", "x"}, {"data", json::object()}}});
  // Never loaded in this process: the host cannot know the rest of the document.
  put(kLibraryFile, kLoaded);
  // Both calls run before the loop body does, so neither may make the document held for the other.
  for (const PatchStatus& unknown : {patch(head, one), prepare()}) {
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().failure, PatchFailure::not_held) << unknown.error().why;
  }
  // The refused patch left the file alone.
  EXPECT_EQ(read(kLibraryFile), kLoaded);

  // Changed on disk by someone else after the load, before or after the first patch.
  for (bool patched_first : {false, true}) {
    // Loading again accepts what the previous round left on disk, so each round starts from a held
    // document.
    load();
    if (patched_first) {
      ASSERT_TRUE(patch(head, one));
    }
    // This text differs in length from the one held in either round, so the change can be noticed
    // even if the file times happen to be equal.
    put(kLibraryFile, R"({"items":[], "edited": "by hand, at a different size"})");
    PatchStatus changed = patch(head, one);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().failure, PatchFailure::not_held) << changed.error().why;
  }

  // A whole save makes that text the held document.
  ASSERT_TRUE(lib_save(dir_, R"({"items":[{"t":"conv","id":"w","data":{}}]})"));
  ASSERT_TRUE(patch(head, one));
  EXPECT_EQ(json::parse(read(kLibraryFile))["items"].size(), 2u);
}

// Keys spelt with escapes are the same keys to a JSON reader, the page's among them: such an item
// is held like any other and kept by a patch that does not touch it.
TEST_F(PatchTest, KeysSpeltWithEscapesAreTheirKeys) {
  // In the raw string the escapes reach the file as written, and they spell items, t, id and data.
  put(kLibraryFile, R"({"\u0069tems": [{"\u0074": "conv", "i\u0064": "e", "\u0064ata": {"id": "e"}},)"
                    R"( {"t": "conv", "id": "plain", "data": {}}]})");
  load();
  ASSERT_TRUE(patch("{}", json::array({json{{"t", "conv"}, {"id", "e"}, {"data", {{"id", "e"}, {"new", true}}}},
                                       json{{"t", "prompt"}, {"id", "p"}, {"data", json::object()}}})));
  const json saved = json::parse(read(kLibraryFile));
  // Had the escaped item been kept but not recognised, the changed one would have been added
  // beside it, making four.
  ASSERT_EQ(saved["items"].size(), 3u) << saved.dump();
  EXPECT_EQ(saved["items"][0]["data"]["new"], true) << "the escaped item was replaced in its place";
  EXPECT_EQ(saved["items"][1]["id"], "plain");
}

// No two kinds share a key: "x:y" with "z" and "x" with "y:z" are two items.
TEST_F(PatchTest, KindsAndIdsWithColonsStayApart) {
  load();
  // Joined with a colon, both pairs would give "x:y:z", and the second item would replace the
  // first.
  ASSERT_TRUE(patch("{}", json::array({json{{"t", "x:y"}, {"id", "z"}, {"data", 1}},
                                       json{{"t", "x"}, {"id", "y:z"}, {"data", 2}}})));
  ASSERT_TRUE(patch("{}", json::array(), json::array({json::array({"x:y", "z"})})));
  const json saved = json::parse(read(kLibraryFile));
  ASSERT_EQ(saved["items"].size(), 1u) << saved.dump();
  EXPECT_EQ(saved["items"][0]["t"], "x");
}

#ifndef _WIN32
// Linux only: the immutable folder flag (FS_IOC_SETFLAGS).
// A patch whose document could not be written changes nothing that a later patch writes.
TEST_F(PatchTest, AFailedPatchChangesNothing) {
  put(kLibraryFile, R"({"items":[{"t":"conv","id":"a","data":{}}]})");
  load();
  // The flag is set through an open descriptor of the directory itself.
  FileDescriptor dir(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  if (::ioctl(dir.get(), FS_IOC_GETFLAGS, &flags) != 0) GTEST_SKIP() << "no file flags here";
  // Setting the flag needs a privilege that ordinary users lack, so the test is skipped without
  // it. The assignment inside the call also leaves the new value in flags, from which it is
  // cleared later.
  if (::ioctl(dir.get(), FS_IOC_SETFLAGS, &(flags |= FS_IMMUTABLE_FL)) != 0) GTEST_SKIP() << "cannot set them";
  // In an immutable directory no entry can be created, renamed or removed, so the new document
  // cannot take its place. The patch carries a head, an addition and a removal, so that a leftover
  // of any of them would show in the next file.
  PatchStatus failed =
      patch(R"({"from":"failed"})", json::array({json{{"t", "conv"}, {"id", "b"}, {"data", json::object()}}}),
            json::array({json::array({"conv", "a"})}));
  // The flag is cleared before anything is asserted: a failing ASSERT would return with it still
  // set, and TearDown could not remove the directory.
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(dir.get(), FS_IOC_SETFLAGS, &flags);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().failure, PatchFailure::not_written);
  ASSERT_TRUE(patch(R"({"from":"next"})", json::array({json{{"t", "conv"}, {"id", "c"}, {"data", json::object()}}})));
  // Item a is still there, b is absent and the head is the second one, so the failed patch left no
  // trace in the held document.
  EXPECT_EQ(json::parse(read(kLibraryFile)),
            json::parse(
                R"({"from":"next","items":[{"t":"conv","id":"a","data":{}},{"t":"conv","id":"c","data":{}}]})"));
}
#endif  // _WIN32

struct BadPatch {
  const char* name;
  std::string text;
};

// PatchTest is an ordinary fixture, so the parameter comes in through WithParamInterface rather
// than TestWithParam.
class PatchRefuses : public PatchTest, public ::testing::WithParamInterface<BadPatch> {};

TEST_P(PatchRefuses, AndChangesNothing) {
  put(kLibraryFile, kLoaded);
  load();
  // Calls lib_patch directly, because the patch helper can only build requests of the right shape.
  PatchStatus refused = lib_patch(dir_, GetParam().text);
  ASSERT_FALSE(refused);
  // The library was loaded first, so the refusal comes from the request itself and not from a
  // missing document.
  EXPECT_EQ(refused.error().failure, PatchFailure::malformed) << refused.error().why;
  EXPECT_EQ(read(kLibraryFile), kLoaded);
  EXPECT_FALSE(fs::exists(dir_ / kBackupFile));
  // Nothing was applied to the held document either: a good patch afterwards holds only its own.
  ASSERT_TRUE(lib_patch(dir_, R"({"head":"{}"})"));
  // Of the eight entries in kLoaded, one repeats an id and three are unusable, which leaves a, f,
  // b and m1. The request with a head alone also shows that put and remove may be left out.
  EXPECT_EQ(json::parse(read(kLibraryFile))["items"].size(), 4u);
}

// Preparing and patching exclude each other in one request, and a head may not bring its own
// items, since these come from the held document. In item_without_id a good item precedes the bad
// one, so a single fault must refuse the request as a whole.
INSTANTIATE_TEST_SUITE_P(
    Patch, PatchRefuses,
    ::testing::Values(
        BadPatch{"not_json", "{\"head\":"}, BadPatch{"not_an_object", "[]"}, BadPatch{"no_head", R"({"put":[]})"},
        BadPatch{"prepare_false", R"({"prepare":false})"},
        BadPatch{"prepare_with_head", R"({"prepare":true,"head":"{}"})"}, BadPatch{"head_not_json", R"({"head":"{"})"},
        BadPatch{"head_with_items", R"({"head":"{\"items\":[]}"})"}, BadPatch{"head_an_array", R"({"head":"[]"})"},
        BadPatch{"put_not_array", R"({"head":"{}","put":{}})"},
        BadPatch{"item_not_text", R"({"head":"{}","put":[{"t":"conv"}]})"},
        BadPatch{"item_not_json", R"({"head":"{}","put":["{\"t\":"]})"},
        BadPatch{"item_without_id",
                 R"({"head":"{}","put":["{\"t\":\"conv\",\"id\":\"a\",\"data\":{}}","{\"t\":\"conv\",\"data\":{}}"]})"},
        BadPatch{"item_empty_kind", R"({"head":"{}","put":["{\"t\":\"\",\"id\":\"a\"}"]})"},
        BadPatch{"record_data_not_object", R"({"head":"{}","put":["{\"t\":\"conv\",\"id\":\"a\",\"data\":[]}"]})"},
        BadPatch{"remove_not_pairs", R"({"head":"{}","remove":[["conv"]]})"},
        BadPatch{"remove_id_number", R"({"head":"{}","remove":[["conv",1]]})"}),
    [](const auto& info) { return std::string(info.param.name); });

// The page's two ways in: the prepare text it sends, and the error texts it tells apart.
TEST(PatchWire, RequestsAndErrorTexts) {
  auto prepare = read_patch_request(R"( { "prepare" : true } )");
  ASSERT_TRUE(prepare);
  EXPECT_TRUE(std::holds_alternative<PreparePatch>(prepare.value()));
  // Puts and removals end up in one list of changes, puts first. A removal is a change whose text
  // is empty, hence the trailing colon with nothing after it in "conv:a:".
  auto patch = read_patch_request(R"({"head":"{}","put":["{\"t\":\"memory\",\"id\":\"m\"}"],"remove":[["conv","a"]]})");
  ASSERT_TRUE(patch);
  const auto& changes = std::get<Patch>(patch.value()).changes;
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].kind + ":" + changes[0].id, "memory:m");
  EXPECT_EQ(changes[1].kind + ":" + changes[1].id + ":" + changes[1].text, "conv:a:");

  // The prefix depends on the kind of failure, and a failed write passes on its reason without
  // one. Changing these texts would change what the page can tell apart.
  EXPECT_EQ(patch_error_text({PatchFailure::not_held, "why"}), "not patched: why");
  EXPECT_EQ(patch_error_text({PatchFailure::malformed, "why"}), "not saved: why");
  EXPECT_EQ(patch_error_text({PatchFailure::not_written, "disk full"}), "disk full");
}

// A library whose chats the page holds without their messages.
const std::string kWithMessages =
    R"({"v":1,"items":[)"
    R"({"t":"conv","id":"a","data":{"id":"a","messages":[{"role":"user","text":"h\u00e9 \"x\""},{"text":"]"}],"title":"A"}},)"
    R"({"t":"conv","id":"b","data":{"title":"B","messages":[]}},)"
    R"({"t":"conv","id":"c","data":{"messages":"not a list"}},)"
    R"({"t":"memory","id":"m","data":{"messages":[1]}}]})";

// The count takes the exact place of the messages, before the title in chat a and after it in chat
// b. Chat c, whose messages are a text, and the memory item pass through unchanged.
TEST_F(PatchTest, ListsCarryTheCountOfMessagesHeldHereAndChatsAnswerThemById) {
  put(kLibraryFile, kWithMessages);
  auto lists = lib_load_lists(dir_);
  ASSERT_TRUE(lists.ok()) << lists.error();
  // Only a conversation's array of messages is cut out; the rest stays as written.
  EXPECT_EQ(*lists.value().text, R"({"v":1,"items":[)"
                                 R"({"t":"conv","id":"a","data":{"id":"a","heldMessages":2,"title":"A"}},)"
                                 R"({"t":"conv","id":"b","data":{"title":"B","heldMessages":0}},)"
                                 R"({"t":"conv","id":"c","data":{"messages":"not a list"}},)"
                                 R"({"t":"memory","id":"m","data":{"messages":[1]}}]})");
  auto answer = lib_chat(dir_, R"(["a","absent","b","m"])");
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The answer follows the order of the ids asked for, and the messages keep their original
  // spelling, the escaped letter included. An empty array means a chat without messages, while
  // null stands for an unknown id and also for m, which is not a chat.
  EXPECT_EQ(answer.value(),
            R"({"a":[{"role":"user","text":"h\u00e9 \"x\""},{"text":"]"}],"absent":null,"b":[],"m":null})");
  EXPECT_EQ(lib_chat(dir_, "[]").value(), "{}");

  // The error is compared as a prefix, because broken JSON adds its own details after "the chat
  // ids: ". The last request repeats one id, so the limit counts the ids sent and not the
  // different ones.
  struct {
    std::string ids;
    std::string error;
  } refusals[] = {
      {"{}", "the chat ids must be an array of texts"},
      {"[1]", "the chat ids must be an array of texts"},
      {"[", "the chat ids: "},
      {json(std::vector<std::string>(kMaxChatIds + 1, "a")).dump(), "at most 500 chats can be asked for at once"},
  };
  for (const auto& refusal : refusals) {
    auto refused = lib_chat(dir_, refusal.ids);
    ASSERT_FALSE(refused.ok()) << refusal.ids;
    EXPECT_TRUE(refused.error().starts_with(refusal.error)) << refused.error();
  }
}

TEST_F(PatchTest, ALongAnswerLeavesTheLaterChatsForTheNextCall) {
  // With its quotes, brackets and key around it, this one message already makes the answer longer
  // than kChatAnswerBytes.
  const std::string big(kChatAnswerBytes, 'x');
  put(kLibraryFile, R"({"items":[{"t":"conv","id":"a","data":{"messages":[")" + big +
                        R"("]}},{"t":"conv","id":"b","data":{"messages":[]}}]})");
  ASSERT_TRUE(lib_load_lists(dir_).ok());
  auto first = lib_chat(dir_, R"(["a","b"])");
  ASSERT_TRUE(first.ok());
  auto parsed = json::parse(first.value());
  // The first chat is answered whole although it exceeds the limit, as otherwise it could never be
  // fetched. The second is left out rather than given as null, which would claim that it does not
  // exist.
  EXPECT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed["a"][0].get<std::string>().size(), big.size());
  EXPECT_EQ(lib_chat(dir_, R"(["b"])").value(), R"({"b":[]})");
}

TEST_F(PatchTest, ChatsSentWithoutTheirMessagesAreWrittenWithThem) {
  put(kLibraryFile, kWithMessages);
  // This load gives the page only counts, while the messages themselves stay available for the
  // saves below.
  ASSERT_TRUE(lib_load_lists(dir_).ok());
  const std::string head = R"({"v":2})";
  // A patch: the held messages take the marker's place in the chat's new text.
  ASSERT_TRUE(
      patch(head, json::array({R"({"t":"conv","id":"a","data":{"title":"A2","heldMessages":2,"pinned":true}})"})));
  // The messages come back between title and pinned, where the marker stood, with the same
  // spelling as in the loaded file.
  const std::string a =
      R"({"t":"conv","id":"a","data":{"title":"A2","messages":[{"role":"user","text":"h\u00e9 \"x\""},{"text":"]"}],"pinned":true}})";
  EXPECT_EQ(read(kLibraryFile), R"({"v":2,"items":[)" + a +
                                    R"(,{"t":"conv","id":"b","data":{"title":"B","messages":[]}},)"
                                    R"({"t":"conv","id":"c","data":{"messages":"not a list"}},)"
                                    R"({"t":"memory","id":"m","data":{"messages":[1]}}]})");
  // A chat whose messages are not held here is refused, and nothing is written.
  const std::string before = read(kLibraryFile);
  // No chat with this id was loaded, so its marker cannot be replaced. Writing it as sent would
  // store a count where the messages belong.
  auto refused = patch(head, json::array({R"({"t":"conv","id":"new","data":{"heldMessages":1}})"}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(patch_error_text(refused.error()), "not saved: the messages of chat new are not held here");
  EXPECT_EQ(read(kLibraryFile), before);

  // A whole save: each marked chat is completed; a chat that sends its messages keeps its own.
  const std::string whole = R"({"v":3,"items":[{"t":"conv","id":"b","data":{"heldMessages":0}},)"
                            R"({"t":"conv","id":"a","data":{"heldMessages":2}},)"
                            R"({"t":"conv","id":"n","data":{"messages":[{"text":"heldMessages"}]}}]})";
  // A whole save replaces the list, so chat c and the memory item, which it does not send,
  // disappear. In chat n the word heldMessages is only the text of a message, not a key of the
  // chat's data, and must stay as it is.
  ASSERT_TRUE(lib_save(dir_, whole));
  EXPECT_EQ(read(kLibraryFile),
            R"({"v":3,"items":[{"t":"conv","id":"b","data":{"messages":[]}},)"
            R"({"t":"conv","id":"a","data":{"messages":[{"role":"user","text":"h\u00e9 \"x\""},{"text":"]"}]}},)"
            R"({"t":"conv","id":"n","data":{"messages":[{"text":"heldMessages"}]}}]})");
  // The document just written is where messages come from now.
  EXPECT_EQ(lib_chat(dir_, R"(["n"])").value(), R"({"n":[{"text":"heldMessages"}]})");
  const std::string saved = read(kLibraryFile);
  // A whole save refuses an unknown marker just as a patch does, with the same text, and the file
  // on disk stays as it was.
  Status lost = lib_save(dir_, R"({"items":[{"t":"conv","id":"gone","data":{"heldMessages":3}}]})");
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "not saved: the messages of chat gone are not held here");
  EXPECT_EQ(read(kLibraryFile), saved);
}

}  // namespace
}  // namespace murmuro::library
