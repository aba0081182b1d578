#include "engine/dependencies.h"

#include <cstdlib>

#include "platform/paths.h"

namespace quillmere {

namespace {
constexpr const char* PRODUCT_FOLDER_NAME = "Quillmere";
}

std::filesystem::path get_appdata_dir() {
    const char* appdata = std::getenv("APPDATA");
    if (appdata == nullptr || *appdata == '\0') return platform::program_folder();
    return std::filesystem::path(appdata) / PRODUCT_FOLDER_NAME;
}

std::filesystem::path get_ffmpeg_path() {
    return get_appdata_dir() / "bin" / platform::encoder_tool_file_name();
}

}  // namespace quillmere
