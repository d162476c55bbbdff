// Fault injection for the library store. A child process saves documents and is killed with
// SIGKILL, first exactly at each step of a save (through the store's step hook), then at random
// moments while it saves documents of growing size in a loop (with a load in between, which must
// see a whole document too). After every kill lib_load must give
// a complete, well-formed document that is either the last save the child acknowledged or the
// one it was writing, and once a save has replaced an earlier document `library.json.bak` must
// exist and hold a whole document as well: the backup never goes missing, not even for a moment
// of a save. Then the same random kills while the child saves by patches (lib_patch: one changed
// item at a time into a library of some megabytes): every load after a kill must give exactly the
// whole document of the last acknowledged patch or of the one in flight. Prints the counts and
// exits non-zero on any failure.
//
//   library_faults [random-trials] [data-dir]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/library/library_patch.hpp"
#include "core/library/library_store.hpp"

namespace fs = std::filesystem;
using namespace murmuro::library;

namespace {

constexpr int kDefaultRandomTrials = 300;
// Documents cycle through sizes from 1 KiB to 8 MiB so that kills land in short and long writes.
constexpr int kSizeSteps = 14;

// Document number n, rebuilt byte for byte for the check. It opens with its number so a loaded
// text says which save it was, and has the Library document's "items" array.
std::string document(long n) {
  const std::size_t size = std::size_t{1024} << (n % kSizeSteps);
  std::string text = "{\"seq\": " + std::to_string(n) + ", \"items\": [], \"body\": \"";
  const std::string line = "chat " + std::to_string(n) + " caf\xC3\xA9 \\\"quoted\\\" \\n ";
  while (text.size() + line.size() < size) text += line;
  text += "\", \"end\": " + std::to_string(n) + "}";
  return text;
}

// The number n of a text that is exactly build(n) and opens with `head` and n, else -1.
long number_of(const std::string& text, std::string_view head, std::string (*build)(long)) {
  if (text.compare(0, head.size(), head) != 0) return -1;
  const long n = std::strtol(text.c_str() + head.size(), nullptr, 10);
  return text == build(n) ? n : -1;
}

// The number of a loaded document when it is exactly one this program wrote, else -1.
long identify(const std::string& text) { return number_of(text, "{\"seq\": ", document); }

// The number of the document lib_load answers, by `identify_text`; -1 when it answers none.
long load_number(const fs::path& dir, long (*identify_text)(const std::string&) = identify) {
  auto loaded = lib_load(dir);
  if (!loaded.ok() || !loaded.value().text) return -1;
  return identify_text(*loaded.value().text);
}

// The number of the document in `library.json.bak`, read as it is on disk; -1 when the backup is
// missing or not exactly a document this program wrote.
long backup_number(const fs::path& dir) {
  std::ifstream in(dir / kBackupFile, std::ios::binary);
  if (!in) return -1;
  std::ostringstream text;
  text << in.rdbuf();
  return identify(text.str());
}

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(2);
}

// ---- Kills at each step of a save ----

detail::SaveStep kill_at;

void kill_self_at_step(detail::SaveStep step) {
  if (step == kill_at) ::raise(SIGKILL);
}

struct StepCase {
  const char* name;
  detail::SaveStep step;
  bool new_document_in_place;  // whether the rename has happened at that step
};

constexpr StepCase kSteps[] = {
    {"temporary file synced", detail::SaveStep::temporary_synced, false},
    {"backup linked under its staging name", detail::SaveStep::backup_linked, false},
    {"backup made", detail::SaveStep::backup_made, false},
    {"renamed", detail::SaveStep::renamed, true},
    {"directory synced", detail::SaveStep::directory_synced, true},
};

int run_step_kills(const fs::path& dir) {
  int failures = 0;
  long n = 0;
  for (const StepCase& c : kSteps) {
    for (int round = 0; round < kSizeSteps; ++round) {
      ++n;
      if (!lib_save(dir, document(n))) die("save before kill");
      const pid_t child = ::fork();
      if (child < 0) die("fork");
      if (child == 0) {
        kill_at = c.step;
        detail::set_save_step_hook(kill_self_at_step);
        (void)lib_save(dir, document(n + 1));
        ::_exit(0);  // reaching here means the hook never fired
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      const long want = c.new_document_in_place ? n + 1 : n;
      const long backup = backup_number(dir);
      const long got = load_number(dir);
      if (!WIFSIGNALED(status) || got != want) {
        ++failures;
        std::printf("FAIL step '%s' round %d: loaded %ld, want %ld\n", c.name, round, got, want);
      }
      // The backup holds the document saved before n, or n itself once this save has moved it
      // to the backup name; never nothing.
      if (n > 1 && (backup < n - 1 || backup > n)) {
        ++failures;
        std::printf("FAIL step '%s' round %d: backup holds %ld with %ld in place\n", c.name, round, backup, want);
      }
      n = got > 0 ? got : n;
    }
    std::printf("killed at step '%s': %d times\n", c.name, kSizeSteps);
  }
  return failures;
}

// ---- Kills at random moments ----

struct Tally {
  int trials = 0, failures = 0, in_flight_landed = 0, temporary_left = 0, acknowledged = 0, backup_missing = 0;
};

struct Killed {
  int status = 0;
  long last_ack = 0;
};

// The child's acknowledgement of number n, sent only after the call that wrote it returned success.
void acknowledge(int ack_fd, long n) {
  if (::write(ack_fd, &n, sizeof n) != sizeof n) ::_exit(4);
}

// Forks a child that runs `write_all(ack_fd)`, runs `meanwhile` in the parent, then kills the
// child; answers how the child ended and the last number it acknowledged (`before` when none).
template <typename Child, typename Meanwhile>
Killed kill_a_writer(long before, Child write_all, Meanwhile meanwhile) {
  int ack_pipe[2];
  if (::pipe(ack_pipe) != 0) die("pipe");
  const pid_t child = ::fork();
  if (child < 0) die("fork");
  if (child == 0) {
    ::close(ack_pipe[0]);
    write_all(ack_pipe[1]);
    ::_exit(0);
  }
  ::close(ack_pipe[1]);
  meanwhile();
  ::kill(child, SIGKILL);
  Killed killed{0, before};
  ::waitpid(child, &killed.status, 0);
  long n = 0;
  while (::read(ack_pipe[0], &n, sizeof n) == sizeof n) killed.last_ack = n;
  ::close(ack_pipe[0]);
  return killed;
}

int run_random_kills(const fs::path& dir, int trials, Tally& tally) {
  std::mt19937 random(20240501);
  long on_disk = load_number(dir);
  for (int trial = 0; trial < trials; ++trial) {
    const auto delay = std::chrono::microseconds(random() % 150000);
    const auto [status, last_ack] = kill_a_writer(
        on_disk,
        [&](int ack_fd) {
          for (long n = on_disk + 1;; ++n) {
            if (!lib_save(dir, document(n))) ::_exit(3);
            acknowledge(ack_fd, n);
          }
        },
        [&] {
          // Halfway to the kill the parent loads while the child saves: it must see a whole
          // document, the one on disk before or one the child has written since.
          std::this_thread::sleep_for(delay / 2);
          const long seen = load_number(dir);
          if (seen < on_disk) {
            ++tally.failures;
            std::printf("FAIL trial %d: a load during saves gave %ld, the library held %ld before\n", trial, seen,
                        on_disk);
          }
          std::this_thread::sleep_for(delay - delay / 2);
        });

    const long backup = backup_number(dir);
    const long got = load_number(dir);
    ++tally.trials;
    // Between the backup's rename and the library's, both names hold the same document.
    if (backup < 1 || backup > got) {
      ++tally.backup_missing;
      ++tally.failures;
      std::printf("FAIL trial %d: backup holds %ld with %ld in place\n", trial, backup, got);
    }
    tally.acknowledged += static_cast<int>(last_ack - on_disk);
    if (got == last_ack + 1) ++tally.in_flight_landed;
    if (fs::exists(dir / kTemporaryFile)) ++tally.temporary_left;
    if (!WIFSIGNALED(status) || (got != last_ack && got != last_ack + 1)) {
      ++tally.failures;
      std::printf("FAIL trial %d: loaded %ld, last acknowledged %ld (child status %d)\n", trial, got, last_ack, status);
    }
    if (got > 0) on_disk = got;
  }
  return tally.failures;
}

// ---- Kills while saving by patches ----

constexpr int kFillerItems = 200;
constexpr int kChangedItems = 50;

std::string item(const std::string& id, long seq, std::size_t body) {
  return "{\"t\":\"conv\",\"id\":\"" + id + "\",\"data\":{\"seq\":" + std::to_string(seq) + ",\"body\":\"" +
         std::string(body, 'x') + "\"}}";
}

std::string changed_item(long n) {
  return item("c" + std::to_string(n % kChangedItems), n, std::size_t{64} << (n % 8));
}

// The whole document after patches 1..n over the filler: the head, the filler items, then each
// changed item in the order of its first patch, as its latest patch left it.
std::string patched_document(long n) {
  std::string text = "{\"seq\":" + std::to_string(n) + ",\"items\":[";
  for (int f = 0; f < kFillerItems; ++f) text += (f ? "," : "") + item("f" + std::to_string(f), 0, 20000);
  for (long first = 1; first <= std::min<long>(n, kChangedItems); ++first) {
    const long latest = first + (n - first) / kChangedItems * kChangedItems;
    text += "," + changed_item(latest);
  }
  return text + "]}";
}

long patched_number(const std::string& text) { return number_of(text, "{\"seq\":", patched_document); }

int run_patch_kills(const fs::path& dir, int trials, Tally& tally) {
  if (!lib_save(dir, patched_document(0))) die("seed the patched library");
  std::mt19937 random(20261230);
  long on_disk = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const auto [status, last_ack] = kill_a_writer(
        on_disk,
        [&](int ack_fd) {
          if (!lib_load(dir)) ::_exit(3);
          for (long n = on_disk + 1;; ++n) {
            const std::string patch = nlohmann::json{{"head", "{\"seq\":" + std::to_string(n) + "}"},
                                                     {"put", nlohmann::json::array({changed_item(n)})}}
                                          .dump();
            if (!lib_patch(dir, patch)) ::_exit(5);
            acknowledge(ack_fd, n);
          }
        },
        [&] { std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000)); });
    const long got = load_number(dir, patched_number);
    ++tally.trials;
    tally.acknowledged += static_cast<int>(last_ack - on_disk);
    if (got == last_ack + 1) ++tally.in_flight_landed;
    if (!WIFSIGNALED(status) || (got != last_ack && got != last_ack + 1)) {
      ++tally.failures;
      std::printf("FAIL patch trial %d: loaded %ld, last acknowledged %ld (child status %d)\n", trial, got, last_ack,
                  status);
    }
    if (got >= 0) on_disk = got;
  }
  return tally.failures;
}

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : kDefaultRandomTrials;
  fs::path dir;
  bool own_dir = false;
  if (argc > 2) {
    dir = argv[2];
  } else {
    std::string pattern = (fs::temp_directory_path() / "murmuro-faults-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) die("mkdtemp");
    dir = fs::path(pattern) / "data";
    own_dir = true;
  }

  const int step_failures = run_step_kills(dir);
  Tally tally;
  run_random_kills(dir, trials, tally);
  std::printf(
      "random kills: %d trials, %d failures (%d without a whole backup); %d saves acknowledged in "
      "all; the kill found the new document already renamed but unacknowledged %d times and a "
      "temporary file left %d times\n",
      tally.trials, tally.failures, tally.backup_missing, tally.acknowledged, tally.in_flight_landed,
      tally.temporary_left);
  std::printf("step kills: %d failures\n", step_failures);
  Tally patches;
  run_patch_kills(dir, std::max(trials / 3, 1), patches);
  std::printf(
      "random kills while saving by patches: %d trials, %d failures; %d patches acknowledged in all; the kill "
      "found the patch in flight already in place %d times\n",
      patches.trials, patches.failures, patches.acknowledged, patches.in_flight_landed);
  if (own_dir) fs::remove_all(dir.parent_path());
  return step_failures + tally.failures + patches.failures == 0 ? 0 : 1;
}
