/*
 * Checks how a chat title becomes a file name and how a chat's id is read back from its text. Each
 * table feeds one parameterised body, while plain tests cover length limits, numbering and
 * matching, which take a predicate or several calls. Nothing touches the disk: a predicate passed
 * by the caller says which names are taken.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/mirror/file_names.hpp"
#include "core/mirror/front_matter.hpp"

namespace murmuro::mirror {
namespace {

struct NameCase {
  const char* name;
  std::string title;
  std::string want;  // the file name with ".md" when nothing is taken
};

// Table cases run as Names/FileName, so the plain TEST(FileName, ...) cases below can share the
// name without a fixture clash.
class FileName : public ::testing::TestWithParam<NameCase> {};

// Each of these titles came out unreadable or unsafe under the old rule (every character that is
// not an ASCII letter or digit became "_").
TEST_P(FileName, KeepsLettersOfEveryScriptAndDropsOnlyWhatFileSystemsRefuse) {
  const std::string got = unique_file_name(GetParam().title, ".md", nullptr);
  EXPECT_EQ(got, GetParam().want);
  EXPECT_LE(got.size(), kMaxNameBytes);
}

// A C++ hex escape swallows every hex digit after it, so literals are split before "four" and "b".
// Refused characters and the spaces beside them become one space, with none left at the ends:
// "a/b: c?" gives "a b c". A device name is matched in either case and up to its dot, so "nul.txt"
// gets an underscore and "CONSOLE" doesn't.
INSTANTIATE_TEST_SUITE_P(
    Names, FileName,
    ::testing::Values(
        NameCase{"emoji", "\xF0\x9F\x8E\x89 Party plan", "\xF0\x9F\x8E\x89 Party plan.md"},
        NameCase{"arabic", "\xD8\xAE\xD8\xB7\xD8\xA9 \xD8\xA7\xD9\x84\xD8\xB3\xD9\x81\xD8\xB1",
                 "\xD8\xAE\xD8\xB7\xD8\xA9 \xD8\xA7\xD9\x84\xD8\xB3\xD9\x81\xD8\xB1.md"},
        NameCase{"japanese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.md"},
        NameCase{"accents_composed", "cafe\xCC\x81 cr\xC3\xA8me", "caf\xC3\xA9 cr\xC3\xA8me.md"},
        NameCase{"forbidden_runs", "a/b: c?", "a b c.md"}, NameCase{"windows_punctuation", "<x>|\"y\"*\\z", "x y z.md"},
        NameCase{"line_breaks_and_tabs",
                 "one\r\ntwo\tthree\xE2\x80\xA8"
                 "four",
                 "one two three four.md"},
        NameCase{"climbs_to_parent", "../../etc/passwd", "etc passwd.md"},
        NameCase{"hidden_file", ".bashrc", "bashrc.md"}, NameCase{"trailing_dots_and_spaces", "Why...   ", "Why.md"},
        NameCase{"reordering_marks_dropped", "abc\xE2\x80\xAEgpj.exe", "abcgpj.exe.md"},
        NameCase{"reserved_device", "CON", "CON_.md"}, NameCase{"reserved_device_lower", "lpt1", "lpt1_.md"},
        NameCase{"reserved_with_extension", "nul.txt", "nul.txt_.md"},
        NameCase{"not_reserved", "CONSOLE", "CONSOLE.md"}, NameCase{"empty", "", "chat.md"},
        NameCase{"only_forbidden", "???", "chat.md"},
        NameCase{"not_utf8",
                 "a\xFF"
                 "b",
                 "a\xEF\xBF\xBD"
                 "b.md"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileName, CutsLongTitlesToTheByteLimitAtACharacterBoundary) {
  std::string title;
  for (int i = 0; i < 100; ++i) title += "\xF0\x9F\x98\x80";  // 4 bytes each
  const std::string name = unique_file_name(title, ".md", nullptr);
  // A thirtieth emoji would make 120 + 3 = 123 bytes, past the limit.
  EXPECT_EQ(name.size(), 116u + 3u);  // 29 whole emoji, then ".md"
  EXPECT_TRUE(name.ends_with("\xF0\x9F\x98\x80.md"));
  // Adding the 4 bytes of " (2)" to the 119 of the taken name would also give 123, so the title
  // must lose one more whole emoji.
  const std::string numbered = unique_file_name(title, ".md", [&](const std::string& n) { return n == name; });
  EXPECT_LE(numbered.size(), kMaxNameBytes);
  EXPECT_TRUE(numbered.ends_with("\xF0\x9F\x98\x80 (2).md"));
}

TEST(FileName, NumbersASecondChatOfTheSameTitle) {
  std::set<std::string> taken;
  // The name is worked out before insert changes the set, so each round sees only the names of
  // earlier rounds.
  for (int i = 0; i < 3; ++i)
    taken.insert(
        unique_file_name("2025-03-03 Same title", ".md", [&](const std::string& n) { return taken.count(n) > 0; }));
  EXPECT_EQ(taken, (std::set<std::string>{"2025-03-03 Same title.md", "2025-03-03 Same title (2).md",
                                          "2025-03-03 Same title (3).md"}));
  // The last argument goes between title and extension even when nothing is taken.
  EXPECT_EQ(unique_file_name("Plan", ".md", nullptr, " (from Murmuro)"), "Plan (from Murmuro).md");
}

TEST(FileName, KnowsTheNamesThatStillFitATitle) {
  EXPECT_TRUE(name_fits("Trip plan.md", "Trip plan", ".md"));
  EXPECT_TRUE(name_fits("Trip plan (3).md", "Trip plan", ".md"));
  // Numbering starts at 2, so a zero in brackets can't be a counter.
  EXPECT_FALSE(name_fits("Trip plan (0).md", "Trip plan", ".md"));
  EXPECT_FALSE(name_fits("Trip plans.md", "Trip plan", ".md"));
  EXPECT_FALSE(name_fits("Old name.md", "Trip plan", ".md"));
}

struct IdCase {
  const char* name;
  std::string text;
  // A key with no value gives nullopt too, not an empty string.
  std::optional<std::string> want;
};

class FrontMatterId : public ::testing::TestWithParam<IdCase> {};

TEST_P(FrontMatterId, ReadsTheIdAsAYamlReaderDoes) { EXPECT_EQ(front_matter_id(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    FrontMatter, FrontMatterId,
    ::testing::Values(
        IdCase{"double_quoted", "---\ntitle: \"x\"\nmurmuro_id: \"chatgpt:abc\"\n---\n# x\n", "chatgpt:abc"},
        IdCase{"escapes", "---\nmurmuro_id: \"a\\\"b\\u00e9\\\\\"\n---\n", "a\"b\xC3\xA9\\"},
        IdCase{"single_quoted", "---\nmurmuro_id: 'it''s'\n---\n", "it's"},
        IdCase{"plain_with_comment", "---\r\nmurmuro_id: claude:42 # mine\r\n---\r\n", "claude:42"},
        IdCase{"byte_order_mark", "\xEF\xBB\xBF---\nmurmuro_id: \"x:1\"\n---\n", "x:1"},
        IdCase{"indented_key_is_not_top_level", "---\nother:\n  murmuro_id: \"x:1\"\n---\n", std::nullopt},
        IdCase{"after_the_front_matter", "---\ntitle: a\n---\nmurmuro_id: \"x:1\"\n", std::nullopt},
        IdCase{"no_front_matter", "# Title\nmurmuro_id: \"x:1\"\n", std::nullopt},
        IdCase{"unclosed_quote", "---\nmurmuro_id: \"x:1\n---\n", std::nullopt},
        IdCase{"empty_value", "---\nmurmuro_id:\n---\n", std::nullopt},
        IdCase{"longer_key", "---\nmurmuro_idx: \"x:1\"\n---\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murmuro::mirror
