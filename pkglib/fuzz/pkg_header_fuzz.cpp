// The PKG header reader and the file walk behind it: packages come from
// outside (a pipe from the network, a partition) before any signature is
// checked. The input is read through the descriptor access layer the tools
// use, from an in-memory file.
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#include "pkglib/pkg2.h"
#include "pkglib/pkg2file.h"
#include "pkglib/pkgio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = memfd_create("pkg", MFD_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    if (size > 0 && !pkg_write_all(fd, data, size)) {
        close(fd);
        return 0;
    }
    lseek(fd, 0, SEEK_SET);
    static pkg_instance instance;
    if (pkg2InstanceInit(&instance, &fd, pkg2fileSetAccessMethod) != nullptr) {
        if (pkg2ReadHeader(&instance, -1)) {
            char version[512];
            (void)pkg2GetVersion(&instance, version, sizeof version);
            (void)pkg2FindOption(&instance, PKG_OPT_TARGETS);
            (void)pkg2FindFile(&instance, PKG_SIGNATURE_ENTRY);
            static uint8_t buf[4096];
            while (pkgFileRecord* record = pkg2FindNextFile(&instance)) {
                if (pkg2Seek(&instance, record->fileOffset) < 0) {
                    break;
                }
                while (instance.currentPosition < instance.currentSize) {
                    if (pkg2ReadCurrentFile(&instance, buf, sizeof buf) < 1) {
                        break;
                    }
                }
            }
        }
        pkg2InstanceFree(&instance);
    }
    close(fd);
    return 0;
}
