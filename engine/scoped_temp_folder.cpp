#include "engine/scoped_temp_folder.h"

#include <random>
#include <system_error>

namespace quillmere {

ScopedTempFolder::ScopedTempFolder(const std::string& prefix) {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device entropy;
    std::uniform_int_distribution<unsigned long long> pick;
    // Making a folder is atomic: a name that already exists is simply tried again with
    // another random suffix, so two downloads never share a folder.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = base / (prefix + std::to_string(pick(entropy)));
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            // Owner only, like mkdtemp: nobody else may swap a downloaded file in here.
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
            return;
        }
    }
    throw std::filesystem::filesystem_error("cannot create a unique temporary folder", base,
                                            std::make_error_code(std::errc::file_exists));
}

ScopedTempFolder::~ScopedTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace quillmere
