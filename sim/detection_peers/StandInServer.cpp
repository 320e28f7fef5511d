#include "detection_peers/StandInServer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "eventlog/jn_eventlog.h"

namespace detection_peers {

StandInServer::StandInServer(socklib::Listener& listener, std::string const& socket, std::string name,
                             std::function<void()> lost)
    : transport_(listener, socket), bus_(transport_), socket_(socket), name_(std::move(name)), lost_(std::move(lost))
{
}

StandInServer::~StandInServer()
{
    bus_.disconnect();
    // A stopped service leaves no socket for the camera to knock at.
    unlink(socket_.c_str());
}

void StandInServer::listen()
{
    // Only the camera's own user may connect, from the moment the socket
    // exists.
    const mode_t previous = umask(0177);
    bus_.connect([this] { jn::eventlog("{}: client connected\n", name_); }, [this] { on_error(); },
                 [this] { on_disconnect(); });
    umask(previous);
    listenFailed_ = transport_.isDisconnected();
    jn::eventlog("{}: {}\n", name_, listenFailed_ ? "cannot listen, trying again" : "listening");
}

void StandInServer::on_error()
{
    jn::eventlog("{}: communication error\n", name_);
    if (listenFailed_) {
        listen();
        return;
    }
    on_disconnect();
}

void StandInServer::on_disconnect()
{
    jn::eventlog("{}: client disconnected\n", name_);
    lost_();
    listen();
}

} // namespace detection_peers
