// The camera's side of software update over the codec link: decides whether
// offered software fits this hardware, fetches the package over HTTP or
// takes it in chunks from the codec, has it checked, and on request hands it
// to the installer. Every step is reported to the codec's observer.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camcore/SoftwarePackage.h"
#include "camcore/SoftwareUpdateFlag.h"
#include "jn-http/request.h"
#include "reactor/Listener.h"
#include "reactor/RemoteInvoker.h"
#include "velka_interfaces/software_update_observer.h"
#include "velka_interfaces/software_updater.h"

// The package could not be put in place; it ends the event loop.
class SoftwareInstallFailedException : public std::exception {
public:
    const char* what() const noexcept override { return "software install failed"; }
};

// An install was requested of a service that has nobody to tell.
class SoftwareInstallStartedException : public std::exception {
public:
    const char* what() const noexcept override { return "no install-started callback"; }
};

class SoftwareUpdateManager {
public:
    class SoftwareUpdaterVelkaEmitter;

    // Creates the process's HTTP engine, whose completions come back through
    // the invoker; only one manager may exist at a time. The listener runs
    // the package checks.
    SoftwareUpdateManager(const std::string& product, RemoteInvoker& invoker, socklib::Listener& listener,
                          const std::string& version, SoftwareUpdateFlagFactory& flags,
                          std::function<void()> install_started);
    ~SoftwareUpdateManager();
    SoftwareUpdateManager(const SoftwareUpdateManager&) = delete;
    SoftwareUpdateManager& operator=(const SoftwareUpdateManager&) = delete;

    // A new implementation of the update interface for one codec session.
    // The previous one is forgotten, not destroyed: its owner ends it.
    std::shared_ptr<SoftwareUpdaterVelkaEmitter> make_software_updater_impl();

private:
    friend class SoftwareUpdaterVelkaEmitter;
    // The lines of the codec's calls, here rather than in each session's
    // emitter: a codec that connects anew for each call is limited as well.
    struct Lines;

    std::string product_;
    SoftwareUpdateFlagFactory& flags_;
    socklib::Listener& listener_;
    std::shared_ptr<jn::http::Engine> engine_;
    std::weak_ptr<SoftwareUpdaterVelkaEmitter> current_;
    std::string version_;
    std::function<void()> install_started_;
    std::unique_ptr<Lines> lines_;
};

class SoftwareUpdateManager::SoftwareUpdaterVelkaEmitter
    : public Velka::SoftwareUpdater,
      public std::enable_shared_from_this<SoftwareUpdaterVelkaEmitter> {
public:
    explicit SoftwareUpdaterVelkaEmitter(SoftwareUpdateManager& manager);
    // Stops a transfer or a check in progress and removes the partial file.
    ~SoftwareUpdaterVelkaEmitter() override;
    SoftwareUpdaterVelkaEmitter(const SoftwareUpdaterVelkaEmitter&) = delete;
    SoftwareUpdaterVelkaEmitter& operator=(const SoftwareUpdaterVelkaEmitter&) = delete;

    void subscribe(std::shared_ptr<Velka::SoftwareUpdateObserver> observer) override;
    void check_upgrade(const std::vector<Velka::SoftwareInfo>& offer) override;
    void start_download(const std::string& url, const std::string& user, const std::string& password,
                        const std::string& fourth, const std::string& fifth) override;
    void pause_download(const std::string& id) override;
    void resume_download(const std::string& id) override;
    void start_install(const std::string& id) override;
    void start_upload(int id, const std::string& name, int size) override;
    void upload_chunk(int chunk, const std::string& data) override;
    void end_upload(int id, const std::string& name) override;

    // Completions of this emitter's download, on the reactor thread; those of
    // a download it has since replaced or cancelled are ignored. A write
    // error number says the download ended at a write to the partial file
    // that failed.
    void on_download_succeeded(const void* query);
    void on_download_failed(const void* query, int code, const std::string& text, int write_error = 0);

private:
    bool hw_is_compatible(const std::vector<Velka::SoftwareInfo>& offer);
    void stop_transfer();
    void close_upload();
    void check_package(const std::string& success_message);
    void on_package_checked(bool ok, const std::string& reason, const std::string& success_message);

    SoftwareUpdateManager* manager_;
    std::string final_path_ = software_package::final_path;
    std::string partial_path_ = software_package::partial_path;
    std::shared_ptr<Velka::SoftwareUpdateObserver> observer_;
    std::shared_ptr<jn::http::Request> query_;
    // Set only once a whole package has arrived and passed its check; a new
    // transfer clears it.
    bool image_complete_ = false;
    int upload_fd_ = -1;
    // From start_upload until its end is accepted or a download replaces it.
    bool upload_in_progress_ = false;
    int expected_size_ = 0;
    uint64_t received_size_ = 0;
    std::string version_;
    std::shared_ptr<SoftwareUpdateFlag> incompatible_flag_;
    std::function<void()> install_started_;
    std::string product_;
    socklib::Listener& listener_;
    std::unique_ptr<software_package::PackageCheck> check_;
};
