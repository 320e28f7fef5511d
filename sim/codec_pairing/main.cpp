// codec-pairing: the codec's stand-in. By default it pairs with a camera as
// the codec does, prints what it learns and unpairs. With --connect it then
// keeps the pairing alive and drives the codec link over TLS, trusting only
// the camera key it saw while pairing: it offers both observer interfaces,
// subscribes, starts tracking and prints a time-stamped line for everything
// the camera reports, until SIGINT or SIGTERM, the end of --duration or a
// "quit" in the script. With --certificates it writes to a directory the
// certificate this codec's authority made for the camera's key while
// pairing, and that authority; unless it drives the link itself, it then
// keeps the camera paired until SIGINT or SIGTERM, so that another
// codec-side program can drive the link.
//
//     codec-pairing [--connect] [--script FILE] [--timeline FILE]
//                   [--duration SECONDS] [--velka-port PORT]
//                   [--certificates DIRECTORY] [host [port]]
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cmdline/cmdline.h"
#include "codec_pairing/codec_link.h"
#include "codec_pairing/codec_script.h"
#include "codec_pairing/pairing_client.h"
#include "codec_pairing/timeline.h"
#include "netaddr/netaddr.h"
#include "peripheral_pairing/pairingTypes.h"
#include "reactor/Listener.h"
#include "reactor/OneShotTimer.h"

namespace {

// Empty strings and a duration of 0 mean "not given"; parse() accepts no duration of 0, so the two
// cannot be confused.
struct Options {
    bool connect = false;
    std::string script;
    std::string timeline;
    std::string certificates;
    double duration = 0;
    unsigned short velka_port = 13496;
    std::string host = "::1";
    unsigned short port = 13491;
};

// Printed by usage() and also handed to cmdline_check in main(). The defaults quoted here repeat
// those in Options and have to change with them.
const char usage_text[] = "usage: codec-pairing [--connect] [--script FILE] [--timeline FILE] [--duration SECONDS]\n"
                          "                     [--velka-port PORT] [--certificates DIRECTORY] [host [port]]\n"
                          "  Pairs with the camera at host (default ::1) on port (default 13491).\n"
                          "  --connect     then drive the codec link on --velka-port (default 13496) over TLS:\n"
                          "                subscribe, start tracking and print a time-stamped timeline\n"
                          "  --script      send the codec commands of FILE once the link is up (implies --connect)\n"
                          "  --timeline    also write the timeline to FILE (implies --connect)\n"
                          "  --duration    stop after SECONDS (implies --connect; default: at SIGINT, SIGTERM or\n"
                          "                a script's quit)\n"
                          "  --certificates write camera.pem and codec-authority.pem to DIRECTORY; without\n"
                          "                --connect, then keep the camera paired until SIGINT or SIGTERM\n";

void usage()
{
    std::fputs(usage_text, stderr);
}

// Accepts 1 to 65535 with nothing after the digits. An empty text converts to 0 and an overlong
// number to the largest long, so the range test refuses both.
std::optional<unsigned short> port_number(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value <= 0 || value > 65535)
        return std::nullopt;
    return static_cast<unsigned short>(value);
}

// Reads options and positionals in one pass; an option that takes a value steps `i` over it.
// Nothing is returned for a bad command line, which main() answers with the usage text and status
// 2.
std::optional<Options> parse(int argc, char** argv)
{
    Options o;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--connect") {
            o.connect = true;
        } else if (a == "--script" && has_value) {
            o.script = argv[++i];
            o.connect = true;
        } else if (a == "--timeline" && has_value) {
            o.timeline = argv[++i];
            o.connect = true;
        } else if (a == "--duration" && has_value) {
            char* end = nullptr;
            o.duration = std::strtod(argv[++i], &end);
            // Written as !(x > 0) so that NaN is refused along with zero and negatives. The upper
            // bound of 86400 also keeps the later conversion to milliseconds, at most 86400000,
            // within an unsigned int.
            if (*end != '\0' || !(o.duration > 0) || o.duration > 86400)
                return std::nullopt;
            o.connect = true;
        } else if (a == "--certificates" && has_value) {
            o.certificates = argv[++i];
        } else if (a == "--velka-port" && has_value) {
            auto p = port_number(argv[++i]);
            if (!p)
                return std::nullopt;
            o.velka_port = *p;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            // Reached by unknown options and by known ones whose value is missing: a final
            // "--script" fails the has_value test and ends here instead of being taken for a host.
            // A lone "-" goes on as a positional.
            return std::nullopt;
        } else if (positional == 0) {
            o.host = a;
            ++positional;
        } else if (positional == 1) {
            auto p = port_number(a.c_str());
            if (!p)
                return std::nullopt;
            o.port = *p;
            ++positional;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// Pings the camera's pairing server now and then, as the codec does, so
// that the camera keeps the codec paired while the link runs.
class PairingKeeper {
public:
    // Runs the pings on a thread of its own, started right here, so `pairing` and `timeline` must
    // outlive the keeper. The first ping comes after the first wait, not at once.
    PairingKeeper(codecsim::PairingClient& pairing, codecsim::Timeline& timeline)
        : thread_([this, &pairing, &timeline] {
              std::unique_lock lock(lock_);
              bool alive = true;
              // `stop_` is read with the lock held. If the destructor sets it during a ping, when
              // nobody is waiting for the notification, this test still sees it.
              while (!stop_) {
                  wake_.wait_for(lock, std::chrono::seconds(2));
                  // Once a ping has failed the thread goes on waiting but pings no more, so
                  // "pairing lost" is written once. The codec link is left running.
                  if (stop_ || !alive)
                      continue;
                  // The ping waits on the network, so the lock is released around it and the
                  // destructor can set `stop_` meanwhile.
                  lock.unlock();
                  alive = pairing.ping();
                  if (!alive)
                      timeline.line("pairing lost");
                  lock.lock();
              }
          })
    {
    }
    // Joining ends the use of the pairing connection by this thread, so that main() can unpair on
    // it afterwards.
    ~PairingKeeper()
    {
        {
            // The inner scope gives the lock back before the join; the thread needs it to leave
            // its wait, and holding it here would block both for good.
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    // Declared last because members are built in this order: the thread uses the lock, the
    // condition and the flag as soon as it starts.
    std::thread thread_;
};

bool write_pem(const std::string& path, X509* certificate)
{
    if (!certificate)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (!file)
        return false;
    const bool written = PEM_write_X509(file, certificate) == 1;
    // fclose comes first in the test so that the file is closed even after a failed write. Its
    // result counts too, because buffered data may reach the disk only then.
    return std::fclose(file) == 0 && written;
}

// Keeps the camera paired, pinging it as the codec does, until SIGINT or
// SIGTERM; false when the camera stopped answering.
bool stay_paired(codecsim::PairingClient& pairing)
{
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Blocked signals stay pending for sigtimedwait to collect. Left unblocked, SIGINT would by
    // default end the process before main() could unpair.
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    const timespec every{2, 0};
    for (;;) {
        // A signal number means stop; a negative result, normally the two seconds running out,
        // leads to the next ping.
        if (sigtimedwait(&stop_signals, nullptr, &every) >= 0)
            return true;
        if (!pairing.ping()) {
            std::fprintf(stderr, "codec-pairing: the camera no longer answers on the pairing connection\n");
            return false;
        }
    }
}

// Returns 2 when the timeline or script cannot be used, 1 without a TLS context, and 0 once the
// loop has run, whatever ended it. The whole script is checked before the link is opened, so a
// mistake in its last line shows before any command is sent.
int drive_link(const Options& o, codecsim::PairingClient& pairing)
{
    codecsim::Timeline timeline;
    if (!o.timeline.empty() && !timeline.write_to(o.timeline)) {
        std::fprintf(stderr, "codec-pairing: cannot write %s\n", o.timeline.c_str());
        return 2;
    }
    std::vector<codecsim::ScriptStep> steps;
    if (!o.script.empty()) {
        std::ifstream file(o.script);
        if (!file) {
            std::fprintf(stderr, "codec-pairing: cannot read %s\n", o.script.c_str());
            return 2;
        }
        std::string error;
        steps = codecsim::parse_script(std::string(std::istreambuf_iterator<char>(file), {}), error);
        if (!error.empty()) {
            std::fprintf(stderr, "codec-pairing: %s: %s\n", o.script.c_str(), error.c_str());
            return 2;
        }
    }
    // The certificate was issued for the camera's own key, so its public key is the one to pin.
    // X509_get0_pubkey lends the key without passing ownership, so it is not freed here.
    SSL_CTX* context = codecsim::pinned_client_context(pairing.issued ? X509_get0_pubkey(pairing.issued) : nullptr);
    if (!context) {
        std::fprintf(stderr, "codec-pairing: no camera key from pairing\n");
        return 1;
    }

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Must come before the keeper's thread is created: a new thread inherits this mask, and one
    // with the signals open could take SIGINT with its default action instead of leaving it to the
    // descriptor.
    sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
    const int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK);

    bool running = true;
    int status = 0;
    {
        // This block ends the player, link, timer and keeper, in that order, before the reactor
        // goes and before the descriptor is closed and the context freed below, as they refer to
        // those.
        socklib::Listener reactor(-1);
        PairingKeeper keeper(pairing, timeline);
        reactor.register_descriptor(signal_fd);
        reactor.enable_in(signal_fd, [&](int) {
            timeline.line("stopping");
            running = false;
        });
        velka::OneShotTimer deadline(reactor);
        // The time counts from here, before the connection is made, so a slow or failing connect
        // uses it up as well. A duration of 0.5 arms 500 ms.
        if (o.duration > 0)
            deadline.arm(static_cast<unsigned>(o.duration * 1000), [&] { running = false; });

        codecsim::CodecLink link(reactor, netaddr::netaddr(o.host, o.velka_port, IPPROTO_TCP), context,
                                 [&](const std::string& line) { timeline.line(line); });
        // Just a "quit" stops the program. When the script simply runs out, the link stays up and
        // the timeline goes on until a signal or the deadline.
        codecsim::ScriptPlayer player(
            reactor, link, std::move(steps), [&](const std::string& line) { timeline.line(line); },
            [&](bool quit) {
                if (quit)
                    running = false;
            });
        // Runs for each session, so tracking is requested again after a reconnect, while
        // player.start() has an effect the first time alone. It is set before connect() so that
        // the first session finds it.
        link.on_up = [&] {
            if (auto camera = link.controller()) {
                camera->start_tracking();
                timeline.line("sent start_tracking");
                camera->request_status();
                timeline.line("sent request_status");
            }
            if (!o.script.empty())
                player.start();
        };
        timeline.line("connecting to " + o.host + " port " + std::to_string(o.velka_port));
        link.connect(true);
        while (running)
            reactor.poll();
        link.disconnect();
        reactor.remove(signal_fd);
    }
    close(signal_fd);
    codecsim::free_pinned_client_context(context);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    static const char* const known[] = {"--connect",
                                        "--script FILE",
                                        "--timeline FILE",
                                        "--duration SECONDS",
                                        "--velka-port PORT",
                                        "--certificates DIRECTORY",
                                        nullptr};
    // A result of zero or more ends the program with that status; a negative one lets it go on to
    // parse().
    if (const int status = cmdline_check(argc, argv, usage_text, known, 0); status >= 0)
        return status;
    // With SIGPIPE ignored, writing to a connection the camera has closed fails with an error
    // instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    const auto options = parse(argc, argv);
    if (!options) {
        usage();
        return 2;
    }
    codecsim::PairingClient codec;
    if (!codec.connect(options->host, options->port)) {
        std::fprintf(stderr, "codec-pairing: cannot connect to %s port %u\n", options->host.c_str(), options->port);
        return 1;
    }
    // The order matters: pair on the plain connection, exchange the certificate, which also
    // switches to TLS, then pair again and ping over TLS. The first step that fails skips the
    // rest.
    if (!codec.pair() || !codec.exchangeCertificate() || !codec.pair() || !codec.ping()) {
        std::fprintf(stderr, "codec-pairing: pairing failed\n");
        return 1;
    }
    std::printf("paired over TLS\n");
    // A parameter the camera gives no value for is left out and does not count as a failure.
    for (const char* name : {"link:swver", "link:hwver", "link:hwSerialNo", "link:ipv6:address:local"})
        if (auto value = codec.requestParameter(name))
            std::printf("%s=%s\n", name, value->c_str());
    if (!options->certificates.empty()) {
        const std::string camera = options->certificates + "/camera.pem";
        const std::string authority = options->certificates + "/codec-authority.pem";
        if (!write_pem(camera, codec.issued) || !write_pem(authority, codec.authority())) {
            std::fprintf(stderr, "codec-pairing: cannot write the certificates to %s\n", options->certificates.c_str());
            codec.unpair();
            return 1;
        }
        std::printf("camera certificate: %s\ncodec authority: %s\n", camera.c_str(), authority.c_str());
    }
    // Output to a pipe or file is buffered, so without this the lines above could stay unseen for
    // as long as the next step runs.
    std::fflush(stdout);
    int status = 0;
    // drive_link keeps the pairing alive itself, so --connect takes precedence over waiting in
    // stay_paired. With neither option the camera is unpaired straight away.
    if (options->connect)
        status = drive_link(*options, codec);
    else if (!options->certificates.empty() && !stay_paired(codec))
        status = 1;
    // Also reached when drive_link or stay_paired failed, so their errors do not skip the
    // unpairing.
    codec.unpair();
    std::printf("unpaired\n");
    return status;
}
