// The codec's control surface of the camera, and the hub through which the
// camera's services reach the codec.
//
// The velka server hands the codec's calls to it; it turns them into calls on
// the director, video control, the detector and tracker clients, the
// diagnostics overlay, the overlay control, the metadata stream and the LEDs.
// What the services report (crops, HDMI addresses, board health, metadata,
// director state and the rest) goes back through the observer that the codec
// subscribed; without one every report is dropped.
//
// Numbers from the codec are checked where they enter: a value that is not a
// number, or one outside what a camera can show, is refused with a log line
// and changes nothing. The codec calls as often as it likes: each kind of
// line it causes is written at most once an interval, and text it chose is
// shown escaped and cut.
//
// Owned by the application through a shared pointer; the velka server and
// the metrics client hold further ones. Reactor thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camcore/KorvaneDiagnostics.h"
#include "camcore/KorvanePlatformMetricsClient.h"
#include "director/Config.h"
#include "director/Director.h"
#include "director/Framing.h"
#include "director/RegionOfInterest.h"
#include "director/RoomAnalyticsListener.h"
#include "director/RotatedRectangle.h"
#include "director/Scheduler.h"
#include "velka_interfaces/korvane_controller.h"
#include "velka_interfaces/korvane_observer.h"
#include "velka_interfaces/records.h"

class KorvaneDetectorClient;
class KorvaneFaceRecService;
class KorvaneHdmiObserver;
class KorvaneOverlay;
class KorvaneOverlayControl;
class KorvaneTrackerClient;
class KorvaneVideoControl;
enum LensSelection : int32_t;

namespace ConferenceControl {
class VoiceFollowMetaData;
}

class KorvaneControlPanel : public Velka::KorvaneController,
                            public director::RoomAnalyticsListener,
                            public KorvanePlatformMetricsReports {
public:
    // The EEPROM devices of the lenses W, R, C and L, in that order.
    static constexpr const char* LENS_EEPROMS[4] = {"sb1_production", "sb2_production", "sb3_production",
                                                    "sb4_production"};
    static constexpr const char* LENS_PARTITION = "proddata_lc";
    // How long a startup record waits for a codec before it looks again.
    static constexpr std::chrono::nanoseconds STARTUP_METRICS_RETRY{1'000'000'000};

    KorvaneControlPanel(director::Scheduler& scheduler, director::Director& director,
                        KorvaneDetectorClient& detectorClient, KorvaneOverlay& overlay,
                        KorvaneOverlayControl& overlayControl, KorvaneVideoControl& videoControl,
                        KorvaneFaceRecService& faceRecService, KorvaneTrackerClient& trackerClient,
                        KorvaneDiagnostics& diagnostics, KorvaneHdmiObserver& hdmiObserver,
                        ConferenceControl::VoiceFollowMetaData& metadataStream, director::Config const& config);
    // Touches none of the services: the last shared owner may let go of the
    // panel after some of them are gone.
    ~KorvaneControlPanel() override;
    KorvaneControlPanel(KorvaneControlPanel const&) = delete;
    KorvaneControlPanel& operator=(KorvaneControlPanel const&) = delete;

    // Velka::KorvaneController, called by the codec through the velka server.
    void subscribe(std::shared_ptr<Velka::KorvaneObserver> observer) override;
    void start_tracking() override;
    void stop_tracking() override;
    void start_diagnostics(Velka::DiagnosticMode mode) override;
    void start_background_mode() override;
    void start_background_mode_keep_framing() override;
    void set_far_end_vad(bool active) override;
    void ramp(Velka::CameraPipeline pipeline, Velka::Ramp const& ramp) override;
    void request_voicefollow_metrics() override;
    void request_platform_metrics() override;
    void set_local_mute(bool muted) override;
    void set_closeup_enabled(bool enabled) override;
    void set_call_state(Velka::CallState state) override;
    void set_framing(Velka::CameraPipeline pipeline, Velka::Framing const& framing) override;
    void standby_on() override;
    void standby_off() override;
    // Asks for a boot and ends the process with SIGTERM.
    void reboot() override;
    void set_call_led(Velka::CameraCallLedState state) override;
    void set_system_led(int state) override;
    void set_config_parameter(std::string const& name, float value) override;
    // The same, telling whether the value was taken: false when the key is
    // unknown or its owner refused the value, and then nothing changed.
    bool apply_config_parameter(std::string const& name, float value);
    void set_whiteboard_preset(Velka::Framing const& framing, float distance) override;
    void selfview_on() override;
    void selfview_off() override;
    void request_status() override;
    void set_face_label(int faceId, std::string const& label, std::string const& userId) override;
    void set_facerec_status(int faceId, Velka::FacerecStatus status) override;
    void request_complete_metadata() override;
    void head_detect_response(int request, std::vector<Velka::HeadDetection> const& detections) override;
    void create_snapshot(std::string const& name) override;
    void set_korvane_variant(int variant) override;
    void set_main_source_status(Velka::MainSourceStatus status) override;
    void estimate_panorama(float distance) override;
    void panorama_on() override;
    void panorama_off() override;
    void set_camera_config(Velka::CameraConfig const& config) override;
    void set_panorama_framings(Velka::Framing const& left, Velka::Framing const& right) override;
    void activate_panorama_framings() override;
    void set_view_limits(Velka::Framing const& limits) override;
    void clear_view_limits() override;

    // director::RoomAnalyticsListener, called by the director.
    void on_face_count(int count) override;
    void on_engagement(bool engaged) override;

    // KorvanePlatformMetricsReports, called by the metrics client. The
    // board-health record is kept for the codec's request; the startup
    // record reaches the first codec once per process, waiting for one; the
    // error record goes to the codec present.
    void on_platform_metrics(Velka::KorvanePlatformMetrics const& metrics) override;
    void on_platform_startup_metrics(Velka::KorvanePlatformStartupMetrics const& metrics) override;
    void on_platform_error_metrics(Velka::KorvanePlatformErrorMetrics const& metrics) override;

    // Reports from the services; each reaches the codec only while one is
    // subscribed.
    // The HDMI observer's addresses of TX 1 and TX 2; only a change of the
    // first digit since the last report to this codec is sent.
    void report_source_physical_address(Velka::SourcePhysicalAddress primary, Velka::SourcePhysicalAddress secondary);
    // Video control's crop of a pipeline, on the sensor of that camera
    // index, as a framing; also refreshes the detector's white balance.
    void onCrop(int pipeline, int cameraIndex, director::RotatedRectangle const& rectangle);
    void report_ultrasound_level(float level);
    void report_director_state(Velka::DirectorState state);
    void onThumbnail(Velka::FaceRecThumbnails const& thumbnails);
    void onHeadDetectRequest(int request, std::vector<uint8_t> const& image);
    void report_camera_lighting_conditions(Velka::LightingConditions conditions);
    // The bytes travel as they are, zero bytes included.
    void report_metadata(std::vector<unsigned char> const& bytes);
    void onSnapshot(std::string const& first, std::string const& second);

    // The codec link, from the velka server and the pairing server.
    void pairingUp();
    void pairingDown();
    // A codec command proves that the link is up.
    void pairingConfirmed();
    // Drops the observer and stops the reports that only a codec wants.
    void onDisconnect();

    // For the application and the "director" console command.
    bool hasObserver() const { return observer_ != nullptr; }
    bool is_tracking() const { return tracking_; }
    bool is_selfview_on() const { return selfview_; }
    bool is_standby_on() const { return standby_; }
    bool is_incall() const { return callState_ != 0; }
    bool is_dual_pipeline() const;
    void selectLens(LensSelection lens);
    // Normalised sensor units and degrees; a NaN roll compensates the tilt.
    void setCrop(int pipeline, char lens, float x, float y, float width, float roll);
    void setRegionsOfInterest(std::vector<director::RegionOfInterest> const& rois);
    void setMuted(bool muted);
    void recordAudio(int duration, int channel);
    std::string getConfig() const;
    std::string getDirectorStatus();
    std::string getVideoStatus() const;
    std::string getTrackerClientStatus() const;
    std::string getDetectorClientStatus() const;
    std::string getStatistics() const;
    void setMotionVisualization(bool on);
    // Only the overlay; tracking and the video mode stay.
    void stopDiagnostics();
    void power_sensors_on();
    void power_sensors_off();
    void startCalibrationMode();
    // Starts the director with the diagnostics overlay in `mode`.
    void startDiagnostics(KorvaneDiagnostics::Mode mode);
    void start_background_mode(bool keepFraming);

    // The lens calibration from the sensor boards' EEPROMs, into the product
    // configuration. All sixteen values are read and checked first and
    // applied together with one rewrite of the calibration file; false, with
    // nothing changed, when a value is missing or not a number the lens can
    // take.
    bool load_eeprom_lens_calibration();
    bool load_eeprom_lens_calibration(director::Config& config);

private:
    struct Lines;

    void confirmPairing();
    void consider_start_or_stop_metadata();
    void send_wb_params_to_detector();
    void publish_platform_startup_metrics();
    void startDirector(KorvaneDiagnostics::Mode diagnosticsMode, bool keepFraming, bool background);

    director::Scheduler& scheduler_;
    director::Director& director_;
    KorvaneDetectorClient& detectorClient_;
    KorvaneOverlay& overlay_;
    KorvaneOverlayControl& overlayControl_;
    KorvaneVideoControl& videoControl_;
    KorvaneFaceRecService& faceRecService_;
    KorvaneTrackerClient& trackerClient_;
    KorvaneDiagnostics& diagnostics_;
    KorvaneHdmiObserver& hdmiObserver_;
    ConferenceControl::VoiceFollowMetaData& metadataStream_;
    director::Config const& config_;

    std::shared_ptr<Velka::KorvaneObserver> observer_;
    int lastPrimaryAddress_ = -1;
    int lastSecondaryAddress_ = -1;
    // What the log last said of them: each new codec is told the addresses,
    // but the log shows only their changes, however often codecs subscribe.
    int loggedPrimaryAddress_ = -1;
    int loggedSecondaryAddress_ = -1;
    bool tracking_ = false;
    int callState_ = 0;
    bool selfview_ = false;
    bool standby_ = false;
    bool nameLabelsReceived_ = false;
    bool dummyNameLabels_ = false;
    Velka::KorvanePlatformMetrics platformMetrics_;
    Velka::KorvanePlatformStartupMetrics startupMetrics_;
    bool startupMetricsPublished_ = false;
    Velka::KorvanePlatformErrorMetrics errorMetrics_;
    // The wait for a codec to send the startup record to; set while one is
    // scheduled.
    std::unique_ptr<director::Token> startupRetry_;
    std::unique_ptr<Lines> lines_;
    // Whether the current subscription's line was written; the address
    // reports that follow it are written with it.
    bool subscriptionLogged_ = true;
    // Set while a status request reports the crops: their lines are the
    // request's, written only when its limiter let the request's through.
    bool reportingStatus_ = false;
    bool statusLogged_ = false;
};
