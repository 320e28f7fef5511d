// The software images installed side by side under one base directory, and
// the choice of the image for the next start.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct selectsw_image {
    char name[256];
    char version[256];
    int basedir; // named in /tmp/basedir
    int active;  // the target of the base directory's "active" link
};

// Fills at most max entries from the "imageN" directories of base; their
// count, or -1 when base cannot be opened.
int selectsw_get_images(const char* base, struct selectsw_image* entries, int max);
// Writes an image of /mnt/base to /run/main/selectsw and requests a boot;
// 1 when done, 0 when the name is not listed or the file cannot be written.
int selectsw_select_image(const char* name);

#ifdef __cplusplus
}
#endif
