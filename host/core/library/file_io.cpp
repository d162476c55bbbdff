#include "core/library/file_io.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace murmuro::library {

Status FileDescriptor::close() {
  const int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return os_error(errno);
  return {};
}

Status write_all(int fd, std::string_view data) {
  // Some kernels refuse single writes above about 2 GiB; a large library goes in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), std::min(data.size(), kSlice));
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status write_sync_close(FileDescriptor& file, std::string_view data) {
  if (auto written = write_all(file.get(), data); !written) return written;
  if (platform::sync_file(file.get()) != 0) return os_error(errno);
  return file.close();
}

// Reads a whole regular file; nullopt when it is missing, unreadable or not a regular file
// (O_NONBLOCK keeps a named pipe in the way from blocking the open).
namespace {

// Files at least this large are read by several threads at once, into memory the kernel is asked
// to back with huge pages: at hundreds of megabytes, one reader's copy and faulting the string in
// 4 KiB pages were most of the time of a library's load.
constexpr std::size_t kParallelReadBytes = std::size_t{16} << 20;
// Threads that move one large text at once.
constexpr std::size_t kParallelThreads = 4;

// Runs `step(from, to)` over `size` bytes in kParallelThreads ranges at once, each on its own thread, until
// the range is done or a step answers 0 or less (a failure, which stops every range). A step
// answers how many bytes it moved, or -1 with errno (EINTR repeats it).
template <typename Step>
bool in_parallel_ranges(std::size_t size, Step step) {
  std::atomic<bool> ok{true};
  const std::size_t chunk = (size + kParallelThreads - 1) / kParallelThreads;
  auto run = [&](std::size_t from, std::size_t to) {
    while (from < to && ok) {
      const std::ptrdiff_t moved = step(from, to);
      if (moved < 0 && errno == EINTR) continue;
      if (moved <= 0) {
        ok = false;
        return;
      }
      from += static_cast<std::size_t>(moved);
    }
  };
  std::vector<std::thread> others;
  for (std::size_t k = 1; k < kParallelThreads; ++k) {
    others.emplace_back(run, std::min(size, k * chunk), std::min(size, (k + 1) * chunk));
  }
  run(0, std::min(size, chunk));
  for (auto& other : others) other.join();
  return ok;
}

// Reads exactly `size` bytes of `fd` from its start into `text` (sized already); false when the
// file ends early, grew, or a read fails.
bool read_in_parallel(int fd, std::string& text, std::size_t size) {
  const bool read = in_parallel_ranges(size, [&](std::size_t from, std::size_t to) {
    return platform::read_at(fd, text.data() + from, to - from, from);
  });
  char more = 0;
  std::ptrdiff_t got;
  do got = platform::read_at(fd, &more, 1, size);
  while (got < 0 && errno == EINTR);
  return read && got == 0;
}

}  // namespace

bool write_at_start_in_parallel(int fd, std::string_view text) {
  return in_parallel_ranges(text.size(), [&](std::size_t from, std::size_t to) {
    return platform::write_at(fd, text.data() + from, to - from, from);
  });
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  FileDescriptor file(platform::open_for_reading(path));
  const auto regular = file.valid() ? platform::regular_file_size(file.get()) : std::nullopt;
  if (!regular) return std::nullopt;
  std::string text;
  const auto stated = static_cast<std::size_t>(*regular);
  if (stated >= kParallelReadBytes) {
    text.reserve(stated + 1);
    platform::advise_huge_pages(text.data(), stated + 1);
    text.resize(stated);
    if (read_in_parallel(file.get(), text, stated)) return text;
    // The file changed size while it was read: read it again from the start, one read at a time.
    if (::lseek(file.get(), 0, SEEK_SET) != 0) return std::nullopt;
    text.clear();
  }
  std::size_t size = 0;
  std::size_t want = stated + 1;  // one more byte sees the end
  for (;;) {
    text.resize(want);
    const ssize_t got = ::read(file.get(), text.data() + size, want - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    if (size == want) want *= 2;  // the file grew while being read
  }
  text.resize(size);
  return text;
}

Status replace_or_discard(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  if (platform::replace_file(temporary, target) == 0) return {};
  const int code = errno;
  platform::remove_file(temporary);
  return os_error(code);
}

}  // namespace murmuro::library
