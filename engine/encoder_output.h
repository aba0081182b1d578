#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The valid UTF-8 of `bytes`, with every byte that is not part of a well-formed character
// left out (a character cut at either end of the block included).
std::string decode_utf8_dropping_invalid(std::string_view bytes);

// Turns the encoder tool's error output, read in blocks, into lines. Carriage returns and
// line feeds both end a line (the tool rewrites its statistics line with \r); lines are
// trimmed of white space and empty ones are left out. Text after the last line end waits
// for the next block and is dropped when the output ends.
//
// A line never grows past MAX_LINE_BYTES: output that goes on without a line end is cut there
// (at a character boundary) and given out piece by piece, so every byte costs the same however
// long the tool goes without ending a line, and what waits is bounded.
class ToolOutputLines {
public:
    static constexpr std::size_t MAX_LINE_BYTES = 4096;

    std::vector<std::string> feed(std::string_view block);

private:
    std::string carry_;
};

}  // namespace quillmere
