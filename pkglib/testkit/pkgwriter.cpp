/*
 * Builds test packages byte by byte and signs them with the openssl command. Options and entries
 * are collected in call order; build() turns them into the package bytes and into the exact byte
 * string its digest has to cover. signed_with() builds twice, first with zeroed room for the
 * signature to learn what must be signed, then with that room filled. This works because the
 * signature's own bytes stay out of the digest while its room is already counted in the header
 * sizes of the first pass. Numbers are written big-endian.
 */
#include "pkgtestkit/pkgwriter.h"

#include "pkgtestkit/runner.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pkgtest {

namespace {

void put32(std::string& s, uint32_t v)
{
    s.push_back(static_cast<char>(v >> 24));
    s.push_back(static_cast<char>(v >> 16));
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

void put16(std::string& s, uint16_t v)
{
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

// Overwrites bytes that already exist, so at + 3 must lie inside the string.
void set32(std::string& s, size_t at, uint32_t v)
{
    s[at] = static_cast<char>(v >> 24);
    s[at + 1] = static_cast<char>(v >> 16);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
}

// Detached room is a 4-byte length plus up to 600 signature bytes; header room is one length byte
// plus up to 79. Both are fixed because the header sizes that depend on them are themselves
// signed.
constexpr size_t kDetachedRoom = 4 + 600;
constexpr size_t kHeaderSigRoom = 80;

} // namespace

PkgWriter& PkgWriter::option(uint8_t id, std::string data)
{
    options.push_back({id, std::move(data)});
    return *this;
}

PkgWriter& PkgWriter::file(std::string name, std::string data, uint32_t padding)
{
    Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.padding = padding;
    entries.push_back(std::move(e));
    return *this;
}

Package PkgWriter::build() const
{
    Package p;
    std::string opts;
    std::string digest_opts;
    for (const Option& o : options) {
        std::string field;
        // The length byte counts itself and the id, so data "1.0" gives 5. More than 253 data
        // bytes would not fit in it.
        field.push_back(static_cast<char>(o.data.size() + 2));
        field.push_back(static_cast<char>(o.id));
        field += o.data;
        opts += field;
        if (o.id == 1) {
            // The whole field counts as zeros, its length and id bytes included, so filling in a
            // signature later leaves the digest alone.
            digest_opts += std::string(field.size(), '\0');
        } else if (o.id == 0) {
            // Keeps the length, the id and the first six data bytes, then zeros up to 12. Ten data
            // bytes make a 12-byte field whose last four are blanked.
            std::string d = field.substr(0, 8);
            d.resize(12, '\0');
            digest_opts += d;
        } else {
            digest_opts += field;
        }
    }
    std::string table;
    for (const Entry& e : entries) {
        std::string optbytes = e.with_flags_byte ? std::string(1, static_cast<char>(e.flags)) : "";
        // The record length includes its own two bytes and the name's NUL: "/target.lst" with a
        // flags byte gives 14 + 1 + 11 + 1 = 27.
        put16(table, static_cast<uint16_t>(14 + optbytes.size() + e.name.size() + 1));
        put32(table, 0); // offset, filled below
        put32(table, static_cast<uint32_t>(e.data.size()));
        put32(table, static_cast<uint32_t>(optbytes.size()));
        table += optbytes;
        table += e.name;
        table.push_back('\0');
    }
    size_t header_size = 26 + opts.size() + table.size() + 2;
    // Data offsets.
    size_t pos = header_size;
    size_t tpos = 0;
    for (const Entry& e : entries) {
        // Offsets count from the start of the package and point past the padding: a 143-byte
        // header and padding 3 put the first data at 146.
        pos += e.padding;
        p.data_offsets.push_back(pos);
        // The casts keep bytes of 0x80 and above from being sign-extended.
        size_t reclen = (uint8_t(table[tpos]) << 8) | uint8_t(table[tpos + 1]);
        set32(table, tpos + 2, static_cast<uint32_t>(pos));
        tpos += reclen;
        pos += e.data.size();
    }
    std::string common = "pkg";
    common.push_back('\x01');
    put32(common, 0); // checksum, filled below
    put32(common, static_cast<uint32_t>(pos));
    uint16_t fsum = 0;
    for (int i = 8; i < 12; ++i) {
        fsum = static_cast<uint16_t>(fsum + uint8_t(common[i]));
    }
    put16(common, fsum);
    put32(common, static_cast<uint32_t>(26 + opts.size()));
    put32(common, static_cast<uint32_t>(entries.size()));
    put32(common, static_cast<uint32_t>(opts.size()));
    const std::string marker("\xa5\x5a", 2);

    p.bytes = common + opts + table + marker;
    p.header_size = p.bytes.size();
    p.options_end = 26 + opts.size();
    for (const Entry& e : entries) {
        p.bytes += std::string(e.padding, '\0');
        p.bytes += e.data;
    }
    // The sum skips its own four bytes but covers padding and data, so it is taken only once
    // everything else is in place.
    uint32_t sum = 0;
    for (size_t i = 0; i < p.bytes.size(); ++i) {
        if (i < 4 || i >= 8) {
            sum += uint8_t(p.bytes[i]);
        }
    }
    set32(p.bytes, 4, sum);

    std::string zeroed_common = common;
    set32(zeroed_common, 4, 0);
    p.digest_input = zeroed_common + digest_opts + table + marker;
    for (const Entry& e : entries) {
        // A flag counts only if its byte is really written to the table; otherwise the data is
        // digested.
        if ((e.flags & 1) == 0 || !e.with_flags_byte) {
            p.digest_input += e.data;
        }
    }
    return p;
}

Package PkgWriter::signed_with(const std::string& keyfile, SignForm form, const std::string& workdir) const
{
    // Works on a copy, so the same writer can be signed again with another key or form.
    PkgWriter w = *this;
    if (form == SignForm::None) {
        return w.build();
    }
    std::string algo = form == SignForm::Detached ? "sha512" : "sha1";
    if (form == SignForm::Detached) {
        Entry sig;
        sig.name = signature_entry;
        sig.data = std::string(kDetachedRoom, '\0');
        sig.flags = 1;
        w.entries.insert(w.entries.begin(), sig);
    } else {
        w.options.insert(w.options.begin(), Option{1, std::string(kHeaderSigRoom, '\0')});
    }
    Package unsigned_pkg = w.build();
    write_file(workdir + "/digest.in", unsigned_pkg.digest_input);
    openssl({"dgst", "-" + algo, "-sign", keyfile, "-out", workdir + "/digest.sig", workdir + "/digest.in"});
    std::string sig = read_file(workdir + "/digest.sig");
    if (form == SignForm::Detached) {
        std::string data;
        put32(data, static_cast<uint32_t>(sig.size()));
        data += sig;
        EXPECT_LE(data.size(), kDetachedRoom);
        data.resize(kDetachedRoom, '\0');
        w.entries.front().data = data;
    } else {
        EXPECT_LE(sig.size() + 1, kHeaderSigRoom);
        std::string data(1, static_cast<char>(sig.size()));
        data += sig;
        data.resize(kHeaderSigRoom, '\0');
        w.options.front().data = data;
    }
    Package p = w.build();
    // If filling in the signature had changed the digest input, the signature would no longer
    // match the package.
    EXPECT_EQ(p.digest_input, unsigned_pkg.digest_input);
    return p;
}

// Returns the raw digest bytes, not hex, so they compare directly with what the digest library
// produces.
std::string openssl_digest(const std::string& algo, const std::string& data, const std::string& workdir)
{
    write_file(workdir + "/digest.data", data);
    openssl({"dgst", "-" + algo, "-binary", "-out", workdir + "/digest.bin", workdir + "/digest.data"});
    return read_file(workdir + "/digest.bin");
}

} // namespace pkgtest
