/*
 * Exercises the two UTF-8 helpers: one repairs a whole string, the other measures the sequence at
 * its start. Both hold to the same idea of well-formed, so cut sequences and encoded surrogates
 * appear in the tests of each. The repair table fixes how many replacement characters each kind of
 * damage produces, not just that it is replaced.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace murmuro {
namespace {

struct RepairCase {
  const char* name;
  std::string input;
  std::string want;
};

class Utf8Repair : public ::testing::TestWithParam<RepairCase> {};

// Bytes that begin a valid sequence but are cut short collapse into one replacement: E2 82 gives
// one. ED A0 80 gives three, because A0 may not follow ED, so ED stands alone and the two bytes
// left over are strays.
TEST_P(Utf8Repair, ReplacesEachMaximalSubpartWithOneReplacementCharacter) {
  EXPECT_EQ(replace_invalid_utf8(GetParam().input), GetParam().want);
}

// A macro rather than a constant, so that it joins neighbouring string literals at compile time.
#define FFFD "\xEF\xBF\xBD"

INSTANTIATE_TEST_SUITE_P(Utf8, Utf8Repair,
                         ::testing::Values(RepairCase{"empty", "", ""},
                                           RepairCase{"well_formed_kept", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
                                                      "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
                                           RepairCase{"cut_three_byte_sequence_is_one",
                                                      "a\xE2\x82"
                                                      "b",
                                                      "a" FFFD "b"},
                                           RepairCase{"cut_four_byte_sequence_is_one",
                                                      "\xF0\x9F\x98"
                                                      "A",
                                                      FFFD "A"},
                                           RepairCase{"cut_at_the_end", "x\xE2\x82", "x" FFFD},
                                           RepairCase{"stray_continuation_bytes_each", "\x80\xBF", FFFD FFFD},
                                           RepairCase{"overlong_lead_each_byte", "\xC0\xAF", FFFD FFFD},
                                           RepairCase{"encoded_surrogate_each_byte", "\xED\xA0\x80", FFFD FFFD FFFD},
                                           RepairCase{"beyond_u10ffff_each_byte", "\xF4\x90\x80\x80",
                                                      FFFD FFFD FFFD FFFD},
                                           RepairCase{"invalid_lead_bytes", "\xF5\xFF", FFFD FFFD},
                                           RepairCase{"replacement_character_itself_kept", FFFD, FFFD}),
                         [](const auto& info) { return std::string(info.param.name); });

#undef FFFD

TEST(Utf8, SequenceLengthAcceptsOnlyWholeWellFormedSequences) {
  EXPECT_EQ(utf8_sequence_length("a"), 1u);
  // Only the first sequence is measured; the "x" after it is ignored.
  EXPECT_EQ(utf8_sequence_length("\xC3\xA9x"), 2u);
  // U+10FFFF, the highest code point, is still accepted.
  EXPECT_EQ(utf8_sequence_length("\xF4\x8F\xBF\xBF"), 4u);
  EXPECT_EQ(utf8_sequence_length("\xE2\x82"), 0u);
  EXPECT_EQ(utf8_sequence_length("\xED\xA0\x80"), 0u);
  // Empty input gives 0 just as malformed input does, so a loop advancing by this length must
  // handle 0 itself or it would never move on.
  EXPECT_EQ(utf8_sequence_length(""), 0u);
}

}  // namespace
}  // namespace murmuro
