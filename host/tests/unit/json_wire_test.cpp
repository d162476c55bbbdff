/*
 * Checks write_json and parse_json, mostly through tables of cases, against fixed results and
 * against the general JSON library they have to agree with. Written text is compared with the
 * library's dump and then parsed back. Parsing is tested for values, for lone surrogate escapes
 * that are mended, and for faults that must come back as an error in the Result, not as an
 * exception.
 */
#include "core/json_wire.hpp"

#include <gtest/gtest.h>

namespace murmuro {
namespace {

using nlohmann::json;

struct WriteCase {
  const char* name;
  json value;
  std::string want;
};

class WriteJson : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteJson, MatchesTheGeneralWriter) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(write_json(c.value), c.want);
  // The fast path must agree with the general writer wherever the text is UTF-8.
  EXPECT_EQ(write_json(c.value), c.value.dump(-1, ' ', false, json::error_handler_t::replace));
  // Reading the text back catches a mistake that the expected string and the general writer might
  // share.
  EXPECT_EQ(json::parse(write_json(c.value)), c.value);
}

// The text with other controls is given an explicit length of 4, since its third byte is NUL and a
// plain literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteJson,
    ::testing::Values(WriteCase{"plain", "hello", "\"hello\""},
                      WriteCase{"quotes_and_backslashes", "a\"b\\c", R"("a\"b\\c")"},
                      WriteCase{"short_escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
                      WriteCase{"other_controls", std::string("\x01\x1f\x00z", 4), R"("\u0001\u001f\u0000z")"},
                      WriteCase{"unicode_kept", "ünï ✓ 😀", "\"ünï ✓ 😀\""},
                      WriteCase{"object", json{{"k", {1, 2.5, nullptr, true}}}, R"({"k":[1,2.5,null,true]})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteJsonText, ReplacesBytesThatAreNotUtf8) {
  // The literal is split because a hex escape takes in every hex digit that follows it, and b is
  // one: "\xffb" would be a single escape.
  EXPECT_EQ(write_json(std::string("a\xff"
                                   "b")),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

struct ParseCase {
  const char* name;
  std::string text;
  json want;
};

class ParseJson : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseJson, ReadsTheValue) {
  Result<json> parsed = parse_json(GetParam().text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed.value(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseJson,
    ::testing::Values(
        ParseCase{"object", R"( {"key":"chatgpt","n":[1,-2,3.5]} )", json{{"key", "chatgpt"}, {"n", {1, -2, 3.5}}}},
        ParseCase{"escapes", R"("a\u00fc\n\"")", json("a\u00fc\n\"")},
        ParseCase{"uint64", "18446744073709551615", json(18446744073709551615ull)},
        // Beyond 64 bits the fast parser gives up and the general one reads it.
        ParseCase{"huge_integer", "123456789012345678901234567890", json(1.2345678901234568e29)},
        // A page text cut inside a surrogate pair reaches the host as an unpaired
        // escape; it is read as U+FFFD, as the browser itself encodes such a text.
        ParseCase{"lone_high_surrogate", R"({"data":"x\ud83d"})", json{{"data", "x\uFFFD"}}},
        ParseCase{"lone_low_surrogate", R"(["\udc00y"])", json{"\uFFFDy"}},
        ParseCase{"high_then_other_escape", R"("\uD83D\u0041")", json("\uFFFDA")},
        ParseCase{"reversed_pair", R"("\ude00\ud83d")", json("\uFFFD\uFFFD")},
        ParseCase{"pair_kept", R"("\ud83d\ude00 \ud83d")", json("\U0001F600 \uFFFD")},
        ParseCase{"escaped_backslash_is_no_escape", R"(["\\ud83d", "\ud83d"])", json{"\\ud83d", "\uFFFD"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseJsonText, FaultsCarryTheGeneralParsersPosition) {
  // The last text holds both a lone surrogate and a trailing comma: mending the first must not
  // hide the second.
  for (const char* text : {"{\"key\":", "[1,]", "nul", "\"\xff\"", "[\"\\ud83d\",]"}) {
    Result<json> parsed = parse_json(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
  }
}

// Texts that once crashed the program or were taken for valid JSON: each is refused with an
// error, never an exception.
struct RefusedCase {
  const char* name;
  std::string text;
  // Just the start of the message is compared, so the wording after it may vary.
  std::string error_start;
};

class ParseJsonRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ParseJsonRefuses, WithAnError) {
  // Starts out as a success holding null, so the check for a failed result passes only if
  // parse_json really answered an error.
  Result<json> parsed = json(nullptr);
  ASSERT_NO_THROW(parsed = parse_json(GetParam().text));
  ASSERT_FALSE(parsed.ok());
  EXPECT_TRUE(parsed.error().starts_with(GetParam().error_start)) << parsed.error();
}

// 1e400 is past the largest double, about 1.8e308, so there is no value to return. The NUL texts
// carry explicit lengths to keep what follows the NUL: the object takes 16 bytes, offsets 0 to 15,
// which puts the NUL at 16, and seven letters bring the total to 24.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseJsonRefuses,
    ::testing::Values(RefusedCase{"number_beyond_double", R"({"x":1e400})", "[json.exception.out_of_range.406]"},
                      RefusedCase{"negative_beyond_double", "[-1e400]", "[json.exception.out_of_range.406]"},
                      RefusedCase{"nul_after_valid_json", std::string("{\"key\":\"claude\"}\0garbage", 24),
                                  "a NUL byte at offset 16"},
                      RefusedCase{"nul_inside_a_string", std::string("[\"a\0b\"]", 7), "a NUL byte at offset 3"},
                      RefusedCase{"nul_alone", std::string(1, '\0'), "a NUL byte at offset 0"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murmuro
