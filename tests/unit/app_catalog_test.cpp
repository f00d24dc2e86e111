/*
 * Checks how the app catalog is read from its file and turned into JSON: the default content and
 * when it is written, the wording of failures, the files that are refused, and the accepted
 * format. The fixture tests call read_catalog with a fake handle whose data folder holds
 * catalog.json. The reader and writer tests need no file: they pass text to parse_catalog and
 * print the entries with catalog_json. Both reading functions return either a value or an error
 * text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_app_handle.h"
#include "platform/resolver.h"
#include "src/app_catalog.h"
#include "src/app_catalog_json.h"

namespace {

namespace fs = std::filesystem;
using tarvo::Json;
using tarvo::OrderedJson;
using tarvo::app_catalog::AppEntry;
using tarvo::app_catalog::catalog_json;
using tarvo::app_catalog::DEFAULT_CATALOG;
using tarvo::app_catalog::parse_catalog;
using tarvo::app_catalog::read_catalog;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content. The folder must exist already: a stream that fails to open drops the
// text without an error.
void put(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

class CatalogFileTest : public ::testing::Test {
 protected:
  // Asked from the handle each time, so after set_data_dir both this and file() point at the new
  // folder.
  fs::path dir() const { return app.data_dir(); }
  fs::path file() const { return dir() / "catalog.json"; }
  tarvo::testing::FakeAppHandle app;
};

TEST(CatalogDefault, IsTheOneNotepadEntryInItsExactBytes) {
  // These three checks pin the raw bytes, which the comparison of the parsed form below could not
  // do, as white space between tokens is lost in parsing.
  EXPECT_EQ(DEFAULT_CATALOG.size(), 162u);
  EXPECT_EQ(DEFAULT_CATALOG.find("\r"), std::string_view::npos);
  EXPECT_NE(DEFAULT_CATALOG.back(), '\n');
  const auto parsed = parse_catalog(DEFAULT_CATALOG);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(
      catalog_json(*parsed).dump(),
      "[{\"id\":\"notepad\",\"name\":\"Notepad\",\"description\":\"Windows Notepad\",\"icon\":\"\xF0\x9F\x93\x9D\","
      "\"path\":\"C:\\\\Windows\\\\System32\\\\notepad.exe\"}]");
  EXPECT_EQ(parsed->at(0).path, "C:\\Windows\\System32\\notepad.exe");
}

TEST_F(CatalogFileTest, FirstCallCreatesTheFolderAndTheDefaultFile) {
  // Several nested levels, so the call has to create the parents as well, not just the last
  // folder.
  app.set_data_dir(dir() / "a" / "b" / "com.tarvosoft.app");
  const auto answer = read_catalog(app);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(slurp(file()), DEFAULT_CATALOG);
  // Compact, and every object's keys in field order, as the page receives them.
  EXPECT_EQ(
      answer.value().dump(),
      "[{\"id\":\"notepad\",\"name\":\"Notepad\",\"description\":\"Windows Notepad\",\"icon\":\"\xF0\x9F\x93\x9D\","
      "\"path\":\"C:\\\\Windows\\\\System32\\\\notepad.exe\"}]");
}

TEST_F(CatalogFileTest, TheAnswerReachesATextSinkInFieldOrder) {
  // Keys out of order, one unknown key and no description: the answer must reorder, drop zz and
  // fill in null.
  put(file(), R"([{"path":"/p","icon":null,"zz":1,"name":"N","id":"i"}])");
  std::string text;
  bool ok = false;
  // Both captured variables are read right after settle, so the sink has to run before settle
  // returns.
  tarvo::platform::Resolver::with_text_sink([&](bool o, std::string t) {
    ok = o;
    text = std::move(t);
  }).settle(read_catalog(app));
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, R"([{"id":"i","name":"N","description":null,"icon":null,"path":"/p"}])");
}

TEST_F(CatalogFileTest, AnExistingFileIsNeverReplacedEvenWhenItDoesNotParse) {
  // The last text is valid JSON but lacks name and path. Each text is read twice, so a failed
  // first call may not lead the second to write the default.
  for (const std::string content : {"[]", "", "not json at all", "[{\"id\":\"x\"}]"}) {
    put(file(), content);
    (void)read_catalog(app);
    (void)read_catalog(app);
    EXPECT_EQ(slurp(file()), content);
  }
}

// An empty file is no catalog: it is answered as the failure it is, every time, and left for
// the user to mend rather than read as an empty list.
TEST_F(CatalogFileTest, AnEmptyFileAnswersAParseFailureAndIsKept) {
  fs::create_directories(dir());
  put(file(), "");
  for (int call = 0; call < 2; ++call) {
    auto answer = read_catalog(app);
    ASSERT_FALSE(answer.has_value());
    // read_catalog puts "parse catalog: " in front; parse_catalog gives the rest alone. Column 0
    // means that no byte was there to read.
    EXPECT_EQ(answer.error(), "parse catalog: EOF while parsing a value at line 1 column 0");
  }
  EXPECT_EQ(fs::file_size(file()), 0u);
}

TEST_F(CatalogFileTest, EveryCallReadsTheFileAnew) {
  put(file(), "[]");
  EXPECT_EQ(read_catalog(app).value(), OrderedJson::array());
  put(file(), R"([["a","A",null,null,"/bin/a"]])");
  const auto answer = read_catalog(app);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer.value().size(), 1u);
}

TEST_F(CatalogFileTest, ReadFailures) {
  fs::create_directories(file());  // a folder where the file should be
  auto answer = read_catalog(app);
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "read catalog: Is a directory");
  fs::remove(file());

  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one. The text is refused before
  // it is parsed, hence the "read" prefix.
  const std::string broken = "[{\"id\":\"a\",\"name\":\"\xC3\x28\",\"path\":\"p\"}]";
  put(file(), broken);
  answer = read_catalog(app);
  EXPECT_EQ(answer.error(), "read catalog: stream did not contain valid UTF-8");
  EXPECT_EQ(slurp(file()), broken) << "nothing is repaired after a failure";

  put(file(), "[]");
  if (::geteuid() != 0) {  // root reads whatever the mode says
    fs::permissions(file(), fs::perms::none);
    answer = read_catalog(app);
    EXPECT_EQ(answer.error(), "read catalog: Permission denied");
  }
}

// Neither kind may hold the window's thread: a FIFO nobody writes would block an ordinary open
// and read for good, and a huge file would be read whole first.
TEST_F(CatalogFileTest, OnlyARegularFileOfSaneSizeIsRead) {
  // Turns an unexpected success into plain text, so the comparison fails readably instead of
  // asking a successful answer for its error.
  const auto error_of = [](const auto& answer) { return answer ? std::string("(an answer)") : answer.error(); };
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  auto answer = read_catalog(app);
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(error_of(answer), "read catalog: not a regular file");
  fs::remove(file());

  {
    // Sparse: the size is there without the disk space.
    std::ofstream out(file(), std::ios::binary);
    out << "[]";
  }
  // This is 1 TiB. The shift is done in uintmax_t because shifting a 32-bit int by 40 is
  // undefined.
  fs::resize_file(file(), std::uintmax_t{1} << 40);
  answer = read_catalog(app);
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(error_of(answer), "read catalog: the file is larger than 16 MiB");
  EXPECT_EQ(fs::file_size(file()), std::uintmax_t{1} << 40) << "nothing is repaired after a failure";

  // The bound itself is still a catalog: an array padded with white space up to 16 MiB.
  fs::resize_file(file(), 0);
  {
    std::ofstream out(file(), std::ios::binary);
    // 16 * 1024 * 1024 is 16777216 bytes: 16777214 blanks and the two brackets hit the limit
    // exactly.
    out << "[" << std::string(16 * 1024 * 1024 - 2, ' ') << "]";
  }
  answer = read_catalog(app);
  EXPECT_TRUE(answer.has_value()) << answer.error();
  {
    std::ofstream out(file(), std::ios::binary | std::ios::app);
    // One more blank would still parse, so only the size, now 16777217 bytes, can be the reason
    // for the refusal.
    out << " ";
  }
  EXPECT_EQ(error_of(read_catalog(app)), "read catalog: the file is larger than 16 MiB");
}

TEST_F(CatalogFileTest, AFolderThatCannotBeMadeOrResolvedAnswersAnEmptyList) {
  put(dir() / "plain-file", "x");
  // A folder cannot be created below a plain file. This failure gives an empty list, not an error,
  // unlike a catalog file that exists but cannot be read.
  app.set_data_dir(dir() / "plain-file" / "com.tarvosoft.app");  // a parent is a file
  auto answer = read_catalog(app);
  EXPECT_TRUE(answer.has_value());
  EXPECT_EQ(answer.value(), OrderedJson::array());

  // read_catalog also takes the folder itself; an empty path stands for one that could not be
  // resolved.
  EXPECT_EQ(read_catalog(fs::path()).value(), OrderedJson::array());
}

// One text and its outcome. Exactly one of written and error is set in each row, and written
// decides which branch the test takes.
struct ReaderCase {
  const char* what;
  std::string text;
  const char* written;  // the compact form of what was read, or nullptr when it must fail
  const char* error;    // the message before " at line …", when it fails
};

TEST(CatalogReader, AcceptsAndRefusesAsTheFileFormatSays) {
  // Accepted texts come first, then refused ones. An absent optional field is written as null, yet
  // giving it twice is an error even when both are null. Unknown keys are dropped but their values
  // are still parsed, so 200 nested arrays under x hit the recursion limit.
  const std::vector<ReaderCase> cases = {
      {"empty array", "[]", "[]", nullptr},
      {"whitespace around", " \t\r\n[ ]\n\n", "[]", nullptr},
      {"absent optional fields", R"([{"id":"a","name":"A","path":"/a"}])",
       R"([{"id":"a","name":"A","description":null,"icon":null,"path":"/a"}])", nullptr},
      {"keys in any order, unknown keys dropped",
       R"([{"path":"/a","extra":{"deep":[1,2,{"x":null}]},"icon":"i","name":"A","id":"a","description":"d"}])",
       R"([{"id":"a","name":"A","description":"d","icon":"i","path":"/a"}])", nullptr},
      {"array form", R"([["a","A",null,null,"/a"],["b","B","d","i","/b"]])",
       R"([{"id":"a","name":"A","description":null,"icon":null,"path":"/a"},{"id":"b","name":"B","description":"d","icon":"i","path":"/b"}])",
       nullptr},
      {"escapes decoded", R"([{"id":"\u00e9\ud83d\udcdd","name":"tab\there","path":"C:\\x\/y"}])",
       "[{\"id\":\"\xC3\xA9\xF0\x9F\x93\x9D\",\"name\":\"tab\\there\",\"description\":null,\"icon\":null,\"path\":\"C:"
       "\\\\x/y\"}]",
       nullptr},

      {"empty file", "", nullptr, "EOF while parsing a value"},
      {"byte-order mark", "\xEF\xBB\xBF[]", nullptr, "expected value"},
      {"missing id", R"([{"name":"A","path":"/a"}])", nullptr, "missing field `id`"},
      {"missing path", R"([{"id":"a","name":"A"}])", nullptr, "missing field `path`"},
      {"duplicate key", R"([{"id":"a","id":"b","name":"A","path":"/a"}])", nullptr, "duplicate field `id`"},
      {"duplicate null optional", R"([{"id":"a","icon":null,"icon":null,"name":"A","path":"/a"}])", nullptr,
       "duplicate field `icon`"},
      {"short array form", R"([["a","A",null,"/a"]])", nullptr,
       "invalid length 4, expected struct AppEntry with 5 elements"},
      {"empty array form", R"([[]])", nullptr, "invalid length 0, expected struct AppEntry with 5 elements"},
      {"long array form", R"([["a","A",null,null,"/a","more"]])", nullptr, "trailing characters"},
      {"entry is a string", R"(["notepad"])", nullptr, "invalid type: string \"notepad\", expected struct AppEntry"},
      {"entry is a number", R"([7])", nullptr, "invalid type: integer `7`, expected struct AppEntry"},
      {"id is a number", R"([{"id":5,"name":"A","path":"/a"}])", nullptr,
       "invalid type: integer `5`, expected a string"},
      {"path is null", R"([{"id":"a","name":"A","path":null}])", nullptr, "invalid type: null, expected a string"},
      {"icon is a boolean", R"([{"id":"a","name":"A","icon":true,"path":"/a"}])", nullptr,
       "invalid type: boolean `true`, expected a string"},
      {"top level is an object", R"({"id":"a"})", nullptr, "invalid type: map, expected a sequence"},
      {"something after the array", "[] []", nullptr, "trailing characters"},
      {"trailing comma", R"([{"id":"a","name":"A","path":"/a"},])", nullptr, "trailing comma"},
      {"unterminated", R"([{"id":"a")", nullptr, "EOF while parsing an object"},
      {"raw control character", "[{\"id\":\"a\nb\",\"name\":\"A\",\"path\":\"/a\"}]", nullptr,
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {"lone surrogate", R"([{"id":"\ud83d","name":"A","path":"/a"}])", nullptr,
       "lone leading surrogate in hex escape"},
      {"deeply nested unknown value", "[{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}]", nullptr,
       "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_catalog(c.text);
    if (c.written) {
      EXPECT_TRUE(parsed.has_value()) << c.what << ": " << parsed.error();
      EXPECT_EQ(catalog_json(*parsed).dump(), c.written) << c.what;
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.what;
      // rfind from position 0 can match only at the start, so this is a prefix test: "missing
      // field `id` at line " must open the message, while the numbers after it are left open.
      EXPECT_EQ(parsed.error().rfind(std::string(c.error) + " at line ", 0), 0u) << c.what << ": " << parsed.error();
    }
  }
}

TEST(CatalogReader, FailuresEndWithTheLineAndColumn) {
  const auto parsed = parse_catalog("[\n  {\"id\": \"a\",\n   \"name\": \"A\"}\n]");
  // Lines and columns count from 1. On the third line, three blanks, "name": and a blank take 11
  // columns, "A" takes 3, and column 15 is the closing brace, where the missing path is noticed.
  EXPECT_EQ(parsed.error(), "missing field `path` at line 3 column 15");
}

TEST(CatalogWriter, EscapesWhatJsonRequiresAndKeepsTheRestAsUtf8) {
  const std::vector<AppEntry> entries = {
      {"q\"b\\s", "line\nfeed\x01", std::nullopt, "\xF0\x9F\x93\x9D", "/p a/th"},
  };
  const std::string text = catalog_json(entries).dump();
  EXPECT_EQ(
      text,
      "[{\"id\":\"q\\\"b\\\\s\",\"name\":\"line\\nfeed\\u0001\",\"description\":null,\"icon\":\"\xF0\x9F\x93\x9D\","
      "\"path\":\"/p a/th\"}]");
  // Reading the text back must give equal entries, so an absent description has to survive being
  // written as null.
  const auto back = parse_catalog(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, entries);
}

}  // namespace
