#pragma once

#include <exception>
#include <string>

namespace quillmere {

// The text of a failure a worker handed over, for the line that reports it: the exception's
// own message, without its type.
inline std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace quillmere
