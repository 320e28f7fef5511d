// Starts what is built of the camera on a PC, in a fresh temporary system
// root, and shows what it does.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "eventlog/eventlog.h"
#include "kvpath/kvpath.h"
#include "kvpath/sysroot.h"
#include "strutil/kvconvert.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    eventlog_set_sink(EVENTLOG_SINK_STDOUT);

    std::string root = (fs::temp_directory_path() / "kvdemo.XXXXXX").string();
    if (!mkdtemp(root.data())) {
        std::perror("demo: mkdtemp");
        return 1;
    }
    setenv("KV_SYSROOT", root.c_str(), 1);
    fs::create_directories(root + "/config/sysconfig");

    jn::eventlog("demo: system root {}\n", kvpath::sysroot());
    std::string director = kvpath::get_path("sysconfig/director", KVPATH_CONFIG);
    if (FILE* f = std::fopen(kvpath::sysroot_path(director).c_str(), "w")) {
        std::fputs("hfov=70\n", f);
        std::fclose(f);
        jn::eventlog("demo: wrote {}\n", director);
    }
    for (int i = 1; i < argc; ++i) {
        if (kv_isdouble(argv[i]))
            jn::eventlog("demo: argument {} is the number {}\n", i, kv_todouble(argv[i]));
        else
            jn::eventlog("demo: argument {} is the word \"{}\"\n", i, argv[i]);
    }

    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
