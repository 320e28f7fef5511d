// iomap: the FPGA register tool of the second board. One program under
// several names: iomap-peek, iomap-poke, iomap-blocks and iomap-about.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cmdline/cmdline.h"
#include "fdbg.h"
#include "fpga/fpgareg.h"
#include "kvpath/sysroot.h"
#include "tumbel_runtime/tumbel_runtime.h"

namespace {

enum { COM_OK = 0, COM_EXEC_ERROR = 1, COM_USAGE = 2, COM_PARAM_ERROR = 3 };

struct com_args {
    int argc;
    char** argv;
};

constexpr const char* PROGRAM_PATH = "/apps/iomap";
constexpr int MAX_VALUES = 16;
constexpr int DEFAULT_COUNT = 10;

const char* const abbreviations[][2] = {
    {"IW", "cam0.ipp.west_front_ipp."},
    {"IE", "cam0.ipp.east_front_ipp."},
    {"IB", "cam0.ipp.both_front_ipp."},
    {"IM", "cam0.ipp.main_ipp."},
};

const char* const bus_names[] = {
    "BUS_TOP",
    "BUS_CAM0",
    "BUS_CAM0_IPP",
    "BUS_CAM0_IPP_MAIN",
    "BUS_CAM0_IPP_WEST_FRONT",
    "BUS_CAM0_IPP_EAST_FRONT",
    "BUS_CAM0_IPP_BOTH_FRONT",
    "BUS_CAM1",
    "BUS_CAM1_IPP",
    "BUS_CAM1_IPP_MAIN",
    "BUS_CAM1_IPP_WEST_FRONT",
    "BUS_CAM1_IPP_EAST_FRONT",
    "BUS_CAM1_IPP_BOTH_FRONT",
};

const char* bus_name(int bus)
{
    return bus >= 1 && bus <= 13 ? bus_names[bus - 1] : "Unknown";
}

void usage(const char* const* lines)
{
    for (; *lines != nullptr; ++lines)
        std::fprintf(stderr, "%s", *lines);
}

const char* const peek_usage[] = {
    "usage :\n1) iomap-peek [-s] <reg> [n]\n",
    "2) iomap-peek [-s] <part> [reg1 [n]]\n",
    "-s:      print in short format\n",
    "reg:     register offset\n",
    "part:    FPGA partition\n",
    "reg1:    register offset relative to part, default is 0\n",
    "n:       numbers of registers to read. Default is 10\n",
    "Abbreviations: IW, IE, IB, IM\n               IW is expanded to cam0.ipp.west_front_ipp.  etc.\n",
    nullptr,
};

const char* const poke_usage[] = {
    "usage :\n1) iomap-poke <reg> <value> [<value1.. value15]\n",
    "2) iomap-poke <part>  <reg1> <value> [<value1.. value15]\n",
    "reg:        register offset\n",
    "part:       FPGA partition\n",
    "reg1:       register offset relative to part\n",
    "value:      value to write\n",
    "value1..15: More values to write, reg is auto-incremented\n",
    "Abbreviations: IW, IE, IB, IM\n               IW is expanded to cam0.ipp.west_front_ipp.  etc.\n",
    nullptr,
};

const char* const blocks_usage[] = {"usage :\niomap-blocks [ <part> ]\n", nullptr};
const char* const about_usage[] = {"usage :\niomap-about [ <part> ]\n", nullptr};

bool is_number(const char* text)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    (void)std::strtol(text, &end, 0);
    return *end == '\0';
}

unsigned to_unsigned(const char* text)
{
    return static_cast<unsigned>(std::strtoul(text, nullptr, 0));
}

int to_int(const char* text)
{
    return static_cast<int>(std::strtol(text, nullptr, 0));
}

bool wants_help(const com_args* args)
{
    return args->argc < 2 || std::strcmp(args->argv[1], "help") == 0;
}

// The block name with its abbreviation expanded and the first ".." made
// one dot, in a 50-byte buffer.
void expand_name(const char* arg, char (&out)[50])
{
    std::memset(out, 0, sizeof out);
    bool expanded = false;
    for (const auto& abbreviation : abbreviations) {
        if (std::strncmp(arg, abbreviation[0], 2) == 0) {
            std::snprintf(out, 48, "%s%s", abbreviation[1], arg + 2);
            expanded = true;
            break;
        }
    }
    if (!expanded) {
        std::strncpy(out, arg, sizeof out - 1);
        return;
    }
    if (char* dots = std::strstr(out, ".."))
        std::memmove(dots, dots + 1, std::strlen(dots + 1) + 1);
}

void block_line(const fdbg_block_info& block, char trailer)
{
    if (block.partition == nullptr)
        std::printf("%s\n", block.module != nullptr ? block.module : "");
    else if (block.module == nullptr)
        std::printf("%s\n", block.partition);
    else
        std::printf("%-36s (%s)%c\n", block.partition, block.module, trailer);
}

void list_matching(const char* name)
{
    fdbg_block_info block;
    for (int n = 1; fdbg_search_ptrname(name, n, &block) != nullptr; ++n)
        block_line(block, ' ');
}

// 1 when the name picks one block (filled into `block`); 0 when the miss
// or the ambiguity has been reported.
int select_block(const char* name, fdbg_block_info* block)
{
    const int hits = fdbg_get_hits_ptrname(name);
    if (hits == 0) {
        std::printf("No match for %s found\n", name);
        return 0;
    }
    if (hits == 1)
        return fdbg_search_ptrname(name, 1, block) != nullptr;
    if (fdbg_get_ptrname(name, block) != nullptr)
        return 1;
    std::printf("More than one match for %s found:\n", name);
    list_matching(name);
    return 0;
}

// Added as unsigned: an offset from the command line near the top of an int
// must wrap like any other address outside the window, not overflow.
unsigned register_at(const fdbg_block_info& block, int relative)
{
    return static_cast<unsigned>(block.offset) + static_cast<unsigned>(relative);
}

void list_regs(unsigned offset, int count, bool with_descriptions)
{
    for (int i = 0; i < count; ++i, offset += 4) {
        const uint32_t value = fdbg_read_reg(offset);
        std::printf("0x%08x:  0x%08x ", offset, value);
        const int used = std::printf("(%u)", value) - 1;
        char info[64] = {};
        if (with_descriptions)
            fdbg_get_reg_info(offset, info, sizeof info);
        if (info[0] == '\0') {
            std::printf("\n");
            continue;
        }
        const int blanks = used < 11 ? 11 - used : 1;
        std::printf("%*s[%s]\n", blanks, "", info);
    }
}

void write_values(int argc, char** argv, unsigned offset, int first)
{
    for (int k = 0; k < MAX_VALUES && first + k < argc; ++k) {
        const char* param = argv[first + k];
        const unsigned reg = offset + 4u * static_cast<unsigned>(k);
        if (!is_number(param)) {
            std::printf("Not a number, skipping value\n");
            continue;
        }
        const unsigned value = to_unsigned(param);
        std::printf("Write 0x%x to 0x%x\n", value, reg);
        fdbg_write_reg(reg, value);
    }
}

int com_iomaprd(com_args* args)
{
    if (wants_help(args)) {
        usage(peek_usage);
        return COM_USAGE;
    }
    bool with_descriptions = true;
    if (std::strcmp(args->argv[1], "-s") == 0) {
        with_descriptions = false;
        for (int i = 1; i < args->argc; ++i)
            args->argv[i] = args->argv[i + 1];
        --args->argc;
        if (args->argc < 2)
            return COM_PARAM_ERROR;
    }
    const int argc = args->argc;
    char** argv = args->argv;
    if (is_number(argv[1])) {
        const unsigned offset = to_unsigned(argv[1]);
        if (offset % 4 != 0) {
            std::printf("Error, reg must be a multiple of 4\n");
            return COM_PARAM_ERROR;
        }
        int count = DEFAULT_COUNT;
        if (argc > 2) {
            if (is_number(argv[2]))
                count = to_int(argv[2]);
            else
                std::printf("Parameter not a number, ignored\n");
        }
        if (argc > 3)
            std::printf("Extra parameters ignored\n");
        list_regs(offset, count, with_descriptions);
        return COM_OK;
    }
    char name[50];
    expand_name(argv[1], name);
    fdbg_block_info block;
    if (!select_block(name, &block))
        return COM_OK;
    const int relative = argc > 2 ? to_int(argv[2]) : 0;
    const int count = argc > 3 ? to_int(argv[3]) : DEFAULT_COUNT;
    if (relative % 4 != 0) {
        std::printf("Error, reg1 must be a multiple of 4\n");
        return COM_PARAM_ERROR;
    }
    block_line(block, ':');
    list_regs(register_at(block, relative), count, with_descriptions);
    return COM_OK;
}

int com_iomapwr(com_args* args)
{
    if (wants_help(args)) {
        usage(poke_usage);
        return COM_USAGE;
    }
    const int argc = args->argc;
    char** argv = args->argv;
    if (argc >= 3 && is_number(argv[1])) {
        const unsigned offset = to_unsigned(argv[1]);
        if (offset % 4 != 0) {
            std::printf("Error, reg must be a multiple of 4\n");
            return COM_PARAM_ERROR;
        }
        if (!is_number(argv[2])) {
            std::printf("Missing or invalid value parameter\n");
            return COM_PARAM_ERROR;
        }
        write_values(argc, argv, offset, 2);
        return COM_OK;
    }
    if (argc < 4)
        return COM_PARAM_ERROR;
    char name[50];
    expand_name(argv[1], name);
    fdbg_block_info block;
    if (!select_block(name, &block))
        return COM_OK;
    if (!is_number(argv[2])) {
        std::printf("Error, %s is not a valid number\n", argv[2]);
        return COM_OK;
    }
    const int relative = to_int(argv[2]);
    if (relative % 4 != 0) {
        std::printf("Error, reg1 must be a multiple of 4\n");
        return COM_PARAM_ERROR;
    }
    block_line(block, ':');
    write_values(argc, argv, register_at(block, relative), 3);
    return COM_OK;
}

int com_modules_list(com_args* args)
{
    if (args->argc > 2 || (args->argc == 2 && std::strcmp(args->argv[1], "help") == 0)) {
        usage(blocks_usage);
        return COM_USAGE;
    }
    if (args->argc == 2) {
        char name[50];
        expand_name(args->argv[1], name);
        list_matching(name);
        return COM_OK;
    }
    const int rows = mempmap_get_max_index() + 1;
    for (int bus = 1; bus <= 13; ++bus) {
        std::printf("%s\n", bus_name(bus));
        for (int n = 0; n < rows; ++n) {
            const char* partition = mempmap_get_ptr_name(n);
            if (mempmap_get_bus(n) == bus && partition != nullptr)
                std::printf("%s\n", partition);
        }
    }
    return COM_OK;
}

int com_modules_info(com_args* args)
{
    if (args->argc > 2 || (args->argc == 2 && std::strcmp(args->argv[1], "help") == 0)) {
        usage(about_usage);
        return COM_USAGE;
    }
    char name[50] = {};
    if (args->argc == 2)
        expand_name(args->argv[1], name);
    const char* prefix = args->argc == 2 ? name : nullptr;
    fdbg_block_info block;
    for (int n = 1; fdbg_search_ptrname(prefix, n, &block) != nullptr; ++n) {
        if (block.module == nullptr)
            continue;
        block_line(block, ' ');
        std::printf("%s", block.info);
    }
    return COM_OK;
}

struct com_entry {
    const char* name;
    int (*handler)(com_args*);
};

const com_entry com_entries[] = {
    {"iomap-poke", com_iomapwr},       {"iomap-peek", com_iomaprd}, {"iomap-blocks", com_modules_list},
    {"iomap-about", com_modules_info}, {nullptr, nullptr},
};

// The links live in the system root's /bin and point at the program's path
// in the same root, so that they resolve inside a test root too.
void install(int argc, char** argv)
{
    if (argc != 3) {
        std::printf("Error, complete path must be given as 3rd argument\n");
        return;
    }
    if (std::strcmp(argv[2], PROGRAM_PATH) != 0) {
        std::printf("Error, unsupported symlink %s, expected %s\n", argv[2], PROGRAM_PATH);
        return;
    }
    const std::string target = kvpath::sysroot_path(PROGRAM_PATH);
    struct stat st;
    if (::stat(target.c_str(), &st) != 0 || !(st.st_mode & S_IXUSR)) {
        std::printf("Error, could not set symlinks, %s not found/correct\n", PROGRAM_PATH);
        return;
    }
    for (const com_entry* entry = com_entries; entry->name != nullptr; ++entry) {
        char link[64];
        const int needed = std::snprintf(link, sizeof link, "/bin/%s", entry->name);
        if (needed >= static_cast<int>(sizeof link)) {
            std::printf("Error, string buffer to short (%zd, expected %d)\n", sizeof link, needed + 1);
            return;
        }
        // An existing link stays as it is.
        (void)::symlink(target.c_str(), kvpath::sysroot_path(link).c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The names' own usage texts answer "help" and a missing argument; this
    // one, for every name, answers a request for help in the usual form.
    static const char usage_all[] = "usage: iomap init /apps/iomap\n"
                                    "       iomap-peek [-s] <reg> [n] | iomap-peek [-s] <part> [reg1 [n]]\n"
                                    "       iomap-poke <reg> <value> [<value1.. value15]\n"
                                    "       iomap-poke <part> <reg1> <value> [<value1.. value15]\n"
                                    "       iomap-blocks [ <part> ]\n"
                                    "       iomap-about [ <part> ]\n";
    static const char* const options[] = {"-s", nullptr};
    if (const int status = cmdline_check(argc, argv, usage_all, options, 0); status >= 0)
        return status;
    tumbel_runtime_init();
    if (argc > 1 && std::strcmp(argv[1], "init") == 0) {
        install(argc, argv);
        return 0;
    }
    if (fpgareg_init() != 0) {
        std::printf("Error, fpgareg_init() failed\n");
        return 2;
    }
    const char* slash = std::strrchr(argv[0], '/');
    const char* name = slash != nullptr ? slash + 1 : argv[0];
    for (const com_entry* entry = com_entries; entry->name != nullptr; ++entry) {
        if (std::strcmp(entry->name, name) != 0)
            continue;
        com_args args{argc, argv};
        const int result = entry->handler(&args);
        switch (result) {
        case COM_OK:
        case COM_USAGE: break;
        case COM_EXEC_ERROR: std::printf("COM_EXEC_ERROR\n"); break;
        case COM_PARAM_ERROR: std::printf("PARAMETER ERROR\n"); break;
        default: std::printf("Unknown return code\n"); break;
        }
        return result;
    }
    return 0;
}
