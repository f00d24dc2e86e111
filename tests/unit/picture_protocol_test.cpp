#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "src/pictures/decoder/protocol.h"

namespace {

using namespace tarvo::pictures;

TEST(DecoderProtocol, WhatOneSideWritesTheOtherReadsBack) {
  const auto request = read_request(request_message({{96, 28}}));
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ((std::vector{request->box.width, request->box.height}), (std::vector{96, 28}));

  for (const DecodeEnding& sent :
       {DecodeEnding{.status = SIGKILL, .cpu_microseconds = 123456}, DecodeEnding{.started = false, .status = EAGAIN}}) {
    const auto ending = read_ending(ending_message(sent));
    ASSERT_TRUE(ending.has_value()) << ending_message(sent);
    EXPECT_EQ(ending->started, sent.started);
    EXPECT_EQ(ending->status, sent.status);
    EXPECT_EQ(ending->cpu_microseconds, sent.cpu_microseconds);
  }

  const std::string bytes("\x89PNG\r\n\x1a\n\0\nmore\n", 15);
  const auto copy = read_answer(answer_text(Copy{"image/webp", 3, 2, 7, bytes}));
  ASSERT_TRUE(copy.has_value()) << copy.error().text;
  EXPECT_EQ(copy->type, "image/webp");
  EXPECT_EQ((std::vector{copy->width, copy->height, copy->frames}), (std::vector{3, 2, 7}));
  EXPECT_EQ(copy->bytes, bytes);

  // A reason of several lines stays one line, so nothing of it passes for the copy's bytes.
  const auto refusal = read_answer(answer_text(std::unexpected("bad\nline\r\nthree")));
  ASSERT_FALSE(refusal.has_value());
  EXPECT_FALSE(refusal.error().passing);
  EXPECT_EQ(refusal.error().text, "bad line  three");
}

TEST(DecoderProtocol, MessagesOutsideTheFormOrItsBoundsAreNotRead) {
  for (const char* message : {"", "decode", "decode 96", "decode 96 96 1", "decode 0 96", "decode 96 4097",
                              "decode -1 96", "decode 96 ten", "decode 96  96", "encode 96 96"})
    EXPECT_FALSE(read_request(message).has_value()) << "'" << message << "'";
  for (const char* message : {"", "ended", "ended 9", "ended 9 x", "unstarted", "unstarted 11 2", "started 9 1"})
    EXPECT_FALSE(read_ending(message).has_value()) << "'" << message << "'";
  for (const char* answer : {"copy image/png 1 1 1", "copy image/png 0 1 1\n", "copy image/png 1 1 0\n",
                             "copy image/png 1 1\n", "copy image/jpeg 1 1 1\n", "refusedno space\n"}) {
    const auto copy = read_answer(answer);
    ASSERT_FALSE(copy.has_value()) << "'" << answer << "'";
    EXPECT_FALSE(copy.error().passing);
  }
}

}  // namespace
