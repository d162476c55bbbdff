/*
 * Pins down what json_fault answers: nullopt for well-formed JSON, otherwise one sentence naming
 * what was expected, what was found, and the line and column. Two tables drive the parameterised
 * suites, one of texts to accept and one of texts to refuse with the exact message. The two tests
 * after them cover what tables cannot: random edits are judged by both json_fault and
 * nlohmann::json, and a single fault is moved step by step through a long string. Each check
 * passes a complete text and keeps nothing between calls, so the order of the tests does not
 * matter.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "core/library/json_check.hpp"

namespace murmuro::library {
namespace {

// The name becomes the suffix of the generated test's name, so it must be unique within its table
// and hold only letters, digits and underscores, or GoogleTest rejects the suite.
struct GoodCase {
  const char* name;
  std::string text;
};

class WellFormed : public ::testing::TestWithParam<GoodCase> {};

TEST_P(WellFormed, IsAccepted) { EXPECT_EQ(json_fault(GetParam().text), std::nullopt); }

// deep_nesting is 200,000 brackets, enough to exhaust the call stack of a checker that recursed
// once per level. multi_byte_text ends with U+10FFFF, the last code point there is; its
// counterpart beyond_u10ffff in the table of refusals is one step further.
INSTANTIATE_TEST_SUITE_P(
    Json, WellFormed,
    ::testing::Values(GoodCase{"bare_number", "42"}, GoodCase{"bare_string", "\"x\""}, GoodCase{"bare_null", "null"},
                      GoodCase{"white_space_around", " \t\r\n{\"a\": [1, -2.5e+3, true, false, null]}\r\n "},
                      GoodCase{"empty_containers", "[{}, [], {\"\": []}]"},
                      GoodCase{"every_escape", R"("\" \\ \/ \b \f \n \r \t \u00e9 \uD83D\uDE00")"},
                      // Well-formed by the grammar although some JSON readers refuse them.
                      GoodCase{"unpaired_surrogate_escape", R"({"title": "cut \ud83d"})"},
                      GoodCase{"number_beyond_double", "[1e400, -1e400]"},
                      GoodCase{"integer_beyond_64_bits", "123456789012345678901234567890"},
                      GoodCase{"deep_nesting", std::string(100000, '[') + std::string(100000, ']')},
                      GoodCase{"multi_byte_text", "\"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\""}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string text;
  // The whole message, position included, so any change of wording in json_fault has to be made
  // here too.
  const char* want;
};

class Malformed : public ::testing::TestWithParam<BadCase> {};

// An empty optional never equals a text, so a malformed input that is accepted fails here as well.
TEST_P(Malformed, IsDescribedWithItsPosition) { EXPECT_EQ(json_fault(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Json, Malformed,
    ::testing::Values(
        BadCase{"empty", "", "expected a value but found end of input at line 1 column 1"},
        BadCase{"white_space_only", " \n ", "expected a value but found end of input at line 2 column 2"},
        BadCase{"unclosed_object", "{\"a\": 1", "expected ',' or '}' but found end of input at line 1 column 8"},
        BadCase{"trailing_comma", "[1,]", "expected a value but found ']' at line 1 column 4"},
        BadCase{"trailing_comma_in_object", "{\"a\":1,}", "expected a string key but found '}' at line 1 column 8"},
        BadCase{"missing_colon", "{\"a\" 1}", "expected ':' but found '1' at line 1 column 6"},
        BadCase{"number_key", "{1: 2}", "expected a string key or '}' but found '1' at line 1 column 2"},
        BadCase{"missing_comma", "[1 2]", "expected ',' or ']' but found '2' at line 1 column 4"},
        BadCase{"two_values", "1 2", "expected end of input but found '2' at line 1 column 3"},
        BadCase{"cut_literal", "tru", "expected 'true' but found end of input at line 1 column 4"},
        BadCase{"single_quotes", "['a']", "expected a value but found ''' at line 1 column 2"},
        BadCase{"leading_zero", "01", "expected end of input but found '1' at line 1 column 2"},
        BadCase{"bare_minus", "-", "expected a digit but found end of input at line 1 column 2"},
        BadCase{"no_fraction_digits", "1.e5", "expected a digit but found 'e' at line 1 column 3"},
        BadCase{"unclosed_string", "\"abc", "expected '\"' but found end of input at line 1 column 5"},
        BadCase{"bad_escape", R"("a\x")", "expected an escape character but found 'x' at line 1 column 4"},
        BadCase{"bad_hex_escape", R"("\u12g4")", "expected a hex digit but found 'g' at line 1 column 6"},
        BadCase{"raw_tab_in_string", "\"a\tb\"",
                "expected an escaped control character but found U+0009 at line 1 column 3"},
        BadCase{"byte_order_mark", "\xEF\xBB\xBF{}", "expected a value but found U+FEFF at line 1 column 1"},
        BadCase{"nul_after_value", std::string("{}\0", 3), "expected end of input but found U+0000 at line 1 column 3"},
        // Columns count code points, so the accented key before the fault counts once.
        BadCase{"column_after_multi_byte_text", "{\n  \"caf\xC3\xA9\": x}",
                "expected a value but found 'x' at line 2 column 11"},
        BadCase{"invalid_utf8_in_string", "[\"ab\xC3\x28\"]",
                "expected UTF-8 text but found a byte that is not UTF-8 at line 1 column 5"},
        BadCase{"overlong_form", "\"\xC0\xAF\"",
                "expected UTF-8 text but found a byte that is not UTF-8 at line 1 column 2"},
        BadCase{"encoded_surrogate", "\"\xED\xA0\x80\"",
                "expected UTF-8 text but found a byte that is not UTF-8 at line 1 column 2"},
        BadCase{"beyond_u10ffff", "\"\xF4\x90\x80\x80\"",
                "expected UTF-8 text but found a byte that is not UTF-8 at line 1 column 2"},
        BadCase{"sequence_cut_at_end", "\"\xE6\x97",
                "expected UTF-8 text but found a byte that is not UTF-8 at line 1 column 2"},
        BadCase{"invalid_utf8_outside_strings", "[\xFF]",
                "expected a value but found a byte that is not UTF-8 at line 1 column 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another reader serves as the oracle: random edits of a small document must be judged alike.
// It stops at a number beyond the double range, which is well-formed, so such texts tell
// nothing and are left out; the edits cannot form surrogate escapes or a byte-order mark, the
// other texts on which the two readers differ by design.
std::optional<bool> oracle_accepts(const std::string& text) {
  try {
    const auto parsed = nlohmann::json::parse(text);
    (void)parsed;
    return true;
  } catch (const nlohmann::json::out_of_range&) {
    // Neither a yes nor a no: the caller skips such a text.
    return std::nullopt;
  } catch (const nlohmann::json::parse_error&) {
    return false;
  }
}

TEST(JsonCheck, AgreesWithAnIndependentReaderOnRandomEdits) {
  // Holds an escape, a two-byte character, a signed number with fraction and exponent, two
  // literals, and both kinds of container, so that edits can land in each of these.
  const std::string seed =
      "{\"chats\": [{\"id\": \"a1\", \"title\": \"caf\xC3\xA9 \\u00e9\", \"n\": -12.5e3,"
      " \"ok\": true, \"x\": null, \"m\": [\"\\\"q\\\"\", 0, {}]}]}";
  // Besides JSON's own characters there are a control byte, DEL, and lead and continuation bytes
  // of UTF-8, so edits can break a multi-byte character as well as the grammar.
  const std::string alphabet = "{}[]\":,\\ \t\nu0123456789eE+-.tfnrl\"a\x01\x7F\xC3\xA9\xED\xF0\x80";
  // The fixed seed, and plain remainders instead of a standard distribution, whose results may
  // differ between libraries, make a failing trial repeatable.
  std::mt19937 random(12345);
  int accepted = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      // One past the last byte is a possible position, so that an insertion can also append.
      const std::size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0:
          text.insert(at, 1, c);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          // At the position past the end there is no byte to overwrite, and writing there would be
          // undefined; such an edit leaves the text as it is.
          if (at < text.size()) text[at] = c;
          break;
      }
    }
    const auto oracle = oracle_accepts(text);
    if (!oracle) continue;
    accepted += *oracle;
    // Only the verdicts are compared, as the two readers word their errors differently. The first
    // disagreement ends the test and prints the text that caused it.
    ASSERT_EQ(json_fault(text) == std::nullopt, *oracle) << text;
  }
  EXPECT_GT(accepted, 100);  // the edits must leave some texts well-formed to prove anything
}

// Long strings are scanned many bytes at a time; a fault must be found at every position
// within such a block, with UTF-8 both known good (the control character) and not.
TEST(JsonCheck, FindsAFaultAtEveryPositionOfALongString) {
  // Each fault is paired with its message up to the position, which is added for each step below.
  const std::pair<std::string, std::string> kFaults[] = {
      {"\x01", "expected an escaped control character but found U+0001"},
      {"\xFF", "expected UTF-8 text but found a byte that is not UTF-8"},
  };
  for (std::size_t at = 0; at < 80; ++at) {
    std::string body;
    // Every third character, from the first on, is the two-byte one, so bytes and columns drift
    // apart: four characters take six bytes.
    for (std::size_t i = 0; i < at; ++i) body += i % 3 ? "a" : "\xC3\xA9";  // one- and two-byte characters
    for (const auto& [fault, want] : kFaults) {
      const std::string text = "[\"" + body + fault + std::string(100, 'z') + "\"]";
      // The bracket and the quote take columns 1 and 2 and the body the next `at` columns, so with
      // at = 4 the fault stands at column 7.
      EXPECT_EQ(json_fault(text), want + " at line 1 column " + std::to_string(at + 3)) << at;
    }
    // Valid escapes at the same position must not be mistaken for a fault, and the scan has to
    // carry on correctly after them.
    EXPECT_EQ(json_fault("[\"" + body + "\\n\\u00e9" + std::string(100, 'z') + "\"]"), std::nullopt) << at;
  }
}

}  // namespace
}  // namespace murmuro::library
