// camera-sim: the whole camera in one process on a PC. The board simulator
// and the camera application share the process, because the board's
// device-operations tables and port observer live inside it: the board is
// powered on in the system root named by KV_SYSROOT, its seams are put into
// the drivers, a thread steps it from the wall clock, and then the camera
// application's own main runs until SIGTERM or SIGINT.
//
//     camera-sim [--pairing-wait SECONDS] [--pictures DIRECTORY]
//
// --pairing-wait bounds the wait for pairing's TLS context at start-up.
// --pictures saves the output picture (pipeline 0 with the overlay) as PNG
// on request: write a file name ending in ".png" into DIRECTORY/request
// (best by a rename); the picture appears under that name in DIRECTORY and
// the request file goes once it is complete.
// The event log goes to standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "board/board.h"
#include "board/runner.h"
#include "board/seams.h"
#include "camcore/camcore.h"
#include "camera_launcher/picture_requests.h"
#include "eventlog/eventlog.h"
#include "kvpath/sysroot.h"

namespace {

void usage()
{
    std::fprintf(stderr, "usage: camera-sim [--pairing-wait SECONDS] [--pictures DIRECTORY]\n"
                         "  --pictures: write a picture's name (ending in .png) into DIRECTORY/request and\n"
                         "  the output picture is saved as DIRECTORY/NAME; the request file is removed\n"
                         "  once the picture is complete.\n");
}

} // namespace

int main(int argc, char** argv)
{
    camcore::Options options;
    std::string pictures;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pairing-wait") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const long seconds = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || seconds <= 0 || seconds > 3600) {
                usage();
                return 2;
            }
            options.pairing_wait = std::chrono::seconds(seconds);
        } else if (std::strcmp(argv[i], "--pictures") == 0 && i + 1 < argc) {
            pictures = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    if (kvpath::sysroot().empty()) {
        // The board writes device files; on the real root they would be the
        // machine's own.
        std::fprintf(stderr, "camera-sim: KV_SYSROOT must name the system root\n");
        return 2;
    }
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    try {
        board::BoardConfig config;
        // Stepped from the wall clock, the board samples the registers every
        // few milliseconds: the drivers' microsecond pulses written to
        // memory fall between two steps, so they are taken as given.
        config.pulses_unseen = true;
        board::Board board(config);
        board::install_seams(board);
        int status;
        {
            board::Runner runner(board);
            camera_launcher::PictureRequests requests(board, pictures);
            if (!pictures.empty())
                requests.start();
            status = camcore::run(options);
        }
        board::remove_seams();
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "camera-sim: %s\n", error.what());
        return 1;
    }
}
