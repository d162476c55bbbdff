// Runs URL parsing tests in the web-platform-tests format against the host's URL parser.
// Usage: url_conformance [--differences LIST] FILE...  Each file is either a list of parsing
// cases (input, base, expected getters or "failure") or a list of domain cases (input, output).
// Prints one line per failing case, then "N passed, M failed"; the exit status is 1 when any
// case failed. LIST names the cases where this build's IDNA is known to answer otherwise, each
// with its reason ({"cases": [{"case", "reason"}]}): such a case is counted as a listed
// difference when it fails, and as a failure when it passes, so the list never hides a change.
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/url/url.hpp"

namespace {

using murmuro::url::parse_url;
using murmuro::url::Url;
using nlohmann::json;

struct Tally {
  int passed = 0;
  int failed = 0;
  int differ = 0;                             // failed as listed
  std::map<std::string, std::string> listed;  // case -> why this build differs there
};

std::string show(const json& value) { return value.dump(); }

void report(Tally& tally, const std::string& what, const std::vector<std::string>& problems) {
  const auto listed = tally.listed.find(what);
  if (listed != tally.listed.end()) {
    if (problems.empty()) {
      ++tally.failed;
      std::cout << "PASSES BUT LISTED AS A DIFFERENCE " << what << "\n";
    } else {
      ++tally.differ;
    }
    return;
  }
  if (problems.empty()) {
    ++tally.passed;
    return;
  }
  ++tally.failed;
  std::cout << "FAIL " << what << ":";
  for (std::size_t i = 0; i < problems.size(); ++i) std::cout << (i ? "; " : " ") << problems[i];
  std::cout << "\n";
}

// Compares every getter the case names with what the parser gave.
std::vector<std::string> compare_getters(const json& want, const Url& got) {
  struct Getter {
    const char* name;
    std::string (Url::*get)() const;
  };
  static const Getter kGetters[] = {
      {"href", &Url::href},         {"origin", &Url::origin},     {"protocol", &Url::protocol},
      {"username", &Url::username}, {"password", &Url::password}, {"host", &Url::host},
      {"hostname", &Url::hostname}, {"port", &Url::port},         {"pathname", &Url::pathname},
      {"search", &Url::search},     {"hash", &Url::hash},
  };
  std::vector<std::string> problems;
  for (const auto& g : kGetters) {
    if (!want.contains(g.name)) continue;
    std::string value = (got.*g.get)();
    if (value != want[g.name].get<std::string>()) {
      problems.push_back(std::string(g.name) + ": got " + show(value) + ", want " + show(want[g.name]));
    }
  }
  return problems;
}

// Reports one parse against its expected outcome: a failure when `want` is null, else these
// getter values.
void report_outcome(Tally& tally, const std::string& what, const murmuro::Result<Url>& result, const json* want) {
  if (!want) {
    report(tally, what,
           result.ok() ? std::vector<std::string>{"parsed as " + show(result.value().href()) + ", want failure"}
                       : std::vector<std::string>{});
    return;
  }
  if (!result.ok()) {
    report(tally, what, {"failed with \"" + result.error() + "\""});
    return;
  }
  report(tally, what, compare_getters(*want, result.value()));
}

void run_parsing_case(Tally& tally, const json& test) {
  const std::string input = test["input"].get<std::string>();
  std::string what = show(test["input"]);
  const bool want_failure = test.value("failure", false);

  murmuro::Result<Url> base = murmuro::Error{"no base"};
  const Url* base_ptr = nullptr;
  if (test.contains("base") && !test["base"].is_null()) {
    what += " against " + show(test["base"]);
    base = parse_url(test["base"].get<std::string>());
    if (!base.ok()) {
      // The web platform throws for an invalid base, so such a case can only expect failure.
      report(tally, what,
             want_failure ? std::vector<std::string>{} : std::vector<std::string>{"base failed: " + base.error()});
      return;
    }
    base_ptr = &base.value();
  }
  report_outcome(tally, what, parse_url(input, base_ptr), want_failure ? nullptr : &test);
}

// A domain case is checked as the host of an https address, as browsers see it.
void run_domain_case(Tally& tally, const json& test) {
  const std::string input = test["input"].get<std::string>();
  const std::string what = "domain " + show(test["input"]);
  auto result = parse_url("https://" + input + "/x");
  if (test["output"].is_null()) {
    report_outcome(tally, what, result, nullptr);
    return;
  }
  const std::string output = test["output"].get<std::string>();
  json want = {{"host", output}, {"hostname", output}, {"pathname", "/x"}, {"href", "https://" + output + "/x"}};
  report_outcome(tally, what, result, &want);
}

bool run_file(Tally& tally, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << path << ": cannot open\n";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  json cases;
  try {
    cases = json::parse(text.str());
  } catch (const json::exception& e) {
    std::cerr << path << ": " << e.what() << "\n";
    return false;
  }
  if (!cases.is_array()) {
    std::cerr << path << ": not a list of cases\n";
    return false;
  }
  for (const auto& test : cases) {
    if (!test.is_object()) continue;  // Strings are comments.
    if (test.contains("output")) {
      run_domain_case(tally, test);
    } else {
      run_parsing_case(tally, test);
    }
  }
  return true;
}

}  // namespace

// Reads the list of known differences into `tally`.
bool read_differences(Tally& tally, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const json list = json::parse(text.str(), nullptr, false);
  if (!in || !list.is_object() || !list.contains("cases") || !list["cases"].is_array()) {
    std::cerr << path << ": not a list of differences\n";
    return false;
  }
  for (const auto& entry : list["cases"]) {
    if (!entry.is_object() || !entry.contains("case") || !entry.value("reason", json()).is_string()) {
      std::cerr << path << ": every difference needs a case and a reason\n";
      return false;
    }
    tally.listed[entry["case"].get<std::string>()] = entry["reason"].get<std::string>();
  }
  return true;
}

int main(int argc, char** argv) {
  Tally tally;
  int first = 1;
  if (argc > 2 && std::string(argv[1]) == "--differences") {
    if (!read_differences(tally, argv[2])) return 2;
    first = 3;
  }
  if (argc <= first) {
    std::cerr << "usage: url_conformance [--differences LIST] FILE...\n";
    return 2;
  }
  bool files_ok = true;
  for (int i = first; i < argc; ++i) files_ok = run_file(tally, argv[i]) && files_ok;
  std::cout << tally.passed << " passed, " << tally.failed << " failed";
  if (!tally.listed.empty()) std::cout << ", " << tally.differ << " differ as listed";
  std::cout << "\n";
  return files_ok && tally.failed == 0 ? 0 : 1;
}
