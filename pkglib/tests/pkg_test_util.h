// Opens test packages as the descriptor source the tools read from.
#pragma once

#include "pkglib/pkg2.h"
#include "pkglib/pkg2file.h"
#include "pkgtestkit/runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace pkgtest {

// One package on a descriptor with an instance reading it.
class OpenPackage {
public:
    OpenPackage(const TempDir& dir, const std::string& bytes, const std::string& name = "p.pkg")
    {
        std::string path = dir / name;
        write_file(path, bytes);
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        instance_ = pkg2InstanceInit(&storage_, &fd_, pkg2fileSetAccessMethod);
        EXPECT_NE(instance_, nullptr);
    }
    ~OpenPackage()
    {
        pkg2InstanceFree(&storage_);
        close(fd_);
    }
    pkg_instance* operator->() { return instance_; }
    pkg_instance* get() { return instance_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    pkg_instance storage_{};
    pkg_instance* instance_ = nullptr;
};

// The digest accumulated so far, without disturbing it.
inline std::string current_digest(pkg_instance* instance)
{
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_MD_CTX_copy_ex(copy, instance->evp);
    EVP_DigestFinal_ex(copy, out, &len);
    EVP_MD_CTX_free(copy);
    return std::string(reinterpret_cast<char*>(out), len);
}

// Reads every entry through the reader (padding undigested, as swunpack does).
inline bool read_all_files(pkg_instance* instance)
{
    char buf[4096];
    while (pkg2FindNextFile(instance) != nullptr) {
        while (instance->readTotal < instance->currentFileOffsetStart) {
            size_t n = std::min<size_t>(sizeof buf, instance->currentFileOffsetStart - instance->readTotal);
            if (pkg2ReadNoEVP(instance, buf, n) != static_cast<ssize_t>(n)) {
                return false;
            }
        }
        while (instance->currentPosition < instance->currentSize) {
            if (pkg2ReadCurrentFile(instance, buf, sizeof buf) <= 0) {
                return false;
            }
        }
    }
    return true;
}

} // namespace pkgtest
