#include "camcore/SoftwareUpdateManager.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "camcore/HWVersion.h"
#include "eventlog/jn_eventlog.h"
#include "eventlog/line_limiter.h"
#include "eventlog/peer_text.h"
#include "jn-http/engine.h"

namespace {

// Downloads use the engine's own TLS settings.
class HTTPEngine : public jn::http::Engine {
public:
    explicit HTTPEngine(const PostFunction& post) : jn::http::Engine(post) {}

protected:
    void addTlsConfig(CURL*, std::shared_ptr<jn::http::Request>) override {}
};

// One download into the partial file. The descriptor is the query's alone:
// the engine's thread writes through it while the transfer runs, and it is
// closed only when the query goes, which the engine's reference delays until
// the transfer has ended. The reactor never closes it under a running write,
// so a descriptor number reused by the next transfer never receives stale
// data.
class HTTPQuery : public jn::http::Request {
public:
    using Emitter = SoftwareUpdateManager::SoftwareUpdaterVelkaEmitter;

    HTTPQuery(std::weak_ptr<Emitter> emitter, int fd) : emitter_(std::move(emitter)), fd_(fd) {}
    ~HTTPQuery() override
    {
        if (fd_ >= 0)
            close(fd_);
    }

    // A write that fails (a full partition) ends the transfer: the rest of
    // the package could only fail the same way, one line a piece. The
    // exception is the engine's way to end it with a write error; the
    // reason goes to the reactor with the failure.
    int notifyDataReceived(std::string_view data) override
    {
        if (int err = software_package::write_all(fd_, data)) {
            write_error_ = err;
            throw std::system_error(err, std::generic_category());
        }
        return 0;
    }
    void notifyDataEnd() override
    {
        if (auto emitter = emitter_.lock())
            emitter->on_download_succeeded(this);
    }
    void notifyFailure(jn::http::Failure failure, std::string_view text) override
    {
        if (auto emitter = emitter_.lock())
            emitter->on_download_failed(this, getResponseCode(), fmt::format("{} {}", static_cast<int>(failure), text),
                                        write_error_);
    }

private:
    std::weak_ptr<Emitter> emitter_;
    int fd_;
    // Set by the engine's thread before the failure it causes is posted.
    std::atomic<int> write_error_{0};
};

} // namespace

struct SoftwareUpdateManager::Lines {
    evlog::LineLimiter ignored{"Ignoring offer to upgrade SW"};
    evlog::LineLimiter offerFrom{"Received offer to upgrade SW from"};
    evlog::LineLimiter offerTo{"Received offer to upgrade SW to"};
    evlog::LineLimiter accepted{"Accept offer to upgrade SW"};
    evlog::LineLimiter noObserver{"ERROR: Accepting offer to upgrade SW failed"};
    evlog::LineLimiter requested{"Requested SW upgrade"};
    evlog::LineLimiter targets{"Received targets list"};
    evlog::LineLimiter compatible{"Offered SW is compatible with this HW"};
    evlog::LineLimiter noTargets{"Received no targets list!"};
    evlog::LineLimiter incompatible{"ERROR: Offered SW does not support this HW"};
    evlog::LineLimiter download{"Starting download of SW image"};
    evlog::LineLimiter uncreated{"ERROR: Failed to create SW image"};
    evlog::LineLimiter downloadFailed{"ERROR: Download of SW image failed"};
    evlog::LineLimiter upload{"Starting to receive SW image"};
    evlog::LineLimiter unwritten{"ERROR: Failed to write data to SW image"};
    evlog::LineLimiter oversized{"ERROR: SW image exceeds its announced size"};
    evlog::LineLimiter incomplete{"ERROR: SW image transfer incomplete"};
    evlog::LineLimiter checked{"SW image awaiting request to deploy"};
    evlog::LineLimiter unverified{"ERROR: SW image failed verification"};
    evlog::LineLimiter deploying{"Deploying new SW image"};
    evlog::LineLimiter unrenamed{"ERROR: Failed to rename the SW image"};
};

SoftwareUpdateManager::SoftwareUpdateManager(const std::string& product, RemoteInvoker& invoker,
                                             socklib::Listener& listener, const std::string& version,
                                             SoftwareUpdateFlagFactory& flags, std::function<void()> install_started)
    : product_(product), flags_(flags), listener_(listener),
      engine_(std::make_shared<HTTPEngine>(&RemoteInvoker::enqueue)), version_(version),
      install_started_(std::move(install_started)), lines_(std::make_unique<Lines>())
{
    (void)invoker; // completions reach the reactor through its queue
}

SoftwareUpdateManager::~SoftwareUpdateManager() = default;

std::shared_ptr<SoftwareUpdateManager::SoftwareUpdaterVelkaEmitter> SoftwareUpdateManager::make_software_updater_impl()
{
    auto emitter = std::make_shared<SoftwareUpdaterVelkaEmitter>(*this);
    current_ = emitter;
    return emitter;
}

using Emitter = SoftwareUpdateManager::SoftwareUpdaterVelkaEmitter;

Emitter::SoftwareUpdaterVelkaEmitter(SoftwareUpdateManager& manager)
    : manager_(&manager), version_(manager.version_), install_started_(manager.install_started_),
      product_(manager.product_), listener_(manager.listener_)
{
}

Emitter::~SoftwareUpdaterVelkaEmitter()
{
    stop_transfer();
    close_upload();
    software_package::remove_partial();
}

void Emitter::subscribe(std::shared_ptr<Velka::SoftwareUpdateObserver> observer)
{
    observer_ = std::move(observer);
    if (observer_)
        observer_->on_subscribe(product_);
}

void Emitter::check_upgrade(const std::vector<Velka::SoftwareInfo>& offer)
{
    if (offer.empty())
        return;
    Lines& lines = *manager_->lines_;
    if (offer[0].value == version_) {
        if (lines.ignored.admit())
            jn::eventlog("Ignoring offer to upgrade SW.\n");
        return;
    }
    if (lines.offerFrom.admit())
        jn::eventlog("Received offer to upgrade SW from: '{}'\n", version_);
    if (lines.offerTo.admit())
        jn::eventlog("                               to: '{}'\n", evlog::peerText(offer[0].value));
    if (!hw_is_compatible(offer)) {
        if (lines.ignored.admit())
            jn::eventlog("Ignoring offer to upgrade SW.\n");
        return;
    }
    if (lines.accepted.admit())
        jn::eventlog("Accept offer to upgrade SW.\n");
    if (!observer_) {
        if (lines.noObserver.admit())
            jn::eventlog("ERROR: Accepting offer to upgrade SW failed. No observer.\n");
        return;
    }
    observer_->do_upgrade_peripheral();
    if (lines.requested.admit())
        jn::eventlog("Requested SW upgrade.\n");
}

bool Emitter::hw_is_compatible(const std::vector<Velka::SoftwareInfo>& offer)
{
    incompatible_flag_.reset();
    Lines& lines = *manager_->lines_;
    HWVersion hw;
    if (offer.size() >= 2 && offer[1].name == "targets") {
        if (lines.targets.admit())
            jn::eventlog("Received targets list: '{}'.\n", evlog::peerText(offer[1].value));
        if (hw.is_contained_in(offer[1].value)) {
            if (lines.compatible.admit())
                jn::eventlog("Offered SW is compatible with this HW ({}).\n", hw.target());
            return true;
        }
    } else {
        if (lines.noTargets.admit())
            jn::eventlog("Received no targets list!\n");
        if (HWVersion::missing_hw_level())
            return true;
    }
    const std::string reason = "Offered SW does not support this HW (" + hw.target() + ")";
    if (lines.incompatible.admit())
        jn::eventlog("ERROR: {}\n", reason);
    if (observer_)
        observer_->on_verification_failed(reason);
    incompatible_flag_ = manager_->flags_.raise_sw_hw_incompatible_flag();
    return false;
}

void Emitter::stop_transfer()
{
    if (query_) {
        query_->tryToCancelRequest();
        query_.reset();
    }
    check_.reset();
}

void Emitter::close_upload()
{
    if (upload_fd_ >= 0) {
        close(upload_fd_);
        upload_fd_ = -1;
    }
}

void Emitter::start_download(const std::string& url, const std::string& user, const std::string& password,
                             const std::string&, const std::string&)
{
    stop_transfer();
    close_upload();
    upload_in_progress_ = false;
    software_package::remove_partial();
    image_complete_ = false;
    Lines& lines = *manager_->lines_;
    // A user name and password inside the URL stay out of the log.
    if (lines.download.admit())
        jn::eventlog("Starting download of SW image from '{}'\n",
                     evlog::peerText(jn::http::RequestConfig::withoutUserInfo(url)));
    int fd = software_package::create_partial();
    if (fd < 0 && lines.uncreated.admit())
        jn::eventlog("ERROR: Failed to create SW image: {}\n", std::strerror(errno));
    auto query = std::make_shared<HTTPQuery>(weak_from_this(), fd);
    query->config.method = jn::http::Method::GET;
    query->config.url = url;
    query->config.user = user;
    query->config.password = password;
    query->config.cookieJar = jn::http::CookieJar::NoCookies;
    query_ = query;
    query->runRequest();
}

void Emitter::pause_download(const std::string& id)
{
    if (!query_)
        return;
    query_->pauseRequest();
    if (observer_)
        observer_->on_download_paused(id);
}

void Emitter::resume_download(const std::string& id)
{
    if (!query_)
        return;
    query_->resumeRequest();
    if (observer_)
        observer_->on_download_resumed(id);
}

void Emitter::on_download_succeeded(const void* query)
{
    if (!query_ || query_.get() != query)
        return;
    query_.reset();
    check_package("Download of SW image succeeded. Awaiting request to deploy new SW image.\n");
}

void Emitter::on_download_failed(const void* query, int code, const std::string& text, int write_error)
{
    if (!query_ || query_.get() != query)
        return;
    if (write_error != 0) {
        if (manager_->lines_->unwritten.admit())
            jn::eventlog("ERROR: Failed to write data to SW image: {}\n", std::strerror(write_error));
    } else if (manager_->lines_->downloadFailed.admit()) {
        // The text may name what the codec's URL named.
        jn::eventlog("ERROR: Download of SW image failed: HTTP-code: {}: {}\n", code, evlog::peerText(text));
    }
    stop_transfer();
    close_upload();
    software_package::remove_partial();
    if (observer_)
        observer_->on_download_failed(code, text, 0);
}

void Emitter::start_upload(int, const std::string&, int size)
{
    Lines& lines = *manager_->lines_;
    if (lines.upload.admit())
        jn::eventlog("Starting to receive SW image of size {} bytes\n", size);
    expected_size_ = size;
    received_size_ = 0;
    stop_transfer();
    close_upload();
    image_complete_ = false;
    upload_in_progress_ = true;
    upload_fd_ = software_package::create_partial();
    if (upload_fd_ < 0 && lines.uncreated.admit())
        jn::eventlog("ERROR: Failed to create SW image: {}\n", std::strerror(errno));
}

void Emitter::upload_chunk(int chunk, const std::string& data)
{
    // The chunks of an upload that a download has replaced, or of none at
    // all, never touch the partial file: it is the download's.
    if (!upload_in_progress_)
        return;
    // Nothing past the announced size reaches the partial file: a codec that
    // goes on sending would otherwise fill the package partition. The bytes
    // still count, so that end_upload refuses the transfer.
    const uint64_t limit = expected_size_ > 0 ? static_cast<uint64_t>(expected_size_) : 0;
    const uint64_t room = received_size_ < limit ? limit - received_size_ : 0;
    const bool was_within = received_size_ <= limit;
    received_size_ += data.size();
    const std::string_view accepted = std::string_view(data).substr(0, room);
    if (upload_fd_ >= 0 && !accepted.empty()) {
        if (int err = software_package::write_all(upload_fd_, accepted);
            err != 0 && manager_->lines_->unwritten.admit())
            jn::eventlog("ERROR: Failed to write data to SW image: {}\n", std::strerror(err));
    }
    if (received_size_ <= limit) {
        if (observer_)
            observer_->on_chunk_stored(chunk);
        return;
    }
    // Reported once, at the first byte too many; later chunks are dropped
    // without a word.
    if (!was_within)
        return;
    if (manager_->lines_->oversized.admit())
        jn::eventlog("ERROR: SW image exceeds its announced size of {} bytes.\n", expected_size_);
    // The refused image can never be installed: what was stored of it, up
    // to the announced size, would otherwise hold its space and descriptor
    // until the next transfer. Only a file the upload made is removed.
    if (upload_fd_ >= 0) {
        close_upload();
        software_package::remove_partial();
    }
    if (observer_)
        observer_->on_download_failed(-1, "Too large", 0);
}

void Emitter::end_upload(int, const std::string&)
{
    // Replaced, like a download's completion: its check would judge the
    // download's file, and remove it.
    if (!upload_in_progress_)
        return;
    if (expected_size_ >= 0 && received_size_ == static_cast<uint64_t>(expected_size_)) {
        upload_in_progress_ = false;
        close_upload();
        check_package("SW image transfer complete. Awaiting request to deploy new SW image.\n");
        return;
    }
    if (manager_->lines_->incomplete.admit())
        jn::eventlog("ERROR: SW image transfer incomplete. Received {} of {} bytes.\n", received_size_, expected_size_);
    if (observer_)
        observer_->on_download_failed(-1, "Incomplete", 0);
}

// A package is complete only once the checker has passed it: one that fails
// its check is removed at once, so that no install request can hand it to
// the installer.
void Emitter::check_package(const std::string& success_message)
{
    check_.reset();
    check_ = std::make_unique<software_package::PackageCheck>(
        listener_, partial_path_, [this, success_message](bool ok, const std::string& reason) {
            on_package_checked(ok, reason, success_message);
        });
    if (!check_->started())
        on_package_checked(false, check_->error(), success_message);
}

void Emitter::on_package_checked(bool ok, const std::string& reason, const std::string& success_message)
{
    Lines& lines = *manager_->lines_;
    if (ok) {
        if (lines.checked.admit())
            jn::eventlog("{}", success_message);
        image_complete_ = true;
        if (observer_)
            observer_->on_download_succeeded();
        return;
    }
    const std::string text = "SW image failed verification: " + reason;
    // The checker's reason may quote the package.
    if (lines.unverified.admit())
        jn::eventlog("ERROR: {}\n", evlog::peerText(text));
    software_package::remove_partial();
    if (observer_)
        observer_->on_verification_failed(text);
}

void Emitter::start_install(const std::string&)
{
    if (image_complete_) {
        Lines& lines = *manager_->lines_;
        if (lines.deploying.admit())
            jn::eventlog("Deploying new SW image. System restart will follow.\n");
        if (int err = software_package::hand_over()) {
            const std::string reason =
                "Failed to rename " + partial_path_ + " to " + final_path_ + ": " + std::strerror(err);
            if (lines.unrenamed.admit())
                jn::eventlog("ERROR: {}\n", reason);
            if (observer_)
                observer_->on_install_failed(reason);
            throw SoftwareInstallFailedException();
        }
        // The package is the installer's now; a repeated request must not
        // look for it again.
        image_complete_ = false;
    }
    if (!install_started_)
        throw SoftwareInstallStartedException();
    install_started_();
}
