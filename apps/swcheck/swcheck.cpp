#include "swcheck.h"

#include "cmdline/cmdline.h"
#include "pkglib/pkg2.h"
#include "pkglib/pkg2file.h"
#include "pkglib/pkgchecksum.h"
#include "pkglib/pkgsign.h"
#include "pkglib/pkgtarget.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

namespace swcheck {

namespace {

constexpr size_t kPiece = 16384;
constexpr size_t kTargetSize = 32;
constexpr uint32_t kMaxTargetList = 1u << 20;

std::string usage_text(const char* p)
{
    char text[1024];
    std::snprintf(text, sizeof text,
                  "usage: %s [-cfrd] [-s <signature-path> ] [-C path] <pkg header file> "
                  "[-k extra-keydir] [-O offset]\n"
                  "  -f  Verify the contents of the PKG file itself\n"
                  "      (Instead of verifying an extracted directory structure)\n"
                  "  -r  Only allow release keys (from the set of default keys)\n"
                  "  -d  Don't accept any default keys\n"
                  "  -c  Only compute checksum\n"
                  "  -C  Change directory before checking\n"
                  "  -k  Give directory with additional keys to be accepted\n"
                  "  -O  Give offset to PKG header in file/partition\n"
                  "  -t  Check that target matches what the PKG says\n"
                  "  -N  Don't check that target matches what the PKG says (default)\n",
                  p);
    return text;
}

void usage(const char* p)
{
    std::fputs(usage_text(p).c_str(), stderr);
}

// Positions the input at a data offset of the package.
bool seek_to(pkg_instance* instance, off_t base, uint32_t offset)
{
    return pkg2Seek(instance, base + static_cast<off_t>(offset)) >= 0;
}

// Reads an entry's data from the package without digesting it, piece by
// piece, handing each piece to `sink`.
template <typename Sink>
bool read_entry(pkg_instance* instance, const pkgFileRecord* record, Sink sink)
{
    static uint8_t buf[kPiece];
    uint32_t left = record->fileLength;
    while (left > 0) {
        size_t n = std::min<size_t>(left, sizeof buf);
        if (pkg2ReadNoEVP(instance, buf, n) != static_cast<ssize_t>(n)) {
            return false;
        }
        sink(buf, n);
        left -= static_cast<uint32_t>(n);
    }
    return true;
}

// The signature entry of a whole package; sizes come from the package, so
// the signature format's own bound applies: length field plus what it holds.
bool load_signature_entry(pkg_instance* instance, const verify_info& info)
{
    const pkgFileRecord* record = pkg2FindFile(instance, info.signpath);
    if (record == nullptr) {
        std::fprintf(stderr, "Failed to locate signature in PKG\n");
        return false;
    }
    if (record->fileLength > 4 + pkg_max_signature_size) {
        std::fprintf(stderr, "Signature in PKG too large (%u bytes, at most %zu)\n",
                     static_cast<unsigned>(record->fileLength), 4 + pkg_max_signature_size);
        return false;
    }
    std::string data;
    if (!seek_to(instance, info.offset, record->fileOffset)) {
        std::fprintf(stderr, "Failed to seek in PKG file\n");
        return false;
    }
    if (record->fileLength > 0 && !read_entry(instance, record, [&](const uint8_t* p, size_t n) {
            data.append(reinterpret_cast<const char*>(p), n);
        })) {
        std::fprintf(stderr, "Failed to read signature file\n");
        return false;
    }
    const pkgFileRecord* first = instance->header->fileTable;
    if (first != nullptr && !seek_to(instance, info.offset, first->fileOffset)) {
        return false;
    }
    return pkg2getSignatureFromBuf(instance, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

bool check_file_full(pkg_instance* instance)
{
    static uint8_t buf[kPiece];
    while (instance->currentPosition < instance->currentSize) {
        if (pkg2ReadCurrentFile(instance, buf, sizeof buf) < 1) {
            return false;
        }
    }
    return true;
}

// The tree's name for an entry: no leading "/", and no ".exec" suffix.
std::string get_filename(const char* name)
{
    while (*name == '/') {
        ++name;
    }
    std::string file(name);
    if (file.size() > 5 && file.compare(file.size() - 5, 5, ".exec") == 0) {
        file.resize(file.size() - 5);
    }
    return file;
}

bool check_file(pkg_instance* instance, const pkgFileRecord* record)
{
    if ((instance->currentFlags & PKG_FLAG_NO_DIGEST) != 0) {
        return true;
    }
    std::string file = get_filename(record->filename);
    // Non-blocking, so that a FIFO in the tree cannot hold the check up; only
    // a regular file can stand for an entry.
    int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Failed to open %s: %s\n", file.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        std::fprintf(stderr, "Failed to stat %s: %s\n", file.c_str(), std::strerror(errno));
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "Failed to open %s: Not a regular file\n", file.c_str());
        close(fd);
        return false;
    }
    if (st.st_size != static_cast<off_t>(record->fileLength)) {
        std::fprintf(stderr, "File %s has the wrong size (%d, not %d)\n", record->filename,
                     static_cast<int>(st.st_size), static_cast<int>(record->fileLength));
        close(fd);
        return false;
    }
    if (record->fileLength > 0) {
        void* map = mmap(nullptr, record->fileLength, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            std::fprintf(stderr, "Failed to mmap() %s: %s\n", record->filename, std::strerror(errno));
            close(fd);
            return false;
        }
        EVP_DigestUpdate(instance->evp, map, record->fileLength);
        munmap(map, record->fileLength);
    }
    close(fd);
    return true;
}

verify_result check_files(pkg_instance* instance, const verify_info& info)
{
    while (pkgFileRecord* record = pkg2FindNextFile(instance)) {
        if (!seek_to(instance, info.offset, record->fileOffset)) {
            std::perror("swcheck: Failed to seek");
            return pkg_error;
        }
        bool ok = info.full_pkg_file ? check_file_full(instance) : check_file(instance, record);
        if (!ok) {
            return pkg_error;
        }
    }
    return pkg_success;
}

// The first occurrence of the target in the list decides: it must stand at
// the start of the list or right after a LF, and be followed by a space.
bool first_occurrence_opens_a_line(const std::string& list, const char* target)
{
    size_t len = std::strlen(target);
    size_t at = len == 0 ? std::string::npos : list.find(target);
    return at != std::string::npos && (at == 0 || list[at - 1] == '\n') && at + len < list.size() &&
           list[at + len] == ' ';
}

bool check_target(pkg_instance* instance, const verify_info& info)
{
    char target[kTargetSize];
    if (!pkg2ReadBoardTarget(target, sizeof target, TargetTrim::Lf)) {
        return false;
    }
    const pkgFileRecord* record = pkg2FindFile(instance, PKG_TARGET_ENTRY);
    if (record == nullptr) {
        std::fprintf(stderr, "Failed to locate target list in PKG\n");
        return false;
    }
    // The list is held whole; its size comes from the package.
    if (record->fileLength > kMaxTargetList) {
        std::fprintf(stderr, "Failed to allocate space for target.lst\n");
        return false;
    }
    if (!seek_to(instance, info.offset, record->fileOffset)) {
        std::fprintf(stderr, "Failed to seek in PKG file\n");
        return false;
    }
    std::string list;
    if (record->fileLength > 0 && !read_entry(instance, record, [&](const uint8_t* p, size_t n) {
            list.append(reinterpret_cast<const char*>(p), n);
        })) {
        std::fprintf(stderr, "Failed to read target.lst file\n");
        return false;
    }
    const pkgFileRecord* first = instance->header->fileTable;
    if (!seek_to(instance, info.offset, first->fileOffset)) {
        std::fprintf(stderr, "Failed to seek to PKG start\n");
        return false;
    }
    return first_occurrence_opens_a_line(list, target);
}

// In package mode -s names the signature entry. In tree mode it only says
// where the extracted signature file lies, which may be moved away from the
// entry's own place: the header's signature entry stays the one allowed.
bool is_signature_entry(const pkgFileRecord* record, const verify_info& info)
{
    if (info.full_pkg_file)
        return std::strcmp(record->filename, info.signpath) == 0;
    return std::strcmp(record->filename, PKG_SIGNATURE_ENTRY) == 0 || get_filename(record->filename) == info.signpath;
}

// Only the signature entry may stay out of the digest: anything else flagged
// would pass as signed without being so.
bool only_signature_undigested(const pkg_instance* instance, const verify_info& info)
{
    for (const pkgFileRecord* r = instance->header->fileTable; r != nullptr; r = r->next) {
        bool flagged = r->optionalLength > 0 && (r->optional[0] & PKG_FLAG_NO_DIGEST) != 0;
        if (flagged && !is_signature_entry(r, info)) {
            std::fprintf(stderr, "Undigested entry %s in PKG file\n", r->filename);
            return false;
        }
    }
    return true;
}

verify_result verify_open(int* fd, const verify_info& info)
{
    static pkg_instance instance;
    if (!pkg2SkipOffset(*fd, static_cast<uint64_t>(info.offset))) {
        return pkg_init_error;
    }
    if (pkg2InstanceInit(&instance, fd, pkg2fileSetAccessMethod) == nullptr) {
        return pkg_init_error;
    }
    // The signature entry is the one -s names; flagged entries are checked
    // below, once the signature has been looked up.
    instance.undigestedEntry = nullptr;
    if (!pkg2ReadHeader(&instance, -1)) {
        return pkg_header_error;
    }
    if (instance.evptype == EVP_sha512()) {
        bool loaded = info.full_pkg_file ? load_signature_entry(&instance, info)
                                         : pkg2getSignatureFromFile(&instance, info.signpath);
        if (!loaded) {
            return pkg_signature_lookup_error;
        }
    }
    if (!only_signature_undigested(&instance, info)) {
        return pkg_error;
    }
    verify_result result = check_files(&instance, info);
    if (result != pkg_success) {
        return result;
    }
    pkg2DumpHash(instance.evp, "Final");
    pkg_verify_config config{info.accept_test_certificate, info.keydir, info.disable_default_keys};
    result = pkg2SignatureVerify(&instance, &config) ? pkg_success : pkg_signature_error;
    if (info.do_target_check && !check_target(&instance, info)) {
        result = pkg_target_error;
    }
    return result;
}

} // namespace

verify_result pkg_verify(const verify_info& info)
{
    int fd = open(info.headerfile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            std::perror("getcwd()");
            return pkg_cwd_error;
        }
        std::fprintf(stderr, "Failed to open %s/%s: %s\n", cwd, info.headerfile, std::strerror(err));
        return pkg_file_error;
    }
    if (info.offset < 0) {
        close(fd);
        return pkg_init_error;
    }
    verify_result result = verify_open(&fd, info);
    close(fd);
    return result;
}

int pkg_checksum(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Failed to open %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        std::fprintf(stderr, "Failed to stat %s: %s\n", path, std::strerror(errno));
        close(fd);
        return 1;
    }
    void* map =
        st.st_size > 0 ? mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    if (map == MAP_FAILED) {
        std::fprintf(stderr, "Failed to mmap() %s: %s\n", path, std::strerror(st.st_size > 0 ? errno : EINVAL));
        close(fd);
        return 1;
    }
    int intact = verifyChecksum(static_cast<const uint8_t*>(map), static_cast<size_t>(st.st_size));
    munmap(map, static_cast<size_t>(st.st_size));
    close(fd);
    return intact ? 0 : 1;
}

int swcheck_main(int argc, char** argv)
{
    static const char* const options[] = {"-r",       "-t",      "-f", "-c",     "-N",        "-d",   "-C path",
                                          "-p value", "-s path", "-h", "-k dir", "-O offset", nullptr};
    if (const int status = cmdline_check(argc, argv, usage_text(argv[0]).c_str(), options, CMDLINE_HELP_ONLY);
        status >= 0)
        return status;
    verify_info info;
    bool checksum_only = false;
    const char* chdir_to = nullptr;
    const char* signpath = nullptr;
    int c;
    while ((c = getopt(argc, argv, "rtfcNdC:p:s:hk:O:")) != -1) {
        switch (c) {
        case 'r': info.accept_test_certificate = false; break;
        case 't': info.do_target_check = true; break;
        case 'N': info.do_target_check = false; break;
        case 'f': info.full_pkg_file = true; break;
        case 'c': checksum_only = true; break;
        case 'd': info.disable_default_keys = true; break;
        case 'C': chdir_to = optarg; break;
        case 's': signpath = optarg; break;
        case 'k': info.keydir = optarg; break;
        case 'O': {
            uint64_t offset = 0;
            if (!pkg2ParseOffset(optarg, &offset) || offset > static_cast<uint64_t>(LLONG_MAX)) {
                usage(argv[0]);
                return 1;
            }
            info.offset = static_cast<off_t>(offset);
            break;
        }
        case 'h': usage(argv[0]); return 0;
        default: usage(argv[0]); return 1;
        }
    }
    if (optind >= argc) {
        usage(argv[0]);
        return 1;
    }
    info.headerfile = argv[optind];
    info.signpath = signpath != nullptr ? signpath : (info.full_pkg_file ? PKG_SIGNATURE_ENTRY : "pki/signature.pem");
    if (chdir_to != nullptr && chdir(chdir_to) != 0) {
        std::perror("chdir");
        return 1;
    }
    if (checksum_only) {
        return pkg_checksum(info.headerfile);
    }
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    verify_result result = pkg_verify(info);
    switch (result) {
    case pkg_success: return 0;
    case pkg_error: break;
    case pkg_signature_error: std::fprintf(stderr, "Signature invalid!\n"); break;
    case pkg_header_error: std::fprintf(stderr, "Failed to read PKG header\n"); break;
    case pkg_init_error: std::fprintf(stderr, "PKG instance init error\n"); break;
    case pkg_file_error: break; // reported where it happened
    case pkg_cwd_error: break;
    case pkg_signature_lookup_error: std::fprintf(stderr, "Unsigned PKG file\n"); break;
    case pkg_target_error:
        std::fprintf(stderr, "The software image is not compatible with this system, please "
                             "make sure you use the correct software image.\n");
        break;
    }
    return 1;
}

} // namespace swcheck
