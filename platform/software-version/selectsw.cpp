/*
 * Lists the image directories under a base directory and records one of them as the choice for the
 * next boot. Listing checks each directory entry's name, reads its version file and compares the
 * name with two markers, the text in /tmp/basedir and the target of the "active" link. Selecting
 * goes through the same listing, so only a name found there can be written. The boot is requested
 * after the choice has been stored, and not at all if storing it fails.
 */
#include "software-version/selectsw.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "kvpath/regular_file.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"
#include "systemstate/bootnotifier.h"

namespace {

constexpr int max_images = 4;
const char no_version[] = "No version information";

// Only the canonical spelling "image<digits>" names an image: "image01" or
// "image+1" would be listed under a name that has no directory, and
// selecting that would boot into nothing.
bool image_name(const char* entry)
{
    // Three checks work together: "image1x" fails because text is left after the number, "image01"
    // because it is printed back as "image1", and "image-1", which does survive that round trip,
    // because it is negative.
    int number = 0;
    int consumed = 0;
    if (std::sscanf(entry, "image%d%n", &number, &consumed) != 1 || entry[consumed] != '\0')
        return false;
    char canonical[32];
    std::snprintf(canonical, sizeof canonical, "image%d", number);
    return number >= 0 && std::strcmp(canonical, entry) == 0;
}

// The first line without its line feed; empty when there is none.
void first_line(FILE* file, char* out, size_t size)
{
    // Emptied first, so a null or empty file gives an empty string.
    out[0] = '\0';
    if (file && std::fgets(out, static_cast<int>(size), file))
        out[std::strcspn(out, "\n")] = '\0';
}

// A path too long for the buffer, a file that cannot be opened and an empty first line all end in
// the placeholder text.
void read_version(const char* base, const char* name, char (&version)[256])
{
    char path[1024];
    int n = std::snprintf(path, sizeof path, "%s/%s/%s", base, name, "version");
    version[0] = '\0';
    if (n > 0 && static_cast<size_t>(n) < sizeof path) {
        FILE* file = kvpath_fopen_regular(path);
        first_line(file, version, sizeof version);
        if (file)
            std::fclose(file);
    }
    if (version[0] == '\0')
        std::strcpy(version, no_version);
}

// /tmp is world-writable: a link there is not followed.
std::string basedir_name()
{
    int fd = kvpath_open_regular("/tmp/basedir", O_NOFOLLOW);
    if (fd < 0)
        return {};
    FILE* file = fdopen(fd, "r");
    if (!file) {
        // The stream owns the descriptor only once fdopen has succeeded.
        close(fd);
        return {};
    }
    char line[256];
    first_line(file, line, sizeof line);
    std::fclose(file);
    return line;
}

std::string active_name(const char* base)
{
    char target[256];
    std::string link = kvpath::sysroot_path(std::string(base) + "/active");
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    // readlink adds no terminator, so its count sets the length. The caller compares the whole
    // target with a bare name: "image1" matches, a full path does not.
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

} // namespace

extern "C" {

int selectsw_get_images(const char* base, selectsw_image* entries, int max)
{
    DIR* dir = opendir(kvpath::sysroot_path(base).c_str());
    if (!dir)
        return -1;
    const std::string basedir = basedir_name();
    const std::string active = active_name(base);
    int count = 0;
    // Entries come in directory order, unsorted, so which ones are left out when there are more
    // than max is not fixed.
    while (count < max) {
        dirent* entry = readdir(dir);
        if (!entry)
            break;
        if (!image_name(entry->d_name))
            continue;
        selectsw_image& image = entries[count++];
        std::snprintf(image.name, sizeof image.name, "%s", entry->d_name);
        read_version(base, image.name, image.version);
        image.basedir = basedir == image.name;
        image.active = active == image.name;
    }
    closedir(dir);
    return count;
}

int selectsw_select_image(const char* name)
{
    selectsw_image images[max_images];
    int count = selectsw_get_images("/mnt/base", images, max_images);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(images[i].name, name) != 0)
            continue;
        std::string line = std::string(name) + "\n";
        if (kvpath_replace_file("/run/main/selectsw", line.data(), line.size(), 0644) != 0)
            return 0;
        bootnotifier_requestBoot();
        return 1;
    }
    return 0;
}

} // extern "C"
