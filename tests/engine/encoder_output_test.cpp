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
    for (const LinesCase& entry : cases) {
        ToolOutputLines splitter;
        std::vector<std::string> lines;
        for (const std::string& block : entry.blocks) {
            for (std::string& line : splitter.feed(block)) lines.push_back(std::move(line));
        }
        EXPECT_THAT(lines, ElementsAreArray(entry.lines)) << entry.what;
    }
}

}  // namespace
}  // namespace quillmere
