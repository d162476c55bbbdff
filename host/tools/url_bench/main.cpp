// Measures URL parsing speed: prints parses per second over the conformance inputs (each with
// its base, when it has one) and over typical addresses of the AI sites.
// Usage: url_bench [urltestdata.json]   (defaults to the copy in tests/data/url)
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/url/url.hpp"

namespace {

using murmuro::url::parse_url;
using murmuro::url::Url;

constexpr double kSecondsPerSet = 1.0;

const char* const kSiteAddresses[] = {
    "https://chatgpt.com/",
    "https://chatgpt.com/c/67a1b2c3-d4e5-8000-9f10-1234567890ab",
    "https://chatgpt.com/backend-api/conversation/67a1b2c3-d4e5-8000-9f10-1234567890ab",
    "https://claude.ai/new",
    "https://claude.ai/chat/0f9e8d7c-6b5a-4938-2716-05f4e3d2c1b0",
    "https://gemini.google.com/app/8a7b6c5d4e3f2a1b?hl=en",
    "https://accounts.google.com/ServiceLogin?continue=https%3A%2F%2Fgemini.google.com%2Fapp",
    "https://grok.com/chat/5e4d3c2b-1a09-8f7e-6d5c-4b3a29180716",
    "https://www.perplexity.ai/search/what-is-a-url-Ab3dEf6hIj9kLm",
    "https://chat.deepseek.com/a/chat/s/1f2e3d4c-5b6a-7980-a1b2-c3d4e5f60718",
    "https://copilot.microsoft.com/chats/Xy7Zq2Wv9Ut4",
    "https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=abc&scope=openid",
    "mailto:support@example.com",
    "murmuro://localhost/index.html",
};

struct Case {
  std::string input;
  std::optional<Url> base;
};

// Parses every case repeatedly for about kSecondsPerSet and returns parses per second.
double measure(const std::vector<Case>& cases) {
  using Clock = std::chrono::steady_clock;
  std::size_t parses = 0;
  // Written on every parse so that the compiler cannot drop the work.
  volatile std::size_t sink = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  do {
    for (const auto& c : cases) {
      auto url = parse_url(c.input, c.base ? &*c.base : nullptr);
      sink = sink + (url.ok() ? url.value().scheme().size() : 1);
    }
    parses += cases.size();
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < kSecondsPerSet);
  return static_cast<double>(parses) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : MURMURO_URL_TESTDATA;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << path << ": cannot open\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<Case> conformance;
  for (const auto& test : nlohmann::json::parse(text.str())) {
    if (!test.is_object()) continue;
    Case c{test["input"].get<std::string>(), std::nullopt};
    if (test.contains("base") && test["base"].is_string()) {
      auto base = parse_url(test["base"].get<std::string>());
      if (!base.ok()) continue;
      c.base = std::move(base.value());
    }
    conformance.push_back(std::move(c));
  }
  std::vector<Case> sites;
  for (const char* address : kSiteAddresses) sites.push_back({address, std::nullopt});

  std::cout.setf(std::ios::fixed);
  std::cout.precision(0);
  std::cout << "conformance inputs (" << conformance.size() << "): " << measure(conformance) << " parses/s\n";
  std::cout << "AI-site addresses (" << sites.size() << "): " << measure(sites) << " parses/s\n";
  return 0;
}
