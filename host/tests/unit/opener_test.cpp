/*
 * Tests how addresses leave the program for the desktop. open_external judges the address and
 * returns an error to its caller, while open_in_browser drops what it does not accept without a
 * word; a FakeShell records what either one passes on. If the desktop then fails to open an
 * accepted address, the result does not show it and an open-failed event is sent instead. The last
 * test covers the app_info answer.
 */
#include <gtest/gtest.h>

#include "core/opener.hpp"
#include "fake_shell.hpp"

namespace murmuro {
namespace {

// Exactly one of the two optionals is set in each row: the text handed over for an accepted
// address, or the message for a refused one.
struct ExternalCase {
  const char* name;
  const char* url;
  std::optional<std::string> opened;  // what reaches the desktop's handler
  std::optional<std::string> error;
};

class OpenExternal : public ::testing::TestWithParam<ExternalCase> {};

TEST_P(OpenExternal, OpensWebAndEmailAddressesOnly) {
  testing::FakeShell shell;
  Status status = open_external(shell, GetParam().url);
  if (GetParam().error) {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), *GetParam().error);
  } else {
    EXPECT_TRUE(status) << status.error();
  }
  // Stays empty for a refused address, so the comparison also proves that nothing was opened.
  std::vector<std::string> want;
  if (GetParam().opened) want.push_back(*GetParam().opened);
  EXPECT_EQ(shell.opened, want);
}

INSTANTIATE_TEST_SUITE_P(
    Opener, OpenExternal,
    ::testing::Values(ExternalCase{"https", "https://murmuro.app/help", "https://murmuro.app/help", std::nullopt},
                      ExternalCase{"http", "http://example.com", "http://example.com/", std::nullopt},
                      ExternalCase{"scheme_in_capitals", "HTTPS://Example.COM/A", "https://example.com/A",
                                   std::nullopt},
                      ExternalCase{"mailto", "mailto:support@murmuro.app?subject=Hi",
                                   "mailto:support@murmuro.app?subject=Hi", std::nullopt},
                      ExternalCase{"ftp", "ftp://example.com/f", std::nullopt, "only web and email addresses"},
                      ExternalCase{"file", "file:///etc/passwd", std::nullopt, "only web and email addresses"},
                      ExternalCase{"tel", "tel:+123", std::nullopt, "only web and email addresses"},
                      ExternalCase{"javascript", "javascript:alert(1)", std::nullopt, "only web and email addresses"},
                      ExternalCase{"not_an_address", "murmuro", std::nullopt, "relative URL without a base"},
                      ExternalCase{"empty_host", "https://", std::nullopt, "empty host"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Opener, OpenInBrowserDropsOtherSchemesAndUnparsableText) {
  testing::FakeShell shell;
  for (const char* text : {"data:text/plain,x", "blob:https://a.b/1", "about:blank", "file:///x", "not a url"}) {
    open_in_browser(shell, text);
  }
  EXPECT_TRUE(shell.opened.empty());
  open_in_browser(shell, "mailto:a@b.c");
  EXPECT_EQ(shell.opened, std::vector<std::string>{"mailto:a@b.c"});
}

TEST(Opener, AFailureToOpenIsReportedToTheMainUi) {
  testing::FakeShell shell;
  ASSERT_TRUE(open_external(shell, "https://murmuro.app/"));
  EXPECT_TRUE(shell.events.empty());

  shell.failing["open"] = "No application is registered as handling this file";
  // Still a success although the opening fails: the status tells only whether the address was
  // acceptable.
  ASSERT_TRUE(open_external(shell, "https://murmuro.app/help"));
  open_in_browser(shell, "mailto:a@b.c");
  ASSERT_TRUE(open_data_dir(shell));
  ASSERT_EQ(shell.events.size(), 3u);
  for (const auto& event : shell.events) {
    EXPECT_EQ(event.name, "open-failed");
    EXPECT_EQ(event.payload["reason"], "No application is registered as handling this file");
  }
  EXPECT_EQ(shell.events[0].payload["url"], "https://murmuro.app/help");
  EXPECT_EQ(shell.events[1].payload["url"], "mailto:a@b.c");
  // The folder goes out as a file address, which open_external would refuse, so open_data_dir does
  // not pass through that check.
  EXPECT_EQ(shell.events[2].payload["url"], "file:///home/u/.local/share/app.murmuro.desktop");

  // The system's reason is bytes; the event carries text.
  shell.events.clear();
  // The byte FF never occurs in UTF-8, and the JSON library by default throws when it serialises
  // such a string. The three bytes expected below are U+FFFD.
  shell.failing["open"] = "bad \xFF byte";
  open_in_browser(shell, "https://murmuro.app/");
  EXPECT_EQ(shell.events.at(0).payload["reason"], "bad \xEF\xBF\xBD byte");
}

TEST(Opener, AppInfo) {
  testing::FakeShell shell;
  EXPECT_EQ(app_info(shell), (nlohmann::json{{"version", MURMURO_VERSION},
                                             {"os", "linux"},
                                             {"dataDir", "/home/u/.local/share/app.murmuro.desktop"}}));

  // A path is bytes; what cannot be shown as text becomes U+FFFD, so the answer stays valid JSON.
  shell.data_directory = std::filesystem::path("/home/j\xF6rg/\xC3\xA9t\xE9/\xED\xA0\x80");
  // The lone F6 and the cut-off E9 become one replacement each, while the valid pair C3 A9 is
  // kept. ED A0 80 would encode a surrogate, which UTF-8 forbids, and gives three replacements,
  // one per byte.
  nlohmann::json info = app_info(shell);
  EXPECT_EQ(info["dataDir"], "/home/j\xEF\xBF\xBDrg/\xC3\xA9t\xEF\xBF\xBD/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_NO_THROW(info.dump());

  shell.data_directory.reset();
  // With no data directory the key stays and holds an empty string, so a reader still finds text
  // there.
  EXPECT_EQ(app_info(shell)["dataDir"], "");
}

}  // namespace
}  // namespace murmuro
