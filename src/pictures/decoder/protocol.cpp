/*
 * Turns the messages between host and decoder into text and back, each writer paired with a reader
 * that must change with it. Readers split a line at single spaces, then check the word count, the
 * leading word and each number before they return anything. An answer differs from the socket
 * messages in that raw picture bytes may follow its first line. Nothing here keeps state or does
 * I/O.
 */
#include "src/pictures/decoder/protocol.h"

#include <charconv>
#include <vector>

namespace tarvo::pictures {

namespace {

constexpr std::string_view kCopyWord = "copy";
constexpr std::string_view kRefusedWord = "refused";

// The words are views into `line`, so they last only as long as its text. Empty words are kept:
// "copy " gives "copy" and "", so a stray space changes the count and the readers reject the
// message.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at <= line.size();) {
    const auto next = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, next - at));
    at = next + 1;
  }
  return words;
}

// The whole word as a number, nothing before or after it.
template <class T>
bool number(std::string_view text, T& value) {
  // A number too large for T sets `error`, and trailing characters leave `tail` short of the end:
  // "12x" fails.
  const auto [tail, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && tail == text.data() + text.size();
}

}  // namespace

std::string request_message(const DecodeRequest& request) {
  return "decode " + std::to_string(request.box.width) + " " + std::to_string(request.box.height);
}

std::optional<DecodeRequest> read_request(std::string_view message) {
  const auto words = words_of(message);
  DecodeRequest request;
  if (words.size() != 3 || words[0] != "decode" || !number(words[1], request.box.width) ||
      !number(words[2], request.box.height))
    return std::nullopt;
  // `number` accepts zero and negative values for an int, so the range is checked here: 1 to 4096
  // passes on each side.
  if (request.box.width < 1 || request.box.height < 1 || request.box.width > kMaxBoxSide ||
      request.box.height > kMaxBoxSide)
    return std::nullopt;
  return request;
}

std::string ending_message(const DecodeEnding& ending) {
  if (!ending.started) return "unstarted " + std::to_string(ending.status);
  return "ended " + std::to_string(ending.status) + " " + std::to_string(ending.cpu_microseconds);
}

std::optional<DecodeEnding> read_ending(std::string_view message) {
  const auto words = words_of(message);
  DecodeEnding ending;
  if (words.size() == 2 && words[0] == "unstarted" && number(words[1], ending.status)) {
    ending.started = false;
    return ending;
  }
  if (words.size() == 3 && words[0] == "ended" && number(words[1], ending.status) &&
      number(words[2], ending.cpu_microseconds))
    return ending;
  return std::nullopt;
}

std::string answer_text(const std::expected<Copy, std::string>& answer) {
  if (!answer) {
    std::string line = std::string(kRefusedWord) + " " + answer.error();
    // The reader stops at the first newline, so a reason of "bad\nfile" is sent as "refused bad
    // file".
    for (std::size_t i = kRefusedWord.size() + 1; i < line.size(); ++i)
      if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
    return line + "\n";
  }
  return std::string(kCopyWord) + " " + answer->type + " " + std::to_string(answer->width) + " " +
         std::to_string(answer->height) + " " + std::to_string(answer->frames) + "\n" + answer->bytes;
}

PictureOutcome<Copy> read_answer(std::string_view answer) {
  const auto end = answer.find('\n');
  if (end == std::string_view::npos) return refused("the picture's decoder gave no answer");
  const std::string_view line = answer.substr(0, end);
  // Tested before the line is split, because a reason may contain spaces itself.
  if (line.starts_with(kRefusedWord) && line.size() > kRefusedWord.size() && line[kRefusedWord.size()] == ' ')
    return refused(std::string(line.substr(kRefusedWord.size() + 1)));
  const auto words = words_of(line);
  Copy copy;
  if (words.size() != 5 || words[0] != kCopyWord || (words[1] != "image/png" && words[1] != "image/webp") ||
      !number(words[2], copy.width) || !number(words[3], copy.height) || !number(words[4], copy.frames) ||
      copy.width < 1 || copy.height < 1 || copy.frames < 1)
    return refused("the picture's decoder gave an answer the host cannot read");
  copy.type = std::string(words[1]);
  // No length is sent: whatever follows the first newline is the copy, further newlines included.
  copy.bytes = std::string(answer.substr(end + 1));
  return copy;
}

}  // namespace tarvo::pictures
