// Pictures read from files named at run time.
#pragma once

#include <memory>
#include <string>

namespace plat {
class Image;
}

namespace UI::detail {

// Never null: a missing, unreadable (not a regular file, larger than
// 256 MiB) or undecodable file gives an image in error state.
std::unique_ptr<plat::Image> LoadImageFile(const std::wstring& path);

}  // namespace UI::detail
