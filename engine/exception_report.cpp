/*
 * Rethrows the stored exception into typed catch clauses, naming a std::exception by its demangled
 * dynamic type and following it with its what() text, trimmed.
 */
#include "engine/exception_report.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <string_view>
#include <typeinfo>

namespace quillmere {

namespace {

std::string type_name(const std::type_info& type) {
    int result = 0;
    const char* mangled = type.name();
    // __cxa_demangle returns a malloc'd buffer, so std::free releases it; on a nonzero status or a
    // null result the raw implementation name is returned instead.
    const std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &result),
                                                           std::free);
    return result == 0 && demangled ? demangled.get() : mangled;
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view white = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(white);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(white);
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string exception_report(const std::exception_ptr& error) {
    if (!error) return "unknown exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        const std::string type = type_name(typeid(caught));
        const std::string_view message = caught.what();
        if (trimmed(message).empty()) return type;
        // Trimming the joined line drops a trailing newline from the message: what() of "boom\n"
        // gives "std::runtime_error: boom".
        return trimmed(type + ": " + std::string(message));
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace quillmere
