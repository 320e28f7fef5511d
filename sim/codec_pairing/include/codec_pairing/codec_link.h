// The codec's side of the codec link for the simulator and the tests: a
// velka client over TLS that trusts only the camera key it learned while
// pairing, offers the observer interfaces, subscribes to the camera's control
// surface and software update, and turns every report into one line of text.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <openssl/types.h>

#include "netaddr/netaddr.h"
#include "reactor/Listener.h"
#include "reactor/OneShotTimer.h"
#include "velka/bus.h"
#include "velka/tcp_client_transport.h"
#include "velka_interfaces/korvane_controller.h"
#include "velka_interfaces/software_updater.h"

namespace codecsim {

// A client TLS context that accepts a server only when its certificate
// carries `camera_key`, whoever signed it: the camera presents a self-signed
// certificate until its first start after pairing and the codec-signed one
// afterwards, both for the key the codec saw in its certificate request. TLS
// 1.2 at least. Null on failure. Freed with free_pinned_client_context.
SSL_CTX* pinned_client_context(EVP_PKEY* camera_key);
void free_pinned_client_context(SSL_CTX* context);

// Which interface pairs the codec offers; a sound codec offers both.
struct Offer {
    bool control = true;
    bool update = true;
};

class CodecLink {
public:
    using Report = std::function<void(const std::string& line)>;

    // `context` stays the caller's. Every report, and the link going up or
    // down, reaches `report` as one line without a time stamp.
    CodecLink(socklib::Listener& reactor, const netaddr::netaddr& camera, SSL_CTX* context, Report report,
              Offer offer = {});
    ~CodecLink();
    CodecLink(const CodecLink&) = delete;
    CodecLink& operator=(const CodecLink&) = delete;

    // Connects; once the session is up, subscribes to both services that were
    // negotiated. With `reconnect` a lost link is tried again after a second.
    void connect(bool reconnect = false);
    void disconnect();
    bool up() const { return up_; }
    // The camera's services in the running session; null when not negotiated.
    std::shared_ptr<Velka::KorvaneController> controller();
    std::shared_ptr<Velka::SoftwareUpdater> updater();

    // Called after the subscriptions of each new session.
    std::function<void()> on_up;

    int ups = 0;
    int downs = 0;

private:
    void session_up();
    void session_down(const char* why);
    template <typename I>
    std::shared_ptr<I> stub(const std::string& type);

    socklib::Listener& reactor_;
    Report report_;
    Offer offer_;
    velka::TcpClientTransport transport_;
    velka::Bus bus_;
    bool up_ = false;
    bool reconnect_ = false;
    velka::OneShotTimer retry_;
    std::shared_ptr<Velka::KorvaneObserver> observer_;
    std::shared_ptr<Velka::SoftwareUpdateObserver> update_observer_;
};

// One line for a framing the camera reports, with the sensor crop it stands
// for: "main lens=C pan=.. tilt=.. hfov=.. roll=.. crop=x:.. y:.. w:..".
std::string describe_framing(int pipeline, char lens, float pan, float tilt, float hfov, float roll);
// The camera's metadata report decoded, one clause per packet.
std::string describe_metadata(const std::string& bytes);

} // namespace codecsim
