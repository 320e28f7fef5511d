#include "tls_acceptor.h"

#include <openssl/err.h>

#include <algorithm>
#include <system_error>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"
#include "velka/secure_socket_io_handler.h"

namespace velka {

TlsAcceptor::TlsAcceptor(socklib::Listener& reactor, SSL_CTX* context, std::shared_ptr<RegisteredDescriptor> socket,
                         std::string peer, std::string address, unsigned silentMs, unsigned timeoutMs, Lines& lines,
                         Done done, Failed failed)
    : context_(context), socket_(std::move(socket)), peer_(std::move(peer)), address_(std::move(address)),
      silentMs_(std::min(silentMs, timeoutMs)), timeoutMs_(timeoutMs), lines_(lines), done_(std::move(done)),
      failed_(std::move(failed)), timer_(reactor)
{
}

TlsAcceptor::~TlsAcceptor()
{
    SSL_free(ssl_);
}

bool TlsAcceptor::start()
{
    ERR_clear_error();
    ssl_ = SSL_new(context_);
    bool started = ssl_ && SSL_set_fd(ssl_, socket_->fd()) == 1;
    if (started) {
        SecureSocketIOHandler::applyLinkPolicy(ssl_);
        SSL_set_accept_state(ssl_);
        try {
            timer_.arm(silentMs_, [this] { silenceEnded(); });
        } catch (const std::system_error&) {
            started = false;
        }
    }
    if (!started) {
        if (lines_.unstarted.admit()) {
            SecureSocketIOHandler::check_and_log_ssl_errors("accept", socket_->fd());
            jn::eventlog("velka: TLS handshake with {} could not start\n", peer_);
        }
        ERR_clear_error();
        return false;
    }
    socket_->enable_in([this](int) { step(); });
    return true;
}

TlsAcceptor::Progress TlsAcceptor::progress() const
{
    BIO* bio = ssl_ ? SSL_get_rbio(ssl_) : nullptr;
    if (!bio || BIO_number_read(bio) == 0)
        return Progress::silent;
    return BIO_number_written(bio) == 0 ? Progress::speaking : Progress::answered;
}

void TlsAcceptor::silenceEnded()
{
    if (progress() == Progress::silent || silentMs_ == timeoutMs_) {
        timedOut();
        return;
    }
    try {
        timer_.arm(timeoutMs_ - silentMs_, [this] { timedOut(); });
    } catch (const std::system_error&) {
        timedOut();
    }
}

void TlsAcceptor::step()
{
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) {
        timer_.disarm();
        socket_->disable_in();
        socket_->disable_out();
        SSL* ssl = ssl_;
        ssl_ = nullptr;
        auto done = std::move(done_);
        done(socket_, ssl);
        return;
    }
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ: socket_->enable_in([this](int) { step(); }); return;
    case SSL_ERROR_WANT_WRITE: socket_->enable_out([this](int) { step(); }); return;
    default:
        if (lines_.failed.admit()) {
            SecureSocketIOHandler::check_and_log_ssl_errors("accept", socket_->fd());
            jn::eventlog("velka: TLS handshake with {} failed\n", peer_);
        }
        ERR_clear_error();
        end();
    }
}

void TlsAcceptor::timedOut()
{
    if (lines_.timedOut.admit())
        jn::eventlog("velka: TLS handshake with {} timed out\n", peer_);
    end();
}

void TlsAcceptor::end()
{
    timer_.disarm();
    auto failed = std::move(failed_);
    failed();
}

} // namespace velka
