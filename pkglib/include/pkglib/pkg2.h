// The PKG package reader: one forward pass over a data source that parses the
// header, optional fields and file table, digests them, and then hands out the
// files one after another while it keeps digesting their data.
//
// Everything here comes from the network: every length and offset is checked
// before it is used, and a failed header read leaves no header behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <openssl/evp.h>

constexpr size_t PKG_COMMON_HEADER_SIZE = 26;
constexpr size_t PKG_RECORD_FIXED_SIZE = 14;
constexpr size_t PKG_MARKER_SIZE = 2;
// Bounds on header sizes read from the package, checked before allocating.
constexpr uint32_t PKG_MAX_OPTIONAL_LENGTH = 64 * 1024;
constexpr uint32_t PKG_MAX_FILES = 65536;

// The detached signature entry: it cannot sign itself, so it is the one
// entry that may stay out of the digest (see `undigestedEntry`).
constexpr const char* PKG_SIGNATURE_ENTRY = "/pki/signature.pem";
constexpr const char* PKG_TARGET_ENTRY = "/target.lst";

enum pkgOptionId : uint8_t {
    PKG_OPT_RESERVED = 0,
    PKG_OPT_SIGNATURE = 1,
    PKG_OPT_VERSION = 2,
    PKG_OPT_TARGETS = 3,
    PKG_OPT_MORE_TARGETS = 5,
    PKG_OPT_PERIPHERAL_VERSION = 6,
};

// Flag bit 0 of an entry: its data is not digested.
constexpr uint8_t PKG_FLAG_NO_DIGEST = 0x01;

struct pkgOptionalField {
    uint8_t len; // whole field, the two head bytes included
    uint8_t id;
    uint8_t data[256]; // len - 2 bytes used
    pkgOptionalField* next;
};

struct pkgFileRecord {
    size_t recordLength;
    uint32_t fileOffset;
    uint32_t fileLength;
    uint32_t optionalLength;
    uint8_t* optional; // optionalLength bytes, or null
    char* filename;    // always NUL-terminated
    pkgFileRecord* next;
};

struct pkgheader {
    uint32_t checksum; // never kept: always 0
    uint32_t filesize;
    uint16_t filesizeChecksum;
    uint32_t fileTableOffset;
    uint32_t numberOfFiles;
    uint32_t optionalLength;
    pkgOptionalField* optional;
    pkgFileRecord* fileTable;
};

struct pkg_instance;

// Access operations of a data source. `read` delivers at least one byte or
// fails (negative); `readBlock` delivers exactly `length` bytes or -1.
using pkg2ReadFunc = ssize_t (*)(pkg_instance*, void* dest, size_t length);
using pkg2SeekFunc = off_t (*)(pkg_instance*, off_t offset);

struct pkg_instance {
    void* ref;
    pkg2ReadFunc read;
    pkg2ReadFunc readBlock;
    pkg2SeekFunc seek;
    uint32_t fileTableOffset;
    uint32_t fileCount;
    uint32_t currentNumber;
    uint32_t currentPosition;
    uint32_t currentRecordOffset;
    uint32_t currentFileOffsetStart;
    uint32_t currentSize;
    uint16_t currentRecordSize;
    uint8_t currentFlags;
    size_t readTotal;
    pkgheader* header;
    char* targetfile;
    uint8_t* signbuf;
    size_t signbuflen;
    EVP_MD_CTX* evp;
    const EVP_MD* evptype;
    // The entry pkg2FindNextFile returned last, so the next call is one step.
    pkgFileRecord* current;
    bool allocated; // made by pkg2InstanceInit, so pkg2InstanceFree frees it too
    // The one entry pkg2ReadHeader lets stay out of the digest
    // (PKG_SIGNATURE_ENTRY after pkg2InstanceInit). Null: the reader lets
    // every flagged entry through and the caller checks them itself.
    const char* undigestedEntry;
};

using pkg2AccessConf = bool (*)(pkg_instance*, void* ref);

pkg_instance* pkg2InstanceInit(pkg_instance* instance, void* ref, pkg2AccessConf accessConf);
// Releases everything the instance holds (and the instance when it was allocated).
void pkg2InstanceFree(pkg_instance* instance);

bool pkg2ReadHeader(pkg_instance* instance, int headerfd);
pkgOptionalField* pkg2FindOption(pkg_instance* instance, uint8_t id);
bool pkg2GetVersion(pkg_instance* instance, char* buf, size_t bufsize);
pkgFileRecord* pkg2FindNextFile(pkg_instance* instance);
pkgFileRecord* pkg2FindFile(pkg_instance* instance, const char* path);
ssize_t pkg2ReadCurrentFile(pkg_instance* instance, void* dest, size_t count);
ssize_t pkg2ReadData(pkg_instance* instance, void* dest, size_t count);
ssize_t pkg2ReadNoEVP(pkg_instance* instance, void* dest, size_t count);
off_t pkg2Seek(pkg_instance* instance, off_t offset);

// The text of an optional field: its data up to the first NUL.
size_t pkg2OptionTextLength(const pkgOptionalField* field);

pkgOptionalField* getPkgVersionStringOption(void* ref, pkg_instance* instance);
pkgOptionalField* getPkgPeripheralOption(void* ref, pkg_instance* instance);
bool isFilePkg(void* ref);

// Diagnostic hook after each stage of the header digest; does nothing.
void pkg2DumpHash(EVP_MD_CTX* context, const char* label);
