/*
 * Encrypts and decrypts passwords with AES-256-CBC under named keys that live both in a
 * process-wide map and in a key list file. encrypt() and decrypt() first go through
 * initialize_key(), which reloads the list if the file has changed and then creates whatever the
 * call needs. They then take a private copy of the entry and run the cipher outside the lock. The
 * map and the recorded inode and time belong together and are guarded by one mutex. The file holds
 * the raw key and the IV, while the derived key is computed again on load.
 */
#include "password-encryption/password.h"

#include <kv/base64/base64.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include "eventlog/fmt_format.h"
#include "kvos/kv_mutex.h"
#include "kvpath/kvpath.h"
#include "kvpath/regular_file.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"
#include "logging/logger.h"
#include "udilib/udi.h"

namespace password {
namespace {

using bytes = std::vector<unsigned char>;
using messages_t = fmt::memory_buffer;

// These are the sizes AES-256-CBC takes, so OpenSSL reads exactly this many bytes from the key and
// IV pointers, which carry no length of their own.
constexpr std::size_t key_size = 32;
constexpr std::size_t iv_size = 16;
// The plaintext is padded with NUL bytes to at least this length, so that
// short passwords do not show their length in the ciphertext.
constexpr std::size_t min_plaintext = 31;

// Expects a hexadecimal digit and does not check for one. The 0x20 bit folds upper case into lower
// case: 'B' becomes 'b', and 'b' - 'a' + 10 gives 11.
constexpr unsigned char hex_value(char c)
{
    return static_cast<unsigned char>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
}

// Two digits make one byte, high half first: "1f" gives 1 << 4 | 15 = 31. Being constexpr, it lets
// the table be built at compile time.
constexpr std::array<unsigned char, key_size> parse_mangle(const char (&hex)[2 * key_size + 1])
{
    std::array<unsigned char, key_size> out{};
    for (std::size_t i = 0; i < key_size; ++i)
        out[i] = static_cast<unsigned char>(hex_value(hex[2 * i]) << 4 | hex_value(hex[2 * i + 1]));
    return out;
}

// sizeof also counts the terminating NUL of the literal, hence 2 * 32 + 1 = 65.
static_assert(sizeof(KV_PASSWORD_MANGLE_DATA) == 2 * key_size + 1,
              "KV_PASSWORD_MANGLE_DATA must be 64 hexadecimal digits");
constexpr std::array<unsigned char, key_size> aes_key_mangle_data = parse_mangle(KV_PASSWORD_MANGLE_DATA);

// key_data and iv are written to the key list. derived_key follows from key_data and the board
// serial number, so it must be recomputed whenever key_data is set.
struct aes_entry {
    bytes key_data;
    bytes iv;
    bytes derived_key; // never stored
};

// Guarded by password_init_lock(). The map is ordered, so the key list is written sorted by name.
std::map<std::string, aes_entry> aes_data;
std::string storage_fname = "passwords/keys";
std::string keys_group = "password-keys";
// Identity of the key list as it was last read or written here. The zero values after start or
// reset() differ from those of a real file, which makes the first use read the list.
ino_t keys_inode = 0;
timespec keys_mtime{};

kv::mutex& password_init_lock()
{
    static kv::mutex lock("password-encryption");
    return lock;
}

logging::Logger& log()
{
    return logging::getLogger("PasswordEncryption");
}

// Messages name the logical path; files are opened under the system root.
std::string keylist_logical()
{
    return kvpath::get_path(storage_fname, KVPATH_CONFIG);
}

std::string keylist_path()
{
    return kvpath::sysroot_path(keylist_logical());
}

// Collects text instead of logging at once, because the log level depends on how the whole
// operation ends; see initialize_key().
template <typename... Args>
void add(messages_t& messages, fmt::format_string<Args...> format, Args&&... args)
{
    fmt::format_to(std::back_inserter(messages), format, std::forward<Args>(args)...);
}

// May return fewer bytes than asked for, and none if the device cannot be opened. Callers must
// compare the size before using the data.
bytes random_data(std::size_t count)
{
    bytes data(count);
    int fd = ::open(kvpath::sysroot_path("/dev/urandom").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::size_t got = 0;
    // A read may deliver less than requested, so it continues after the bytes already received. An
    // interrupted read is repeated, while end of file or any other error ends the loop with what
    // is there.
    while (got < count) {
        ssize_t n = ::read(fd, data.data() + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    data.resize(got);
    return data;
}

// XORs key, serial number and build constant byte by byte. With a key byte 0x5a and the serial
// character 'M' (0x4d) the first two give 0x17, which is then XORed with the constant. key_data
// must hold at least 32 bytes, which both callers ensure. Any change here makes existing "$2$"
// texts undecryptable.
bytes mangle_keydata(const bytes& key_data)
{
    std::string serial = udi_get_mainboard_sno();
    // A longer serial number is cut to 32 characters and a shorter one is filled with NUL, which
    // leaves the remaining bytes to the key and the constant alone.
    serial.resize(key_size, '\0');
    bytes derived(key_size);
    for (std::size_t i = 0; i < key_size; ++i)
        derived[i] =
            static_cast<unsigned char>(key_data[i] ^ static_cast<unsigned char>(serial[i]) ^ aes_key_mangle_data[i]);
    return derived;
}

// Returns -1 both when the lookup fails and when the group does not exist. getgrnam_r() reports
// the latter as success with a null result, so both must be tested.
gid_t password_keys_group_id()
{
    group entry{};
    group* found = nullptr;
    char buffer[1024];
    if (getgrnam_r(keys_group.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return static_cast<gid_t>(-1);
    return found->gr_gid;
}

bool fixup_keylist_permissions(const std::string& path, messages_t& messages)
{
    static constexpr const char* fn = "fixup_keylist_permissions";
    if (::chmod(path.c_str(), 0660) != 0) {
        add(messages, "{}: Error chmoding password key list file: '{}'\n", fn, std::strerror(errno));
        return false;
    }
    gid_t gid = password_keys_group_id();
    // Must be caught before chown(), which takes a group of -1 as "leave unchanged" and would
    // report success.
    if (gid == static_cast<gid_t>(-1)) {
        add(messages, "{}: Error looking up password keys gid_t\n", fn);
        return false;
    }
    // The user id of -1 keeps the owner; just the group is changed.
    if (::chown(path.c_str(), static_cast<uid_t>(-1), gid) != 0) {
        add(messages, "{}: Error chown() on '{}': {}\n", fn, keylist_logical(), std::strerror(errno));
        return false;
    }
    return true;
}

// stat of the key list; a failure is added to the messages under `fn`.
bool stat_keylist(struct stat& st, const char* fn, messages_t& messages)
{
    if (::stat(keylist_path().c_str(), &st) == 0)
        return true;
    // Saved first, because formatting the message may change errno.
    int err = errno;
    add(messages, "{}: stat({}) failed: {} ({})\n", fn, keylist_logical(), std::strerror(err), err);
    return false;
}

// Called after a successful read or write, so that the process does not take its own write for a
// change made by someone else.
bool update_password_keys_info(messages_t& messages)
{
    struct stat st {};
    if (!stat_keylist(st, "update_password_keys_info", messages))
        return false;
    keys_inode = st.st_ino;
    keys_mtime = st.st_mtim;
    return true;
}

bool password_keys_have_changed(messages_t& messages)
{
    struct stat st {};
    // A list that cannot be examined counts as changed. If it is simply missing,
    // read_keylist_from_file() accepts that and the keys in memory stay in use.
    if (!stat_keylist(st, "password_keys_have_changed", messages))
        return true;
    // A replaced file normally shows by its inode, one edited in place by its time; the
    // nanoseconds also tell apart two writes within one second.
    return st.st_ino != keys_inode || st.st_mtim.tv_sec != keys_mtime.tv_sec ||
           st.st_mtim.tv_nsec != keys_mtime.tv_nsec;
}

// The views point into the caller's line and are valid as long as it is. Runs of blanks and tabs
// count as one separator, so no field is empty: "  a\tb " gives "a" and "b".
std::vector<std::string_view> split_fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t start = line.find_first_not_of(" \t", i);
        if (start == std::string_view::npos)
            break;
        std::size_t end = line.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = line.size();
        fields.push_back(line.substr(start, end - start));
        i = end;
    }
    return fields;
}

// The size check keeps short keys from reaching mangle_keydata() and OpenSSL, which index fixed
// lengths. out is overwritten even on failure.
bool decode_field(std::string_view text, std::size_t size, bytes& out)
{
    std::error_code ec;
    out = kv::from_base64(text, ec);
    return !ec && out.size() == size;
}

// Merges the file into aes_data: a name in the file replaces the entry in memory, and a name the
// file lacks keeps its entry. The caller holds the lock.
bool read_keylist_from_file(messages_t& messages)
{
    static constexpr const char* fn = "read_keylist_from_file";
    const std::string path = keylist_path();
    // No list yet is the normal state before the first key is made, so it is a success.
    if (::access(path.c_str(), F_OK) != 0)
        return true;
    // The result is not used: a failure leaves its message and the read is still tried.
    fixup_keylist_permissions(path, messages);
    // Far more than any number of keys the camera keeps.
    const std::optional<std::string> content = kvpath::read_regular_file(keylist_logical(), 1024 * 1024);
    if (!content) {
        add(messages, "{}: Error reading password key list file\n", fn);
        return false;
    }
    std::istringstream in(*content);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        auto fields = split_fields(line);
        if (fields.size() != 3) {
            add(messages, "{}: Warning: Skipping broken data in key list file\n", fn);
            continue;
        }
        aes_entry entry;
        // One damaged key makes the whole list suspect.
        if (!decode_field(fields[1], key_size, entry.key_data) || !decode_field(fields[2], iv_size, entry.iv)) {
            // The recorded inode and time stay as they were, so later calls read the list again
            // until it decodes. Returning false also keeps the caller from writing a new list over
            // the damaged one.
            aes_data.clear();
            return false;
        }
        entry.derived_key = mangle_keydata(entry.key_data);
        aes_data[std::string(fields[0])] = std::move(entry);
    }
    return update_password_keys_info(messages);
}

// Writes the whole map, one line per key with tab-separated fields. A key of 32 bytes takes 44
// base64 characters and an IV of 16 bytes takes 24.
bool update_keylist_file(messages_t& messages)
{
    static constexpr const char* fn = "update_keylist_file";
    std::string text;
    for (const auto& [name, entry] : aes_data)
        text += fmt::format("{}\t{}\t{}\n", name, kv::to_base64(entry.key_data), kv::to_base64(entry.iv));

    // Private until the group is set on the new file below.
    const int error = kvpath_replace_file(keylist_logical().c_str(), text.data(), text.size(), 0600);
    if (error != 0) {
        add(messages, "{}: Error writing password key list file: '{}'\n", fn, std::strerror(error));
        return false;
    }
    const std::string path = keylist_path();
    return fixup_keylist_permissions(path, messages);
}

// Makes sure the named key exists and, with update_iv, gives it a new IV. A new key gets an IV in
// either case, so decrypt() under an unknown name also creates and stores one. The caller holds
// the lock and has loaded the current list.
bool read_or_create_keydata(const std::string& name, bool update_iv, messages_t& messages)
{
    static constexpr const char* fn = "read_or_create_keydata";
    const bool new_key = aes_data.find(name) == aes_data.end();
    add(messages, "{}: Read/update keydata, new_key={}, update_iv={}\n", fn, new_key, update_iv);
    if (!new_key && !update_iv)
        return true;
    if (new_key) {
        bytes key_data = random_data(key_size);
        if (key_data.size() < key_size) {
            add(messages, "{}: Tried to read {} bytes of randomness for key, got {}\n", fn, key_size, key_data.size());
            return false;
        }
        aes_entry& entry = aes_data[name];
        entry.derived_key = mangle_keydata(key_data);
        entry.key_data = std::move(key_data);
    }
    bytes iv = random_data(iv_size);
    if (iv.size() < iv_size) {
        add(messages, "{}: Tried to read {} bytes of randomness for IV, got {}\n", fn, iv_size, iv.size());
        // Removes the half-built entry, which would otherwise be taken for an existing key without
        // an IV. An existing key still has its old IV at this point.
        if (new_key)
            aes_data.erase(name);
        return false;
    }
    aes_data[name].iv = std::move(iv);
    // The IV is not part of the encrypted text, so it must be in the file before encrypt() may
    // return a text that depends on it.
    if (!update_keylist_file(messages))
        return false;
    return update_password_keys_info(messages);
}

bool initialize_key(const std::string& name, bool update_iv)
{
    messages_t messages;
    bool result;
    {
        std::lock_guard lock(password_init_lock());
        // The list is read just when it changed. If that read fails, no key is created, since a
        // write would replace the stored keys.
        if (password_keys_have_changed(messages) && !read_keylist_from_file(messages))
            result = false;
        else
            result = read_or_create_keydata(name, update_iv, messages);
    }
    // Logging happens after the lock is released. On success all collected lines go out at debug
    // level, even warnings about skipped lines; on failure all of them are errors.
    std::string_view all(messages.data(), messages.size());
    while (!all.empty()) {
        std::size_t end = all.find('\n');
        std::string_view line = all.substr(0, end);
        if (!line.empty()) {
            if (result)
                log().debug(9, "{}", line);
            else
                log().error("{}", line);
        }
        if (end == std::string_view::npos)
            break;
        all.remove_prefix(end + 1);
    }
    return result;
}

// Key and IV of an entry, copied under the lock.
bool entry_of(const std::string& name, aes_entry& out)
{
    std::lock_guard lock(password_init_lock());
    auto it = aes_data.find(name);
    if (it == aes_data.end())
        return false;
    // A copy, because another thread may change or clear the map while the cipher runs without the
    // lock.
    out = it->second;
    return true;
}

// Lets unique_ptr free the context on every return path, including the early error returns.
struct ctx_free {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using cipher_ctx = std::unique_ptr<EVP_CIPHER_CTX, ctx_free>;

} // namespace

std::string encrypt(const std::string& plain, const std::string& key_name)
{
    static constexpr const char* fn = "encrypt";
    aes_entry entry;
    // Asks for a new IV on every call, so equal passwords give different texts. The list keeps one
    // IV per name, so a text encrypted earlier under that name no longer decrypts to its password.
    if (!initialize_key(key_name, true) || !entry_of(key_name, entry))
        return {};
    bytes input(plain.begin(), plain.end());
    // At least one NUL always follows the password, and decrypt() cuts there. "s3cret" is filled
    // to 31 bytes and encrypts to 32; 31 characters become 32 bytes and, with a full padding
    // block, 48.
    input.resize(std::max(plain.size() + 1, min_plaintext), 0);

    cipher_ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        log().error("{}: EVP_CIPHER_CTX_new() failed", fn);
        return {};
    }
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, entry.derived_key.data(), entry.iv.data()) != 1) {
        log().error("{}: EVP_EncryptInit_ex() failed", fn);
        return {};
    }
    // Room for the padding, which adds between 1 and 16 bytes.
    bytes out(input.size() + 16);
    int n = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &n, input.data(), static_cast<int>(input.size())) != 1) {
        log().error("{}: EVP_EncryptUpdate() failed", fn);
        return {};
    }
    int last = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &last) != 1) {
        log().error("{}: EVP_EncryptFinal_ex() failed", fn);
        return {};
    }
    out.resize(static_cast<std::size_t>(n + last));
    return "$2$" + kv::to_base64(out);
}

std::string decrypt(const std::string& text, const std::string& key_name)
{
    static constexpr const char* fn = "decrypt";
    // Passes false to keep the stored IV, which is needed to decrypt.
    if (!initialize_key(key_name, false) || text.empty())
        return text;
    if (text[0] != '$') {
        log().error("{}: Unable to parse encrypted password: No leading '$'", fn);
        return text;
    }
    // The search starts behind the leading '$'. In "$2$AAAA" the separator is at 2, the version is
    // "2" and the base64 text starts at 3; "$2" has no separator.
    const std::size_t separator = text.find('$', 1);
    if (separator == std::string::npos) {
        log().error("{}: Unable to parse encrypted password: No '$' field separator", fn);
        return text;
    }
    const std::string version = text.substr(1, separator - 1);
    log().debug(9, "{}: crypt_version='{}'", fn, version);
    aes_entry entry;
    if (!entry_of(key_name, entry))
        return text;
    const bytes* key = nullptr;
    // Version 1 texts use the stored key as it is, version 2 texts the derived one. The pointer
    // refers to the local copy, which lives until the end of the function.
    if (version == "1")
        key = &entry.key_data;
    else if (version == "2")
        key = &entry.derived_key;
    else {
        log().error("{}: Unknown password crypt version '{}'", fn, version);
        return text;
    }
    std::error_code ec;
    bytes cipher = kv::from_base64(std::string_view(text).substr(separator + 1), ec);
    if (ec || cipher.empty()) {
        log().error("{}: base64 decoding error, got [{}] bytes", fn, ec ? 0 : cipher.size());
        return text;
    }

    cipher_ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        log().error("{}: EVP_CIPHER_CTX_new() failed", fn);
        return text;
    }
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key->data(), entry.iv.data()) != 1) {
        log().error("{}: EVP_DecryptInit_ex() failed", fn);
        return text;
    }
    bytes out(cipher.size() + 16);
    int n = 0;
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &n, cipher.data(), static_cast<int>(cipher.size())) != 1) {
        log().error("{}: EVP_DecryptUpdate() failed", fn);
        return text;
    }
    int last = 0;
    // Fails when the padding of the last block is wrong or the length is not a multiple of 16. The
    // earlier blocks are not checked by it.
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &last) != 1) {
        log().error("{}: EVP_DecryptFinal_ex() failed", fn);
        return text;
    }
    out.resize(static_cast<std::size_t>(n + last));
    std::string plain(out.begin(), out.end());
    // Drops the NUL filling; without any NUL, find() returns npos and the whole text is kept.
    return plain.substr(0, plain.find('\0'));
}

// Clearing the inode and time matters as much as clearing the map. Otherwise an unchanged file
// would not be read again, and a new key would be made for a name that already has one.
void reset()
{
    std::lock_guard lock(password_init_lock());
    aes_data.clear();
    keys_inode = 0;
    keys_mtime = {};
}

void set_storage_fname(const std::string& name)
{
    storage_fname = name;
}

void set_keys_group(const std::string& group)
{
    keys_group = group;
}

} // namespace password
