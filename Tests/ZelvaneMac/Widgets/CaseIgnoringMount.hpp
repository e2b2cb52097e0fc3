#pragma once

// A file system that ignores case the way the kernel's FAT and exFAT drivers do: any spelling of a
// name finds the one item, which the system then knows as one inode under every spelling, so a
// rename from one spelling to another reaches no driver and changes nothing, while the folder keeps
// listing the name as it was written. It shows a real folder (the backing folder) in another one,
// served by a thread of the test program through FUSE, and is unmounted when the object goes.

#include <filesystem>
#include <memory>
#include <string>

namespace zelvane::testing {

class CaseIgnoringMount final {
public:
    CaseIgnoringMount(const std::filesystem::path& backing, const std::filesystem::path& at);
    ~CaseIgnoringMount();
    CaseIgnoringMount(const CaseIgnoringMount&) = delete;
    CaseIgnoringMount& operator=(const CaseIgnoringMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& skipReason() const { return skipReason_; }

    struct Served;

private:
    std::filesystem::path at_;
    std::unique_ptr<Served> served_;
    bool mounted_ = false;
    std::string skipReason_;
};

}  // namespace zelvane::testing
