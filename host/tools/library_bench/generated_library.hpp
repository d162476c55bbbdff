// A generated library document and a median timer, shared by the benchmarks that read libraries.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace murmuro::bench {

// A library document in the main UI's shape: conversations with Markdown messages in several
// scripts, escapes and code blocks, then settings, so the text looks like a heavy user's file.
inline std::string generate_library(std::size_t target_bytes) {
  static const char* const kPhrases[] = {
      "Here is how to read a file in **Rust**:\\n\\n```rust\\nlet text = std::fs::read_to_string(\\\"a.txt\\\")?;\\n```\\n",
      "Le caf\xC3\xA9 est pr\xC3\xAAt, et la cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e aussi. ",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99\xE3\x80\x82 ",
      "| col | value |\\n|---|---|\\n| a | 1 |\\n",
      "She said \\\"fine\\\" \xF0\x9F\x98\x80 and left.\\t(tab) ",
      "A plain sentence about the weather, the news and what to cook tonight. ",
  };
  std::string text = "{\"app\":\"Murmuro desktop\",\"v\":1,\"savedAt\":1714550000000,\"items\":[";
  for (long chat = 0; text.size() < target_bytes; ++chat) {
    if (chat) text += ',';
    const std::string id = "chatgpt:" + std::to_string(1000000 + chat);
    text += "{\"t\":\"conv\",\"id\":\"" + id + "\",\"data\":{\"id\":\"" + id +
            "\",\"platform\":\"chatgpt\",\"remoteId\":\"" + std::to_string(1000000 + chat) +
            "\",\"title\":\"Chat number " + std::to_string(chat) + "\",\"url\":\"https://chatgpt.com/c/" +
            std::to_string(chat) + "\",\"model\":null,\"messages\":[";
    for (int m = 0; m < 12; ++m) {
      if (m) text += ',';
      text += std::string("{\"role\":\"") + (m % 2 ? "assistant" : "user") + "\",\"text\":\"";
      for (int p = 0; p < 3 + (chat + m) % 9; ++p) text += kPhrases[(chat + m + p) % 6];
      text += "\",\"ts\":" + std::to_string(1714550000000 + chat * 1000 + m) + "}";
    }
    text +=
        "],\"messageCount\":12,\"createdAt\":1714550000000,\"updatedAt\":1714550000000,"
        "\"capturedAt\":1714550000000,\"folderId\":null,\"tags\":[],\"pinned\":false,\"note\":\"\","
        "\"source\":\"desktop\"}}";
  }
  text += "],\"asks\":[],\"settings\":{\"theme\":\"system\",\"memoryEnabled\":true}}";
  return text;
}

// The median of kRuns timings: the disk's flush times vary too much for the best one to be fair.
template <class F>
inline double median_seconds(F&& run, int runs = 5) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace murmuro::bench
