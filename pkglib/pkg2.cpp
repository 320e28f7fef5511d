/*
 * Parses a PKG header into linked lists owned by the instance and runs one digest over the header
 * and then the file data. pkg2InstanceInit must come first, since it installs the access functions
 * through which pkg2ReadHeader and the data readers get their bytes. pkg2ReadHeader builds the
 * lists and starts the digest; after that pkg2FindNextFile selects an entry, the caller seeks to
 * it, and pkg2ReadCurrentFile delivers its data. The digest context carries over from step to
 * step, so the order in which data is read changes the result. Fields and records handed out stay
 * valid until the next pkg2ReadHeader or pkg2InstanceFree.
 */
#include "pkglib/pkg2.h"

#include "pkglib/pkg2file.h"
#include "pkglib/pkgio.h"
#include "pkglib/xmalloc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void put_be32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Copies what the reader consumed to the header file when one is wanted.
bool copy_out(int headerfd, const void* data, size_t length, const char* message)
{
    // A negative descriptor means that no copy is wanted and counts as success. On a write error
    // the message is printed here, so callers only have to clean up and return.
    if (headerfd < 0 || pkg_write_all(headerfd, data, length)) {
        return true;
    }
    std::fputs(message, stderr);
    return false;
}

// Also takes a single record that is still being built: records start zeroed, so `next` and the
// buffers not yet allocated are null.
void free_file_table(pkgFileRecord* record)
{
    while (record != nullptr) {
        pkgFileRecord* next = record->next;
        std::free(record->optional);
        std::free(record->filename);
        std::free(record);
        record = next;
    }
}

void free_header(pkgheader* header)
{
    if (header == nullptr) {
        return;
    }
    for (pkgOptionalField* f = header->optional; f != nullptr;) {
        pkgOptionalField* next = f->next;
        std::free(f);
        f = next;
    }
    free_file_table(header->fileTable);
    std::free(header);
}

bool readOptionalFields(pkg_instance* instance, pkgheader* header, int headerfd)
{
    // `tail` points at the link to fill next, which keeps the fields in package order; the digest
    // depends on that order. A field is linked only once it is complete, so until then the error
    // paths free it themselves.
    pkgOptionalField** tail = &header->optional;
    uint64_t seen = 0;
    while (seen < header->optionalLength) {
        uint8_t head[2];
        if (instance->readBlock(instance, &head[0], 1) != 1) {
            std::fprintf(stderr, "Failed to read optional field length!\n");
            return false;
        }
        // `seen` is below optionalLength inside the loop, so the subtraction cannot wrap. With 20
        // bytes in all and 12 seen, a field of 9 is refused because only 8 are left.
        if (head[0] > header->optionalLength - seen) {
            std::fprintf(stderr, "Optional field runs past the optional fields (%u bytes)!\n",
                         static_cast<unsigned>(header->optionalLength));
            return false;
        }
        if (instance->readBlock(instance, &head[1], 1) != 1) {
            std::fprintf(stderr, "Failed to read optional field ID!\n");
            return false;
        }
        auto* field = static_cast<pkgOptionalField*>(xzalloc(sizeof(pkgOptionalField)));
        field->len = head[0];
        field->id = head[1];
        // The length byte counts the two head bytes, so 255 means 253 data bytes, which fit in
        // `data`. A length of 0 to 2 gives no data and is refused below, so `seen` grows by at
        // least 3 each round and the loop ends.
        size_t datalen = head[0] > 2 ? head[0] - 2u : 0;
        if (datalen == 0 || instance->readBlock(instance, field->data, datalen) != static_cast<ssize_t>(datalen)) {
            std::fprintf(stderr, "Failed to read optional field data!\n");
            std::free(field);
            return false;
        }
        if (!copy_out(headerfd, head, 2, "Failed to write optional info to header file\n") ||
            !copy_out(headerfd, field->data, datalen, "Failed to write optional info to header file\n")) {
            std::free(field);
            return false;
        }
        *tail = field;
        tail = &field->next;
        seen += field->len;
    }
    return true;
}

// Returns a record the caller owns, or null. `write_failed` tells the caller that copy_out has
// already printed the reason, so no second message is needed.
pkgFileRecord* pkg2ReadFileTableEntry(pkg_instance* instance, int headerfd, bool* write_failed)
{
    uint8_t fixed[PKG_RECORD_FIXED_SIZE];
    if (instance->readBlock(instance, fixed, sizeof fixed) != static_cast<ssize_t>(sizeof fixed)) {
        std::fprintf(stderr, "Failed to read %d bytes for file record!\n", static_cast<int>(PKG_RECORD_FIXED_SIZE));
        return nullptr;
    }
    if (!copy_out(headerfd, fixed, sizeof fixed, "Failed to write FAT entry to header file\n")) {
        *write_failed = true;
        return nullptr;
    }
    // The length covers the whole record: 40 with 4 optional bytes leaves 40 - 14 - 4 = 22 for the
    // name. It is a 16-bit field, so once the check below has passed, no buffer sized from it
    // exceeds 65535 bytes. That check tests the fixed size first, which keeps its subtraction from
    // wrapping.
    size_t recordLength = pkg_be16(fixed);
    uint32_t optionalLength = pkg_be32(fixed + 10);
    // The name area must hold at least one byte; checked before any
    // allocation so hostile lengths never size a buffer.
    if (recordLength <= PKG_RECORD_FIXED_SIZE || optionalLength >= recordLength - PKG_RECORD_FIXED_SIZE) {
        return nullptr;
    }
    auto* record = static_cast<pkgFileRecord*>(xzalloc(sizeof(pkgFileRecord)));
    record->recordLength = recordLength;
    record->fileOffset = pkg_be32(fixed + 2);
    record->fileLength = pkg_be32(fixed + 6);
    record->optionalLength = optionalLength;
    if (optionalLength > 0) {
        record->optional = static_cast<uint8_t*>(xmalloc(optionalLength));
        if (instance->readBlock(instance, record->optional, optionalLength) != static_cast<ssize_t>(optionalLength)) {
            free_file_table(record);
            return nullptr;
        }
        if (!copy_out(headerfd, record->optional, optionalLength,
                      "Failed to write FAT optional entry to header file\n")) {
            *write_failed = true;
            free_file_table(record);
            return nullptr;
        }
    }
    size_t namelen = recordLength - PKG_RECORD_FIXED_SIZE - optionalLength;
    // One byte more, so a name area without NUL ends at the end of the area.
    record->filename = static_cast<char*>(xzalloc(namelen + 1));
    if (instance->readBlock(instance, record->filename, namelen) != static_cast<ssize_t>(namelen)) {
        free_file_table(record);
        return nullptr;
    }
    if (!copy_out(headerfd, record->filename, namelen, "Failed to write file name info to header file\n")) {
        *write_failed = true;
        free_file_table(record);
        return nullptr;
    }
    return record;
}

// The flags are the first optional byte. An entry without optional data has no flags and is
// therefore digested.
uint8_t record_flags(const pkgFileRecord* record)
{
    return record->optionalLength > 0 ? record->optional[0] : 0;
}

void digest(pkg_instance* instance, const void* data, size_t length)
{
    EVP_DigestUpdate(instance->evp, data, length);
}

// The four bytes of the byte sum enter the digest as zeros, so their value never affects the
// result. The length stays the same: 4 + 4 + 18 = 26 bytes.
void updateHashHeader(pkg_instance* instance, const uint8_t* common)
{
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    digest(instance, common, 4);
    digest(instance, zeros, 4);
    pkg2DumpHash(instance->evp, "Header to checksum");
    digest(instance, common + 8, PKG_COMMON_HEADER_SIZE - 8);
    pkg2DumpHash(instance->evp, "Header to optional");
}

// Relies on readOptionalFields having refused lengths below 3, otherwise `len - 2` would wrap. The
// buffer starts zeroed, and whatever a branch does not fill is digested as zeros.
void updateHashOptional(pkg_instance* instance, const pkgOptionalField* field)
{
    uint8_t buf[2 + 256] = {};
    size_t n = field->len;
    if (field->id == PKG_OPT_RESERVED) {
        // Head and the first six data bytes count; the next four are
        // rewritten in the field and so are digested as zeros. Bytes past the
        // twelfth (a longer field) are not part of this field's shape.
        buf[0] = field->len;
        buf[1] = field->id;
        std::memcpy(buf + 2, field->data, field->len > 8 ? 6 : field->len - 2u);
        // This shape always contributes 12 bytes: a field of length 5 gives 2 head bytes, 3 data
        // bytes and 7 zeros.
        n = 12;
    } else if (field->id == PKG_OPT_SIGNATURE) {
        // all zeros
    } else {
        buf[0] = field->len;
        buf[1] = field->id;
        std::memcpy(buf + 2, field->data, field->len - 2u);
    }
    digest(instance, buf, n);
    pkg2DumpHash(instance->evp, "Header including one optional");
}

// Rebuilds the 14 fixed bytes from the parsed values, big-endian as they were read; a recordLength
// of 300 becomes 1 and 44. A change to the parsing must be matched here, or the digest no longer
// agrees with the package.
void updateHashFileTable(pkg_instance* instance, const pkgFileRecord* record)
{
    uint8_t fixed[PKG_RECORD_FIXED_SIZE];
    fixed[0] = static_cast<uint8_t>(record->recordLength >> 8);
    fixed[1] = static_cast<uint8_t>(record->recordLength);
    put_be32(fixed + 2, record->fileOffset);
    put_be32(fixed + 6, record->fileLength);
    put_be32(fixed + 10, record->optionalLength);
    digest(instance, fixed, sizeof fixed);
    if (record->optionalLength > 0) {
        digest(instance, record->optional, record->optionalLength);
    }
    // Takes the name up to its first NUL and that NUL too. A name area that came without one is
    // digested with the NUL added on reading, so "/a" counts as 3 bytes.
    digest(instance, record->filename, std::strlen(record->filename) + 1);
}

// On failure the header may be partly filled; pkg2ReadHeader then frees it. Parts already copied
// to `headerfd` stay there.
bool read_header(pkg_instance* instance, pkgheader* header, int headerfd)
{
    uint8_t common[PKG_COMMON_HEADER_SIZE];
    ssize_t got = instance->readBlock(instance, common, sizeof common);
    if (got != static_cast<ssize_t>(sizeof common)) {
        std::fprintf(stderr, "Failed to read common header (%zu vs %d)\n",
                     got < 0 ? size_t{0} : static_cast<size_t>(got), static_cast<int>(PKG_COMMON_HEADER_SIZE));
        return false;
    }
    if (!copy_out(headerfd, common, sizeof common, "Failed to write header info\n")) {
        return false;
    }
    if (std::memcmp(common, "pkg", 3) != 0) {
        std::fprintf(stderr, "Not a PKG file (%d%d%d)\n", common[0], common[1], common[2]);
        return false;
    }
    header->checksum = 0;
    header->filesize = pkg_be32(common + 8);
    header->filesizeChecksum = pkg_be16(common + 12);
    // The check value is the plain sum of the four size bytes, at most 1020. A size of 0x00012345
    // needs 0 + 1 + 35 + 69 = 105.
    if (header->filesizeChecksum != common[8] + common[9] + common[10] + common[11]) {
        return false;
    }
    header->fileTableOffset = pkg_be32(common + 14);
    header->numberOfFiles = pkg_be32(common + 18);
    header->optionalLength = pkg_be32(common + 22);
    if (header->numberOfFiles > PKG_MAX_FILES) {
        std::fprintf(stderr, "Too many files in PKG file (%u, at most %u)\n",
                     static_cast<unsigned>(header->numberOfFiles), static_cast<unsigned>(PKG_MAX_FILES));
        return false;
    }
    if (header->optionalLength > PKG_MAX_OPTIONAL_LENGTH) {
        std::fprintf(stderr, "Optional fields too long in PKG file (%u bytes, at most %u)\n",
                     static_cast<unsigned>(header->optionalLength), static_cast<unsigned>(PKG_MAX_OPTIONAL_LENGTH));
        return false;
    }

    if (!readOptionalFields(instance, header, headerfd)) {
        std::fprintf(stderr, "Failed to read optional fields\n");
        return false;
    }

    pkgFileRecord** tail = &header->fileTable;
    for (size_t i = 0; i < header->numberOfFiles; ++i) {
        bool write_failed = false;
        pkgFileRecord* record = pkg2ReadFileTableEntry(instance, headerfd, &write_failed);
        if (record == nullptr) {
            if (!write_failed) {
                std::fprintf(stderr, "Failed to read file table entry %zu\n", i);
            }
            return false;
        }
        *tail = record;
        // The record is already linked here, so the refusal below leaves it to be freed with the
        // header.
        tail = &record->next;
        // Only the detached signature may stay out of the digest: any other
        // undigested entry would be extracted without being signed.
        if ((record_flags(record) & PKG_FLAG_NO_DIGEST) != 0 && instance->undigestedEntry != nullptr &&
            std::strcmp(record->filename, instance->undigestedEntry) != 0) {
            std::fprintf(stderr, "Undigested entry %s in PKG file\n", record->filename);
            return false;
        }
    }

    uint8_t marker[PKG_MARKER_SIZE];
    if (instance->readBlock(instance, marker, sizeof marker) != static_cast<ssize_t>(sizeof marker)) {
        return false;
    }
    if (!copy_out(headerfd, marker, sizeof marker, "Failed to write marker bytes to header file\n")) {
        return false;
    }

    // The digest type depends on the optional fields, so hashing can start only when they are all
    // known. That is why the parsed parts are kept and fed to the digest afterwards, in package
    // order, with the marker last.
    instance->evptype = EVP_sha512();
    for (const pkgOptionalField* f = header->optional; f != nullptr; f = f->next) {
        if (f->id == PKG_OPT_SIGNATURE) {
            instance->evptype = EVP_sha1();
            break;
        }
    }
    if (EVP_DigestInit_ex(instance->evp, instance->evptype, nullptr) != 1) {
        return false;
    }
    updateHashHeader(instance, common);
    for (const pkgOptionalField* f = header->optional; f != nullptr; f = f->next) {
        updateHashOptional(instance, f);
    }
    pkg2DumpHash(instance->evp, "Header including optional");
    for (const pkgFileRecord* r = header->fileTable; r != nullptr; r = r->next) {
        updateHashFileTable(instance, r);
    }
    digest(instance, marker, sizeof marker);
    return true;
}

} // namespace

void pkg2DumpHash(EVP_MD_CTX* /*context*/, const char* /*label*/) {}

// Clears the instance before use without releasing anything, so an instance still in use must go
// through pkg2InstanceFree first. `accessConf` has to set the access functions, which are null
// until then. After a null result the caller keeps its own instance, and no digest context is left
// in it.
pkg_instance* pkg2InstanceInit(pkg_instance* instance, void* ref, pkg2AccessConf accessConf)
{
    if (accessConf == nullptr) {
        return nullptr;
    }
    bool allocated = false;
    if (instance == nullptr) {
        instance = static_cast<pkg_instance*>(xmalloc(sizeof(pkg_instance)));
        allocated = true;
    }
    std::memset(instance, 0, sizeof *instance);
    instance->allocated = allocated;
    instance->undigestedEntry = PKG_SIGNATURE_ENTRY;
    instance->evp = EVP_MD_CTX_new();
    if (instance->evp == nullptr || !accessConf(instance, ref)) {
        // One path serves both failures, because EVP_MD_CTX_free accepts null.
        EVP_MD_CTX_free(instance->evp);
        instance->evp = nullptr;
        if (allocated) {
            std::free(instance);
        }
        return nullptr;
    }
    return instance;
}

void pkg2InstanceFree(pkg_instance* instance)
{
    if (instance == nullptr) {
        return;
    }
    free_header(instance->header);
    std::free(instance->targetfile);
    std::free(instance->signbuf);
    EVP_MD_CTX_free(instance->evp);
    // Must be saved before the memset, which clears the flag along with the rest. A caller's own
    // instance is left zeroed and can be initialised again.
    bool allocated = instance->allocated;
    std::memset(instance, 0, sizeof *instance);
    if (allocated) {
        std::free(instance);
    }
}

bool pkg2ReadHeader(pkg_instance* instance, int headerfd)
{
    if (instance == nullptr || instance->readBlock == nullptr) {
        return false;
    }
    // A repeated call drops the earlier header, so pointers into it end here. Resetting `current`
    // makes pkg2ReadCurrentFile return 0 until an entry is selected again.
    free_header(instance->header);
    instance->header = nullptr;
    instance->current = nullptr;
    instance->currentNumber = 0;
    auto* header = static_cast<pkgheader*>(xzalloc(sizeof(pkgheader)));
    instance->header = header;
    if (!read_header(instance, header, headerfd)) {
        free_header(header);
        instance->header = nullptr;
        // Without a digest type pkg2ReadData still delivers data but digests nothing, so no bytes
        // reach a digest whose header failed.
        instance->evptype = nullptr;
        return false;
    }
    return true;
}

// When an id occurs more than once, the first field in package order is returned. The field still
// belongs to the instance.
pkgOptionalField* pkg2FindOption(pkg_instance* instance, uint8_t id)
{
    if (instance == nullptr || instance->header == nullptr) {
        return nullptr;
    }
    for (pkgOptionalField* f = instance->header->optional; f != nullptr; f = f->next) {
        if (f->id == id) {
            return f;
        }
    }
    return nullptr;
}

// A field of length 12 has ten data bytes; if the first NUL is at index 5, the text length is 5,
// and with no NUL it is 10.
size_t pkg2OptionTextLength(const pkgOptionalField* field)
{
    size_t datalen = field->len > 2 ? field->len - 2u : 0;
    const void* nul = std::memchr(field->data, 0, datalen);
    return nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field->data) : datalen;
}

bool pkg2GetVersion(pkg_instance* instance, char* buf, size_t bufsize)
{
    const pkgOptionalField* field = pkg2FindOption(instance, PKG_OPT_VERSION);
    if (field == nullptr || buf == nullptr) {
        return false;
    }
    size_t n = pkg2OptionTextLength(field);
    // Equality is refused too, since the NUL needs a place: ten characters need a buffer of 11.
    // This also covers a buffer size of 0.
    if (n >= bufsize) {
        std::fprintf(stderr, "Version string too long\n");
        return false;
    }
    std::memcpy(buf, field->data, n);
    buf[n] = '\0';
    return true;
}

// Only selects the entry; it does not move the data source, so the caller seeks to `fileOffset`
// before reading.
pkgFileRecord* pkg2FindNextFile(pkg_instance* instance)
{
    if (instance == nullptr || instance->header == nullptr) {
        return nullptr;
    }
    // currentNumber counts from 1 and is 0 before the first call. With two files the calls make it
    // 1, 2 and 3; from then on this test returns null without counting further, until the header
    // is read again.
    if (instance->currentNumber > instance->header->numberOfFiles) {
        return nullptr;
    }
    ++instance->currentNumber;
    if (instance->currentNumber > instance->header->numberOfFiles) {
        instance->current = nullptr;
        return nullptr;
    }
    pkgFileRecord* record = instance->currentNumber == 1
                                ? instance->header->fileTable
                                : (instance->current != nullptr ? instance->current->next : nullptr);
    if (record == nullptr) {
        std::fprintf(stderr, "File table pointer is NULL at record %zu\n",
                     static_cast<size_t>(instance->currentNumber - 1));
        instance->current = nullptr;
        return nullptr;
    }
    instance->current = record;
    instance->currentSize = record->fileLength;
    instance->currentFileOffsetStart = record->fileOffset;
    instance->currentPosition = 0;
    instance->currentFlags = record_flags(record);
    return record;
}

// Leaves the position of pkg2FindNextFile alone, so a lookup can be made in the middle of a walk.
// The first of several equal names wins.
pkgFileRecord* pkg2FindFile(pkg_instance* instance, const char* path)
{
    if (instance == nullptr || instance->header == nullptr || path == nullptr) {
        return nullptr;
    }
    for (pkgFileRecord* r = instance->header->fileTable; r != nullptr; r = r->next) {
        if (std::strcmp(r->filename, path) == 0) {
            return r;
        }
    }
    return nullptr;
}

ssize_t pkg2ReadData(pkg_instance* instance, void* dest, size_t count)
{
    // `read` may deliver less than asked, so only the `n` bytes that arrived are digested, and
    // callers must loop.
    ssize_t n = instance->read(instance, dest, count);
    if (n > 0 && instance->evptype != nullptr) {
        digest(instance, dest, static_cast<size_t>(n));
    }
    return n;
}

ssize_t pkg2ReadNoEVP(pkg_instance* instance, void* dest, size_t count)
{
    return instance->readBlock(instance, dest, count);
}

// Returns 0 at the end of the entry or when none is selected, and a negative number when the
// source fails.
ssize_t pkg2ReadCurrentFile(pkg_instance* instance, void* dest, size_t count)
{
    if (instance == nullptr || dest == nullptr || count == 0 || instance->current == nullptr) {
        return 0;
    }
    // The position never passes the size, because each read is cut to what is left. A file of
    // 10000 bytes read with a 4096-byte buffer can come as 4096, 4096 and 1808.
    size_t left = instance->currentSize - instance->currentPosition;
    if (count > left) {
        count = left;
    }
    if (count == 0) {
        return 0;
    }
    // The two ways differ in more than the digest: the undigested one uses `readBlock` and
    // delivers the full count or fails, while the other may return fewer bytes.
    ssize_t n = (instance->currentFlags & PKG_FLAG_NO_DIGEST) != 0 ? pkg2ReadNoEVP(instance, dest, count)
                                                                   : pkg2ReadData(instance, dest, count);
    if (n > 0) {
        instance->currentPosition += static_cast<uint32_t>(n);
    }
    return n;
}

// Moves only the source. Neither currentPosition nor the digest changes, so a seek within an entry
// would not be reflected in the bytes counted as left.
off_t pkg2Seek(pkg_instance* instance, off_t offset)
{
    if (instance == nullptr || instance->seek == nullptr) {
        return -1;
    }
    return instance->seek(instance, offset);
}

namespace {

// Null can mean a failed init, an unreadable header or simply no such field; only the first two
// print a message. The field lives in the instance's header and must be used before that is freed.
pkgOptionalField* option_of_package(void* ref, pkg_instance* instance, uint8_t id)
{
    instance = pkg2InstanceInit(instance, ref, pkg2fileSetAccessMethod);
    if (instance == nullptr) {
        std::fprintf(stderr, "PKG instance init error\n");
        return nullptr;
    }
    if (!pkg2ReadHeader(instance, -1)) {
        std::fprintf(stderr, "Failed to read PKG header\n");
        return nullptr;
    }
    return pkg2FindOption(instance, id);
}

} // namespace

pkgOptionalField* getPkgVersionStringOption(void* ref, pkg_instance* instance)
{
    return option_of_package(ref, instance, PKG_OPT_VERSION);
}

pkgOptionalField* getPkgPeripheralOption(void* ref, pkg_instance* instance)
{
    return option_of_package(ref, instance, PKG_OPT_PERIPHERAL_VERSION);
}

// Consumes the three bytes it tests, so pkg2ReadHeader on the same descriptor needs the position
// set back first.
bool isFilePkg(void* ref)
{
    int fd = *static_cast<int*>(ref);
    char magic[3];
    size_t got = 0;
    // A pipe may hand over the three bytes in pieces, so short reads continue and an interrupted
    // read is repeated.
    while (got < sizeof magic) {
        ssize_t n = ::read(fd, magic + got, sizeof magic - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    if (got < sizeof magic) {
        std::fprintf(stderr, "Failed to read magic byte from file: %s\n", std::strerror(errno));
        return false;
    }
    return std::memcmp(magic, "pkg", 3) == 0 || std::memcmp(magic, "PKG", 3) == 0;
}
