/*
 * Unpacks a package into a staging directory and moves the files to their destinations only after
 * the requested version, target and signature checks have passed. extractPkgFile drives the run:
 * header, optional version, then one extractNextFile per wanted entry. The pkg_instance carries
 * the read position between these steps, so they must run in this order. callHooks notes the
 * signature and target entries in it as they are staged, for the checks that follow. Header copy
 * and version file wait in PendingFile objects and take their names last.
 */
#include "extract.h"

#include "cleanup.h"
#include "pending_file.h"
#include "stage.h"

#include "pkglib/pkg2file.h"
#include "pkglib/pkgio.h"
#include "pkglib/pkgsign.h"
#include "pkglib/pkgtarget.h"
#include "pkglib/xmalloc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

namespace swunpack {

namespace {

constexpr size_t kCopyPiece = 32768;
constexpr size_t kMaxPath = 255;
constexpr size_t kVersionSize = 512;
constexpr size_t kTargetSize = 32;

// Directories of a file the user named (header copy, version file); package
// entry names never come here, they go through the stage.
bool createPathToFile(const char* path)
{
    std::string p(path);
    size_t slash = p.rfind('/');
    // Without a slash, or with only a leading one, the parent already exists: "hdr.bin" and
    // "/hdr.bin" need nothing, while "out/a/hdr.bin" creates "out/a".
    if (slash == std::string::npos || slash == 0) {
        return true;
    }
    return createPath(p.substr(0, slash).c_str());
}

// Returns true for a name that is not in the list, so the list holds the entries to extract, not
// those to leave out. Names are compared whole and as the package spells them, with any ".exec"
// ending.
bool skip(const char* name, const char* const* skipfiles)
{
    for (const char* const* s = skipfiles; *s != nullptr; ++s) {
        if (std::strcmp(name, *s) == 0) {
            return false;
        }
    }
    return true;
}

bool getRequiredVersion(const char* path, char* required, size_t size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Can't open file %s\n", path);
        return false;
    }
    // One byte stays free for the terminator, so at most size - 1 bytes are taken. A newline in
    // the file is kept and counts in the later comparison.
    ssize_t n;
    do {
        n = read(fd, required, size - 1);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n < 0) {
        std::fprintf(stderr, "Can't read from file %s\n", path);
        return false;
    }
    required[n] = '\0';
    return true;
}

// Reads over the bytes between the current position and the entry's data.
bool skip_padding(pkg_instance* instance, uint32_t offset)
{
    // Reading only moves forwards, so data that starts before the current position cannot be
    // reached any more.
    if (offset < instance->readTotal) {
        std::fprintf(stderr, "Failed to read alignment buffer from PKG file.  Aborting.\n");
        return false;
    }
    static uint8_t buf[kCopyPiece];
    // The loop relies on the read call advancing readTotal. From position 100 to offset 70000 it
    // takes pieces of 32768, 32768 and 4364 bytes.
    while (instance->readTotal < offset) {
        size_t n = std::min<size_t>(sizeof buf, offset - instance->readTotal);
        if (pkg2ReadNoEVP(instance, buf, n) != static_cast<ssize_t>(n)) {
            std::fprintf(stderr, "Failed to read alignment buffer from PKG file.  Aborting.\n");
            return false;
        }
    }
    return true;
}

// Where an entry goes: the prefix followed by the name, where a final ".exec"
// makes an executable and is dropped. `entry` receives the name as installed.
// Empty after a message when the path is too long.
std::string get_destname(const char* prefix, const char* name, std::string* entry, bool* executable)
{
    std::string dest = std::string(prefix) + name;
    // The limit covers prefix and name together, before ".exec" is dropped.
    if (dest.size() > kMaxPath) {
        std::fprintf(stderr, "Filename %s%s too long.  Aborting.\n", prefix, name);
        return {};
    }
    *entry = name;
    *executable = false;
    // The ending is looked for in the joined path, so a short name could complete an ".exec" begun
    // in the prefix; the size test on the entry keeps the resize below from wrapping. With prefix
    // "/opt" the name "/bin/run.exec" gives "/opt/bin/run", entry "/bin/run" and executable set.
    if (dest.size() >= 5 && dest.compare(dest.size() - 5, 5, ".exec") == 0 && entry->size() >= 5) {
        *executable = true;
        dest.resize(dest.size() - 5);
        entry->resize(entry->size() - 5);
    }
    return dest;
}

// Gets the name as the package spells it, but the path of the staged copy. That path only holds
// until the stage is committed or discarded, so whatever uses targetfile has to run before then.
void callHooks(pkg_instance* instance, const char* name, const std::string& staged)
{
    if (std::strcmp(name, PKG_SIGNATURE_ENTRY) == 0) {
        if (!pkg2getSignatureFromFile(instance, staged.c_str())) {
            std::fprintf(stderr, "Failed to read signature!\n");
        }
    } else if (std::strcmp(name, PKG_TARGET_ENTRY) == 0) {
        // A second target entry replaces the first, so the earlier string is freed here.
        std::free(instance->targetfile);
        instance->targetfile = xstrdup(staged.c_str());
    }
}

} // namespace

bool extractPkgInit(int* ref, pkg_instance* instance)
{
    if (pkg2InstanceInit(instance, ref, pkg2fileSetAccessMethod) == nullptr) {
        std::fprintf(stderr, "PKG instance init error\n");
        return false;
    }
    return true;
}

// `copy` may be null only when `headerfile` is null, because it is opened without a test. A
// descriptor of -1 is passed on when no copy is wanted.
bool extractPkgHeader(pkg_instance* instance, const char* headerfile, bool verbose, PendingFile* copy)
{
    int fd = -1;
    if (headerfile != nullptr) {
        if (!createPathToFile(headerfile)) {
            std::fprintf(stderr, "Failed to create directory for %s.\n", headerfile);
            return false;
        }
        if (!copy->open(headerfile)) {
            std::fprintf(stderr, "Failed to open %s for writing.\n", headerfile);
            return false;
        }
        if (verbose) {
            std::fprintf(stderr, "Write header information to %s\n", headerfile);
        }
        fd = copy->fd();
    }
    if (!pkg2ReadHeader(instance, fd)) {
        std::fprintf(stderr, "Failed to read PKG header\n");
        if (copy != nullptr) {
            copy->discard();
        }
        return false;
    }
    return true;
}

bool extractPkgVersion(pkg_instance* instance, char* version, size_t verlen, const char* versionfile, PendingFile* out)
{
    if (!pkg2GetVersion(instance, version, verlen)) {
        std::fprintf(stderr, "Failed to read version information!\n");
        return false;
    }
    if (versionfile == nullptr) {
        return true;
    }
    if (!createPathToFile(versionfile)) {
        std::fprintf(stderr, "Failed to create directory for %s.\n", versionfile);
        return false;
    }
    if (!out->open(versionfile)) {
        std::fprintf(stderr, "Can't open file %s\n", versionfile);
        return false;
    }
    // The text goes out without its terminator or an added newline, so such a file can later serve
    // as the required version file and match exactly.
    if (!pkg_write_all(out->fd(), version, std::strlen(version))) {
        std::fprintf(stderr, "Failed to write to version file\n");
        out->discard();
        return false;
    }
    return true;
}

bool extractNextFile(pkg_instance* instance, pkgFileRecord* record, Stage& stage, const char* prefix, bool verbose)
{
    // Also passes over the data of earlier entries that the caller left out.
    if (!skip_padding(instance, record->fileOffset)) {
        return false;
    }
    const char* name = record->filename;
    if (std::strlen(name) > kMaxPath) {
        std::fprintf(stderr, "Filename %s too long.  Aborting.\n", name);
        return false;
    }
    std::string entry;
    bool executable = false;
    std::string dest = get_destname(prefix, name, &entry, &executable);
    if (dest.empty()) {
        return false;
    }
    // The file is created from this cleaned name, while `dest` serves only for messages. "/a//./b"
    // becomes "a/b"; a name without a leading slash or with a ".." part comes back empty and is
    // refused.
    std::string rel = relative_entry_name(entry.c_str());
    if (rel.empty()) {
        std::fprintf(stderr, "Illegal file name: %s\n", name);
        return false;
    }
    // Creation truncates, so of two entries with the same installed name, such as "/x" and
    // "/x.exec", the later content wins.
    int fd = stage.create(rel, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "Failed to open %s (%s) for writing: %s\n", dest.c_str(), name, std::strerror(errno));
        return false;
    }
    if (verbose) {
        std::fprintf(stderr, "Extract %s       %s ", executable ? "[exe]" : "     ", dest.c_str());
        std::fflush(stdout);
    }
    static uint8_t buf[kCopyPiece];
    size_t written = 0;
    size_t pieces = 0;
    bool ok = true;
    while (ok && written < record->fileLength) {
        ssize_t n = pkg2ReadCurrentFile(instance, buf, sizeof buf);
        if (n < 0) {
            std::fprintf(stderr, "Failed to read data from PKG file.  Aborting.\n");
            ok = false;
            break;
        }
        if (n == 0) {
            std::fprintf(stderr, "Read zero bytes from file when it should've been more.\n");
            ok = false;
            break;
        }
        // One dot per 64 pieces, which is 2 MiB when each piece is full.
        if (verbose && pieces > 0 && pieces % 64 == 0) {
            std::fputs(".", stdout);
            std::fflush(stdout);
        }
        if (!pkg_write_all(fd, buf, static_cast<size_t>(n))) {
            std::fprintf(stderr, "Failed to write to file\n");
            ok = false;
            break;
        }
        ++pieces;
        written += static_cast<size_t>(n);
    }
    // Set on the descriptor because fchmod ignores the umask, unlike the mode given at creation.
    if (ok && executable && fchmod(fd, 0755) != 0) {
        std::fprintf(stderr, "Failed to make %s executable\n", dest.c_str());
        ok = false;
    }
    // Flushed now, so that installing the package only has names left to
    // make durable.
    if (ok && fsync(fd) != 0) {
        std::fprintf(stderr, "Failed to write to file\n");
        ok = false;
    }
    // The close comes first in the condition so that it also runs after a failure; testing `ok`
    // avoids a second message.
    if (close(fd) != 0 && ok) {
        std::fprintf(stderr, "Failed to write to file\n");
        ok = false;
    }
    if (!ok) {
        return false;
    }
    if (verbose) {
        std::fputs("\n", stderr);
    }
    callHooks(instance, name, stage.staged_path(rel));
    return true;
}

bool checkTarget(pkg_instance* instance)
{
    char target[kTargetSize];
    if (!pkg2ReadBoardTarget(target, sizeof target)) {
        return false;
    }
    if (!pkg2TargetCheck(instance, target)) {
        std::fprintf(stderr, "The new software is not compatible with this system, make sure you "
                             "use the correct software image.");
        return false;
    }
    return true;
}

bool extractPkgFile(int* ref, const ExtractSettings& s, pkg_instance* instance)
{
    // Declared here so that each early return below drops the temporary files through the
    // destructors, as the one of Stage removes the staged files.
    PendingFile header_copy;
    PendingFile version_out;
    if (!extractPkgInit(ref, instance)) {
        return false;
    }
    if (!extractPkgHeader(instance, s.headerfile, s.verbose, &header_copy)) {
        return false;
    }
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

    Stage stage;
    if (!stage.open(s.prefix)) {
        return false;
    }
    if (s.versionfile != nullptr || s.required_version_file != nullptr) {
        char version[kVersionSize] = {};
        if (!extractPkgVersion(instance, version, sizeof version, s.versionfile, &version_out)) {
            return false;
        }
        if (s.required_version_file != nullptr) {
            char required[kVersionSize] = {};
            if (!getRequiredVersion(s.required_version_file, required, sizeof required)) {
                std::fprintf(stderr, "Failed to get required version from %s\n", s.required_version_file);
                return false;
            }
            // The whole text must match, with no ordering of versions: "1.10" does not satisfy
            // "1.9". A mismatch ends the run before any entry is staged.
            if (std::strcmp(version, required) != 0) {
                std::fprintf(stderr, "Version of PKG is '%s', but we require '%s'\n", version, required);
                return false;
            }
        }
    }
    while (pkgFileRecord* record = pkg2FindNextFile(instance)) {
        if (s.skipfiles != nullptr && skip(record->filename, s.skipfiles)) {
            continue;
        }
        if (!extractNextFile(instance, record, stage, s.prefix, s.verbose)) {
            return false;
        }
    }
    // Has to follow the loop, since callHooks records the target file during extraction.
    if (s.do_target_check && !checkTarget(instance)) {
        return false;
    }
    if (!s.no_signaturecheck) {
        if (s.verbose) {
            std::fprintf(stderr, "Verifying signature... ");
        }
        pkg_verify_config config{s.allow_test, s.keydir, false};
        bool ok = pkg2SignatureVerify(instance, &config);
        if (s.verbose) {
            std::fprintf(stderr, ok ? "OK.\n" : "FAILED.\n");
        }
        if (!ok) {
            std::fprintf(stderr, "Failed to verify signature on the PKG!\n");
            return false;
        }
    }
    SignalBlock hold; // the install below is never cut in half
    // The package goes first, so the header copy and version file never appear for an install that
    // failed. If one of their commits fails, the result is false although the package is already
    // in place.
    if (!stage.commit()) {
        return false;
    }
    // commit() returns false for a file that was never opened, so is_open() separates "not
    // requested" from a real failure.
    if (header_copy.is_open() && !header_copy.commit()) {
        std::fprintf(stderr, "Failed to write header info\n");
        return false;
    }
    if (version_out.is_open() && !version_out.commit()) {
        std::fprintf(stderr, "Failed to write to version file\n");
        return false;
    }
    return true;
}

} // namespace swunpack
