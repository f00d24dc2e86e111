/*
 * Runs mask_tokens over a table of texts, each beside the exact result expected, so a change in
 * what is masked or in the text around it shows up as a plain string difference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/token_mask.h"

namespace {

using tarvo::platform::mask_tokens;

TEST(TokenMask, EveryTokenValueIsMaskedAndTheRestOfTheTextKept) {
  struct Case {
    const char* what;
    std::string text;
    std::string masked;
  };
  // The rows fix where a value ends: at &, #, a quote, a bracket, a semicolon, a space or the end
  // of the text. An encoded %2B inside a value is masked with it, while %26 ends the value in the
  // nested row. The name must stand right before the equals sign, plain or as %3D, which is why
  // token_type=bearer is kept.
  const std::vector<Case> cases = {
      {"the chat socket's failure", "WebSocket connection to 'ws://127.0.0.1:3001/ws?token=eyJhbGciOi.x-y_z' failed",
       "WebSocket connection to 'ws://127.0.0.1:3001/ws?token=***' failed"},
      {"access_token among others", "https://h/cb?state=1&access_token=abc%2Bdef&expires=3600#top",
       "https://h/cb?state=1&access_token=***&expires=3600#top"},
      {"in a fragment", "tarvo://localhost/#access_token=abc&token_type=bearer",
       "tarvo://localhost/#access_token=***&token_type=bearer"},
      {"any case", "URL: wss://x/ws?TOKEN=Secret", "URL: wss://x/ws?TOKEN=***"},
      {"several in one line", "a?token=1 then b?token=2;", "a?token=*** then b?token=***;"},
      {"closed by a double quote", "{\"url\":\"ws://h/ws?token=abc\"}", "{\"url\":\"ws://h/ws?token=***\"}"},
      {"closed by a bracket", "(see ws://h/ws?token=abc)", "(see ws://h/ws?token=***)"},
      {"at the very end", "token=abc", "token=***"},
      {"refresh_token too", "refresh_token=r1&id=2", "refresh_token=***&id=2"},
      {"nested and percent-encoded", "https://h/go?next=%2Fws%3Ftoken%3Dabc%26x%3D1",
       "https://h/go?next=%2Fws%3Ftoken%3D***%26x%3D1"},
      {"an empty value stays empty", "ws://h/ws?token=&x=1", "ws://h/ws?token=&x=1"},
      {"a word, not a parameter", "the token expired; tokens: 3", "the token expired; tokens: 3"},
      {"no equals sign", "token: abc", "token: abc"},
      {"nothing to mask", "CONSOLE LOG voice-room-mark", "CONSOLE LOG voice-room-mark"},
      {"empty text", "", ""},
      {"UTF-8 around it is kept", "Ошибка: ws://h/ws?token=abc — нет связи", "Ошибка: ws://h/ws?token=*** — нет связи"},
  };
  // The row's description is printed on failure, as the texts alone look much alike.
  for (const auto& c : cases) EXPECT_EQ(mask_tokens(c.text), c.masked) << c.what;
}

}  // namespace
