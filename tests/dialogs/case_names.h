#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace quillmere::test {

// Names a parameterised case after its `what` text, so ctest lists readable names.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& param) {
    std::string name = std::to_string(param.index) + "_";
    for (const char c : std::string(param.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

}  // namespace quillmere::test
