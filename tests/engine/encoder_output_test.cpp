#include "engine/encoder_output.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ::testing::ElementsAreArray;

struct LinesCase {
    const char* what;
    std::vector<std::string> blocks;  // successive reads of the tool's error output
    std::vector<std::string> lines;   // every line given back, in order
};

// Every line one splitter gives back for the successive reads `blocks`.
std::vector<std::string> split(const std::vector<std::string>& blocks) {
    ToolOutputLines splitter;
    std::vector<std::string> lines;
    for (const std::string& block : blocks) {
        for (std::string& line : splitter.feed(block)) lines.push_back(std::move(line));
    }
    return lines;
}

TEST(ToolOutputLines, SplitsTrimsAndCarriesOver) {
    const std::vector<LinesCase> cases = {
        {"statistics rewritten with carriage returns",
         {"size=  1kB bitrate=N/A\rsize=  24kB time=00:00:01.48 bitrate= 130.2kbits/s speed=2.95x    \r"},
         {"size=  1kB bitrate=N/A", "size=  24kB time=00:00:01.48 bitrate= 130.2kbits/s speed=2.95x"}},
        {"CR LF gives each line once, no empty ones", {"first\r\nsecond\r\n\r\n"}, {"first", "second"}},
        {"white-space-only lines are skipped", {"  \t \n  padded  \n"}, {"padded"}},
        {"a line split across reads", {"Connection ", "refused\n"}, {"Connection refused"}},
        {"a last line without an end is held back", {"done\npartial"}, {"done"}},
        {"bytes that are not UTF-8 are dropped", {"caf\xc3\xa9 \xff\xfe ok\n"}, {"caf\xc3\xa9  ok"}},
        {"a character split between reads is lost", {"x\xc3", "\xa9y\n"}, {"xy"}},
        {"overlong forms and surrogates are not UTF-8", {"a\xc0\xaf" "b\xed\xa0\x80" "c\xf4\x90\x80\x80" "d\n"}, {"abcd"}},
        {"four-byte characters pass", {"\xf0\x9f\x8e\xb5 tone\n"}, {"\xf0\x9f\x8e\xb5 tone"}},
    };
    for (const LinesCase& entry : cases) EXPECT_THAT(split(entry.blocks), ElementsAreArray(entry.lines)) << entry.what;
}

// Output that never ends a line is given out in pieces of at most MAX_LINE_BYTES, cut between
// characters, so the splitter neither holds nor rescans an ever longer line.
TEST(ToolOutputLines, CutsOutputWithoutLineEndsAtTheLineLimit) {
    constexpr std::size_t limit = ToolOutputLines::MAX_LINE_BYTES;
    const std::string full(limit, 'x');
    const std::string euro = "\xe2\x82\xac";  // three bytes
    // A run of the character that ends one byte past the limit: the cut comes before it.
    const std::string straddling = std::string(limit - 2, 'y') + euro;
    const std::vector<LinesCase> cases = {
        {"a line of exactly the limit stays whole", {full + "\n"}, {full}},
        {"one byte more is cut, the rest waits for its line end", {full + "z\n"}, {full, "z"}},
        {"the limit is reached across many reads",
         {std::string(1000, 'x'), std::string(1000, 'x'), std::string(1000, 'x'), std::string(1096, 'x') + "tail"},
         {full}},
        {"a long run is given out piece by piece", {std::string(3 * limit + 5, 'x')}, {full, full, full}},
        {"a character is never cut in two", {straddling + "\n"}, {std::string(limit - 2, 'y'), euro}},
        {"white space at a cut is trimmed like any line end", {std::string(limit - 1, ' ') + "  word\n"}, {"word"}},
    };
    for (const LinesCase& entry : cases) EXPECT_THAT(split(entry.blocks), ElementsAreArray(entry.lines)) << entry.what;
}

}  // namespace
}  // namespace quillmere
