#include "swunpack.h"

#include "cleanup.h"
#include "cmdline/cmdline.h"

#include "extract.h"
#include "pending_file.h"

#include "pkglib/pkg2.h"
#include "pkglib/pkg2file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace swunpack {

namespace {

constexpr size_t kVersionSize = 512;

struct Settings {
    SWUNPACK_CMD command = SWUNPACK_NO_COMMAND;
    const char* input = nullptr;
    int fd = -1;
    ExtractSettings extract;
    uint64_t offset = 0;
    const char* skipfiles[max_skipfiles + 1] = {};
    int nskip = 0;
};

std::string usage_text(const char* self)
{
    char text[2048];
    std::snprintf(text, sizeof text,
                  "usage: %s\n"
                  "Accepted options are\n"
                  "      -i Just check if this is a pkg file\n"
                  "      -t View contents of pkg\n"
                  "      -u View version string of pkg\n"
                  "      -P View peripheral version string of pkg\n"
                  "      -V <string> Fail unless version of PKG file is <string>\n"
                  "      -s <file> File name to write version string to, if it exist\n"
                  "      -H <file> File name to write PKG header to\n"
                  "      -v Be verbose\n"
                  "      -x Extract files from pkg\n"
                  "      -n No checking of signatures\n"
                  "      -A Allow installation of test software\n"
                  "      -p <prefix> Use prefix\n"
                  "      -f <file> Read from <file> instead of stdin.  If <file>\n"
                  "         is given as '-', read from stdin.\n"
                  "      -k <dir> Read public keys from <dir>\n"
                  "      -T Print supported targets (target.lst)\n"
                  "      -F <file> Extract only <file>.  May be given more than\n"
                  "         once.  -F implies that we skip signature checks\n"
                  "         and target check.\n"
                  "      -O <offset> Skip <offset> bytes from the file\n"
                  "      -N Don't check that target matches what the PKG says\n",
                  self);
    return text;
}

[[noreturn]] void usage(const char* self)
{
    std::fputs(usage_text(self).c_str(), stderr);
    std::exit(1);
}

[[noreturn]] void no_command()
{
    std::fprintf(stderr, "You must specify either -x, -t, -i, -H or -s\n");
    std::exit(1);
}

void parse(int argc, char** argv, Settings& s)
{
    const char* self = argv[0];
    if (argc < 2) {
        no_command();
    }
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            usage(self);
        }
        for (const char* c = arg + 1; *c != '\0'; ++c) {
            bool last = c[1] == '\0';
            auto take = [&](bool must_be_last) -> const char* {
                if ((must_be_last && !last) || i + 1 >= argc) {
                    usage(self);
                }
                return argv[++i];
            };
            auto set_command = [&](SWUNPACK_CMD cmd) {
                if (s.command != SWUNPACK_NO_COMMAND) {
                    usage(self);
                }
                s.command = cmd;
            };
            switch (*c) {
            case 'i': set_command(SWUNPACK_CHECK); break;
            case 't': set_command(SWUNPACK_VIEW); break;
            case 'u': set_command(SWUNPACK_VIEW_VERSION); break;
            case 'P': set_command(SWUNPACK_VIEW_PERIPHERAL_VERSION); break;
            case 'T': set_command(SWUNPACK_TARGETLST); break;
            case 'x':
                if (s.command != SWUNPACK_NO_COMMAND && s.command != SWUNPACK_EXTRACT_HEADER) {
                    usage(self);
                }
                s.command = SWUNPACK_EXTRACT;
                break;
            case 'V': s.extract.required_version_file = take(true); break;
            case 's':
            case 'H': {
                const char* file = take(true);
                (*c == 's' ? s.extract.versionfile : s.extract.headerfile) = file;
                if (s.command == SWUNPACK_NO_COMMAND) {
                    s.command = SWUNPACK_EXTRACT_HEADER;
                }
                break;
            }
            case 'v': s.extract.verbose = true; break;
            case 'n': s.extract.no_signaturecheck = true; break;
            case 'A': s.extract.allow_test = true; break;
            case 'p': s.extract.prefix = take(true); break;
            case 'k': s.extract.keydir = take(true); break;
            case 'N': s.extract.do_target_check = false; break;
            case 'f': {
                const char* file = take(true);
                if (std::strcmp(file, "-") == 0) {
                    s.fd = STDIN_FILENO;
                } else {
                    s.input = file;
                }
                break;
            }
            case 'F':
                if (s.nskip >= max_skipfiles) {
                    std::fprintf(stderr, "Too many files requested\n");
                    std::exit(1);
                }
                s.skipfiles[s.nskip++] = take(false);
                s.extract.no_signaturecheck = true;
                s.extract.do_target_check = false;
                break;
            case 'O':
                if (!pkg2ParseOffset(take(false), &s.offset)) {
                    usage(self);
                }
                break;
            default: usage(self);
            }
        }
    }
    if (s.command == SWUNPACK_NO_COMMAND) {
        no_command();
    }
    if (s.nskip > 0) {
        s.extract.skipfiles = s.skipfiles;
    }
}

// Text of an optional field, up to its first NUL.
void print_text(FILE* out, const char* format, const pkgOptionalField* field)
{
    std::fprintf(out, format, static_cast<int>(pkg2OptionTextLength(field)),
                 reinterpret_cast<const char*>(field->data));
}

bool viewPkgFile(int* fd, bool verbose, pkg_instance* instance)
{
    const pkgOptionalField* version = getPkgVersionStringOption(fd, instance);
    if (instance->header == nullptr) {
        return false;
    }
    if (verbose && version != nullptr) {
        print_text(stdout, "Version: %.*s\n", version);
    }
    for (const pkgFileRecord* r = instance->header->fileTable; r != nullptr; r = r->next) {
        if (verbose) {
            std::printf("%8d %s\n", static_cast<int>(r->fileLength), r->filename);
        } else {
            std::printf("%s\n", r->filename);
        }
    }
    return true;
}

bool printOption(int* fd, bool peripheral, pkg_instance* instance)
{
    const pkgOptionalField* field =
        peripheral ? getPkgPeripheralOption(fd, instance) : getPkgVersionStringOption(fd, instance);
    if (field == nullptr) {
        return false;
    }
    print_text(stdout, "%.*s\n", field);
    return true;
}

bool dumpTargetLst(int* fd, pkg_instance* instance)
{
    if (!extractPkgInit(fd, instance)) {
        return false;
    }
    if (!pkg2ReadHeader(instance, -1)) {
        std::fprintf(stderr, "Failed to read PKG header\n");
        return false;
    }
    if (const pkgOptionalField* f = pkg2FindOption(instance, PKG_OPT_TARGETS)) {
        print_text(stderr, "%.*s", f);
    }
    if (const pkgOptionalField* f = pkg2FindOption(instance, PKG_OPT_MORE_TARGETS)) {
        print_text(stderr, ",%.*s", f);
    }
    std::fputs("\n", stderr);
    return true;
}

bool extractHeader(int* fd, const ExtractSettings& e, pkg_instance* instance)
{
    PendingFile header_copy;
    PendingFile version_out;
    if (!extractPkgInit(fd, instance) || !extractPkgHeader(instance, e.headerfile, e.verbose, &header_copy)) {
        return false;
    }
    if (header_copy.is_open() && !header_copy.commit()) {
        std::fprintf(stderr, "Failed to write header info\n");
        return false;
    }
    if (e.versionfile != nullptr) {
        char version[kVersionSize] = {};
        if (!extractPkgVersion(instance, version, sizeof version, e.versionfile, &version_out)) {
            return false;
        }
        if (!version_out.commit()) {
            std::fprintf(stderr, "Failed to write to version file\n");
            return false;
        }
    }
    return true;
}

} // namespace

void swunpack(int argc, char** argv)
{
    static const char* const options[] = {
        "-i", "-t", "-u",        "-P",     "-T", "-x",      "-V string", "-s file",   "-H file", "-v",
        "-n", "-A", "-p prefix", "-k dir", "-N", "-f file", "-F file",   "-O offset", nullptr};
    if (const int status = cmdline_check(argc, argv, usage_text(argv[0]).c_str(), options, CMDLINE_HELP_ONLY);
        status >= 0)
        std::exit(status);
    Settings s;
    parse(argc, argv, s);
    install_signal_cleanup();

    if (s.input != nullptr && s.fd < 0) {
        s.fd = open(s.input, O_RDONLY | O_CLOEXEC);
    }
    if (s.fd < 0) {
        std::fprintf(stderr, "Failed to open input file %s: %s\n", s.input != nullptr ? s.input : "<stdin>",
                     std::strerror(errno));
        std::exit(1);
    }
    if (!pkg2SkipOffset(s.fd, s.offset)) {
        std::fprintf(stderr, "Failed to skip offset at start of file\n");
        std::exit(1);
    }

    // The one package instance of the run; exit() unwinds nothing, so it is
    // freed by hand before the end.
    pkg_instance instance{};
    bool ok = false;
    switch (s.command) {
    case SWUNPACK_CHECK: ok = isFilePkg(&s.fd); break;
    case SWUNPACK_VIEW: ok = viewPkgFile(&s.fd, s.extract.verbose, &instance); break;
    case SWUNPACK_VIEW_VERSION: ok = printOption(&s.fd, false, &instance); break;
    case SWUNPACK_VIEW_PERIPHERAL_VERSION: ok = printOption(&s.fd, true, &instance); break;
    case SWUNPACK_TARGETLST: ok = dumpTargetLst(&s.fd, &instance); break;
    case SWUNPACK_EXTRACT_HEADER: ok = extractHeader(&s.fd, s.extract, &instance); break;
    case SWUNPACK_EXTRACT: ok = extractPkgFile(&s.fd, s.extract, &instance); break;
    case SWUNPACK_NO_COMMAND: break;
    }
    pkg2InstanceFree(&instance);
    std::fflush(stdout);
    close(s.fd);
    std::exit(ok ? 0 : 1);
}

} // namespace swunpack
