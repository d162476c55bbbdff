/*
 * Tests the text layer between a page and the host in both directions. Towards the page,
 * event_script turns an event into a script call. From the page, a command arrives either as one
 * JSON message or as headers with a raw text body, and is decoded into named arguments. Malformed
 * input has to come back as an error value or an empty optional that the caller can answer with.
 */
#include "core/page_protocol.hpp"

#include <gtest/gtest.h>

namespace murmuro::protocol {
namespace {

using nlohmann::json;

TEST(PageProtocol, EventScriptCallsTheListenerWithValidText) {
  // The guard before the call makes the script do nothing in a page that has not defined the
  // listener.
  EXPECT_EQ(event_script("ai-loaded", json{{"key", "claude"}}),
            R"(window.__murmuroEvent && window.__murmuroEvent("ai-loaded", {"key":"claude"});)");
  // Text that is not UTF-8, and a quote in the name, cannot break out of the call.
  EXPECT_EQ(event_script("a\"b", json("x\xFFy")),
            "window.__murmuroEvent && window.__murmuroEvent(\"a\\\"b\", \"x\xEF\xBF\xBDy\");");
}

struct ChannelCase {
  const char* name;
  json message;
  std::string command;  // empty: refused
  json args;
};

class ChannelCalls : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelCalls, AreReadOrRefused) {
  Result<ChannelCall> call = decode_channel_call(GetParam().message);
  // An empty command marks a row that must be refused, and its args are then not looked at.
  if (GetParam().command.empty()) {
    ASSERT_FALSE(call.ok());
    EXPECT_EQ(call.error(), "invalid call: expected {command, args}");
    return;
  }
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call.value().command, GetParam().command);
  EXPECT_EQ(call.value().args, GetParam().args);
}

// Missing args become an empty object, so a command without arguments needs no special case later.
// A missing or non-text command is refused, and so is a message that is an array or null, all with
// the same error.
INSTANTIATE_TEST_SUITE_P(
    PageProtocol, ChannelCalls,
    ::testing::Values(ChannelCase{"with_args", json{{"command", "ai_url"}, {"args", {{"key", "grok"}}}}, "ai_url",
                                  json{{"key", "grok"}}},
                      ChannelCase{"args_absent", json{{"command", "app_info"}}, "app_info", json::object()},
                      // Arguments that are not an object reach the table, which names the command.
                      ChannelCase{"args_not_an_object", json{{"command", "ai_url"}, {"args", 5}}, "ai_url", json(5)},
                      ChannelCase{"command_not_a_string", json{{"command", 1}}, "", nullptr},
                      ChannelCase{"no_command", json{{"args", json::object()}}, "", nullptr},
                      ChannelCase{"not_an_object", json::array({"ai_url"}), "", nullptr},
                      ChannelCase{"null", json(nullptr), "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A form, a link or an image cannot send the call header, so a call without it runs nothing; the
// refusal says why.
TEST(PageProtocol, ACallWithoutTheCallHeaderIsRefused) {
  // The result is the reason for a refusal, so an empty optional means that the call may go on.
  // The argument is the header's value, with nullopt for a header that was not sent.
  const std::optional<std::string> refusal = refusal_of_unmarked_call(std::nullopt);
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("X-Murmuro-Call header is missing"), std::string::npos) << *refusal;
  EXPECT_EQ(refusal_of_unmarked_call(std::string_view("1")), std::nullopt);
  EXPECT_EQ(refusal_of_unmarked_call(std::string_view("")), std::nullopt) << "any value marks the call";
}

TEST(PageProtocol, HeaderValuesArePercentDecodedStrictly) {
  EXPECT_EQ(decode_header_value("data"), "data");
  EXPECT_EQ(decode_header_value("%7B%22a%22%3A1%7D"), R"({"a":1})");
  EXPECT_EQ(decode_header_value("caf%C3%A9"), "caf\xC3\xA9");
  EXPECT_EQ(decode_header_value(""), "");
  // The first four lack two hex digits after a percent sign, and the last two decode to a NUL. The
  // whole value is refused in each case, with no partly decoded text returned.
  for (const char* bad : {"%", "%4", "%zz", "a%2", "%00", "a%00b"})
    EXPECT_EQ(decode_header_value(bad), std::nullopt) << bad;
  // The explicit length keeps the raw NUL in the view; built from the literal alone, it would end
  // after the a.
  EXPECT_EQ(decode_header_value(std::string_view("a\0b", 3)), std::nullopt);
}

// The name header says which argument the body becomes, and the args header carries the others as
// percent-encoded JSON. The body itself is raw text and is not decoded.
struct TextCallCase {
  const char* name;
  std::string name_header;
  std::optional<std::string> args_header;
  std::string body;
  std::string error;  // empty: accepted
};

class TextCalls : public ::testing::TestWithParam<TextCallCase> {};

TEST_P(TextCalls, BuildTheArgumentsOrAnswerTheArgumentError) {
  const TextCallCase& c = GetParam();
  // Starts with a placeholder, since the real value is assigned inside the no-throw check. That
  // check matters because a JSON parser may throw on broken text or on a number out of range.
  Result<json> args = json(nullptr);
  ASSERT_NO_THROW(
      args =
          text_call_arguments("lib_export", c.name_header,
                              c.args_header ? std::optional<std::string_view>(*c.args_header) : std::nullopt, c.body));
  if (c.error.empty()) {
    ASSERT_TRUE(args.ok()) << args.error();
    // The key can be fixed here because the accepted rows all send data as the name header.
    EXPECT_EQ(args.value()["data"], c.body);
    return;
  }
  ASSERT_FALSE(args.ok());
  EXPECT_EQ(args.error(), c.error);
}

// After decoding, the args header must be a JSON object. %7B is a lone brace, %5B1%5D is the array
// [1], and 1e400 is too large for a double, and all three give the same message. Errors in the
// headers name the command, and errors in the body also name the argument it would have filled.
// The last body is built with a length so that its NUL and the text behind it are kept; cut at the
// NUL, it would look like harmless JSON.
INSTANTIATE_TEST_SUITE_P(
    PageProtocol, TextCalls,
    ::testing::Values(TextCallCase{"body_and_other_args", "data", "%7B%22name%22%3A%22a.md%22%7D", "# caf\xC3\xA9", ""},
                      TextCallCase{"no_other_args", "data", std::nullopt, "text", ""},
                      TextCallCase{"badly_encoded_name", "da%zzta", "{}", "x",
                                   "invalid arguments for command lib_export: badly encoded headers"},
                      TextCallCase{"nul_in_args_header", "data", "%7B%00%7D", "x",
                                   "invalid arguments for command lib_export: badly encoded headers"},
                      TextCallCase{"other_args_not_json", "data", "%7B", "x",
                                   "invalid arguments for command lib_export: expected an object of named arguments"},
                      TextCallCase{"other_args_not_an_object", "data", "%5B1%5D", "x",
                                   "invalid arguments for command lib_export: expected an object of named arguments"},
                      TextCallCase{"number_beyond_double_in_args", "data", "%7B%22n%22%3A1e400%7D", "x",
                                   "invalid arguments for command lib_export: expected an object of named arguments"},
                      TextCallCase{"body_not_utf8", "data", "{}", "a\xFF",
                                   "invalid argument \"data\" for command lib_export: not UTF-8 text"},
                      TextCallCase{"nul_in_body", "data", "{}", std::string("{\"a\":1}\0junk", 11),
                                   "invalid argument \"data\" for command lib_export: contains a NUL byte"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murmuro::protocol
