#include "console_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "comcore/com.h"
#include "kvshell/commands.h"
#include "kvshell/comtarget.h"
#include "kvshell/peer.h"
#include "testsupport/temp_dir.h"

const char* productTxtBasicGet()
{
    return "Korvane";
}

namespace kvshell_test {

namespace {

ConsoleTest* current;

int fake_set(const char* device, const char* partition, const char* key, const char* value)
{
    const std::string id = std::string(device) + "/" + partition + "/" + key;
    if (value)
        current->eeprom[id] = value;
    else if (current->eeprom.erase(id) == 0)
        return -1;
    return 0;
}

int fake_get(const char* device, const char* partition, const char* key, char* buffer, int size)
{
    auto it = current->eeprom.find(std::string(device) + "/" + partition + "/" + key);
    if (it == current->eeprom.end())
        return -1;
    snprintf(buffer, static_cast<size_t>(size), "%s", it->second.c_str());
    return 0;
}

int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

} // namespace

void ConsoleTest::SetUp()
{
    current = this;
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin.path() + ":" + saved_path_).c_str(), 1);
    root.mkdir("/tmp");
    root.mkdir("/config");
    com_init();
    comtarget_init();
    com_proddata_init_set_get(proddata_keys, proddata_key_count, fake_set, fake_get);
    // The password brake holds each answer after a wrong one for seconds of
    // real time; these tests give wrong passwords on purpose and check
    // refusals, not the brake (the server's own tests do).
    saved_tuning_ = kvshell::server_tuning();
    kvshell::server_tuning().pause = [](std::chrono::milliseconds, int) { return true; };
    port_ = free_port();
    kvshelld_options options;
    kvshelldInitOptions(&options);
    options.port = port_;
    server_ = kvshelldInit(&options);
    ASSERT_NE(server_, nullptr);
    for (int i = 0; i < 500; ++i) {
        const int fd = kvshell::Peer::connect_tcp("127.0.0.1", port_);
        if (fd >= 0) {
            close(fd);
            break;
        }
        usleep(2000);
    }
}

void ConsoleTest::TearDown()
{
    if (server_)
        kvshelldExit(server_);
    kvshell::server_tuning() = saved_tuning_;
    com_setDefaultInit(nullptr);
    com_setDefaultExit(nullptr);
    com_setDefaultWelcome(nullptr);
    com_finalize();
    setenv("PATH", saved_path_.c_str(), 1);
    current = nullptr;
}

Reply ConsoleTest::run(const std::string& user, const std::string& line, const std::vector<std::string>& inputs,
                       const std::string& password)
{
    Reply reply;
    const int fd = kvshell::Peer::connect_tcp("127.0.0.1", port_);
    EXPECT_GE(fd, 0);
    kvshell::Peer peer(fd);
    bool prompting_password = false;
    size_t next = 0;
    kvshell::PeerHandlers handlers;
    handlers.echo = [&](bool on) { prompting_password = !on; };
    handlers.input = [&]() -> std::optional<std::string> {
        if (prompting_password)
            return password;
        if (next < inputs.size())
            return inputs[next++];
        return std::nullopt;
    };
    if (!peer.open(user, 0, handlers))
        return reply;
    handlers.output = [&](std::string_view text) { reply.out += text; };
    reply.done = peer.command(line, handlers);
    return reply;
}

void ConsoleTest::fake_program(const std::string& name, int status)
{
    bin.write(name,
              "#!/bin/sh\necho \"" + name + " $*\" >> " + bin.file("calls.log") + "\nexit " + std::to_string(status) +
                  "\n",
              0755);
}

std::vector<std::string> ConsoleTest::calls() const
{
    std::vector<std::string> lines;
    std::istringstream in(testsupport::read_file(bin.file("calls.log")));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace kvshell_test
