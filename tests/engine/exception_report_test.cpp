/*
 * Checks exception_report, which turns an exception_ptr into "type: message" text. The type name
 * is fully qualified, and the message keeps its leading white space but loses trailing spaces and
 * line breaks. An empty or blank message leaves the type name alone. A thrown value not derived
 * from std::exception, or a null pointer, gives "unknown exception".
 */
#include "engine/exception_report.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

namespace app_errors {
// The type sits inside an anonymous namespace, so the expected name shows how the report writes
// such a namespace.
struct KeyMissing : std::runtime_error {
    using std::runtime_error::runtime_error;
};
}  // namespace app_errors

struct ReportCase {
    const char* name;
    std::exception_ptr error;
    std::string expected;
};

TEST(ExceptionReport, GivesTheTypeNameAndTheMessageTrimmed) {
    // The system_error case shows that the report uses what() in full, including the text the type
    // adds after the constructor's argument.
    const ReportCase cases[] = {
        {"a standard exception", std::make_exception_ptr(std::runtime_error("boom")), "std::runtime_error: boom"},
        {"a program's own type, namespaces kept", std::make_exception_ptr(app_errors::KeyMissing("no key")),
         "quillmere::(anonymous namespace)::app_errors::KeyMissing: no key"},
        {"white space and line breaks around the message",
         std::make_exception_ptr(std::logic_error(" \t first line\nsecond line \r\n")),
         "std::logic_error:  \t first line\nsecond line"},
        {"an empty message gives the type alone", std::make_exception_ptr(std::runtime_error("")), "std::runtime_error"},
        {"a message of white space only gives the type alone", std::make_exception_ptr(std::runtime_error(" \n")),
         "std::runtime_error"},
        {"a type that adds to its message",
         std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::permission_denied), "open")),
         "std::system_error: open: Permission denied"},
        {"not a std::exception", std::make_exception_ptr(42), "unknown exception"},
        {"nothing at all", std::exception_ptr(), "unknown exception"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exception_report(c.error), c.expected);
    }
}

}  // namespace
}  // namespace quillmere
