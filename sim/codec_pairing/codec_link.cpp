/*
 * Plays the codec's end of a link to the camera. It connects over TLS with the camera's key
 * pinned, and its observers turn what the camera sends into lines of text for one report function.
 * When a session comes up, the link fetches the remote stubs, subscribes its observers and then
 * calls on_up. When a session ends or an attempt fails, it counts that and, if reconnecting was
 * asked for, arms a timer to connect again. The two describe functions word framings and metadata
 * for these reports.
 */
#include "codec_pairing/codec_link.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "camera-metadata-encdec/camera_metadata.h"
#include "director/Framing.h"
#include "director/ProductProfiles.h"
#include "velka_interfaces/korvane_observer.h"
#include "velka_interfaces/software_update_observer.h"

namespace codecsim {

namespace {

// Replaces OpenSSL's verdict on the chain with a comparison of keys. Depth counts up from the leaf
// at 0, and complaints about certificates above it are passed over. The leaf is accepted only if
// its public key equals the pinned one, so a self-signed certificate will do, and returning 0 ends
// the handshake.
int verify_pinned(int preverified, X509_STORE_CTX* store)
{
    (void)preverified;
    // Only the leaf decides: its key is the camera's or the peer is not.
    if (X509_STORE_CTX_get_error_depth(store) != 0)
        return 1;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    // The pinned key is the one pinned_client_context() stored on the context; the way to it leads
    // from the store to the connection and from there to its context.
    auto* pinned = static_cast<EVP_PKEY*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    X509* leaf = X509_STORE_CTX_get_current_cert(store);
    EVP_PKEY* presented = leaf ? X509_get0_pubkey(leaf) : nullptr;
    if (pinned && presented && EVP_PKEY_eq(pinned, presented) == 1) {
        // An error noted earlier, such as an unknown issuer, would otherwise remain as the
        // connection's verify result.
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    return 0;
}

const char* pipeline_name(int pipeline)
{
    return pipeline == 0 ? "main" : "second";
}

const char* director_state_name(Velka::DirectorState state)
{
    switch (state) {
    case Velka::DirectorState::startup: return "startup";
    case Velka::DirectorState::widescope: return "widescope";
    case Velka::DirectorState::local_overview: return "local_overview";
    case Velka::DirectorState::closeup: return "closeup";
    case Velka::DirectorState::sticky_preset: return "sticky_preset";
    }
    // Reached by a value outside the listed ones; leaving out a default lets the compiler warn
    // when an enumerator is not handled.
    return "unknown";
}

const char* lighting_name(Velka::LightingConditions conditions)
{
    switch (conditions) {
    case Velka::LightingConditions::initial: return "initial";
    case Velka::LightingConditions::good: return "good";
    case Velka::LightingConditions::low_light: return "low_light";
    case Velka::LightingConditions::bright_scene_with_faces: return "bright_scene_with_faces";
    }
    return "unknown";
}

// Holds its own copy of the report function and no pointer to the link, so the object itself may
// outlive the link in a shared_ptr. Whatever the report function refers to must then live as long.
class Observer : public Velka::KorvaneObserver {
public:
    explicit Observer(CodecLink::Report report) : report_(std::move(report)) {}

    void on_source_physical_address(Velka::CameraPipeline pipeline, const Velka::SourcePhysicalAddress& a) override
    {
        report_(fmt::format("physical_address {} {}.{}.{}.{}", pipeline_name(static_cast<int>(pipeline)), a.a, a.b, a.c,
                            a.d));
    }
    void on_voicefollow_metrics(const Velka::VoiceFollowMetrics& m) override
    {
        report_(fmt::format("voicefollow_metrics count_1={} count_2={} durations={}", m.count_1, m.count_2,
                            m.fov_durations.size()));
    }
    void on_platform_metrics(const Velka::KorvanePlatformMetrics& m) override
    {
        report_(fmt::format("platform_metrics revision={} uptime={} fpga={} ambient={} fan1={} roll={:.1f} "
                            "pitch={:.1f}",
                            m.revision, m.uptime, m.temp_mb_fpga, m.temp_mb_ambient, m.fan1, m.roll, m.pitch));
    }
    void on_platform_startup_metrics(const Velka::KorvanePlatformStartupMetrics& m) override
    {
        report_(fmt::format("platform_startup_metrics revision={} fatal_error='{}' crash_marker={} uptime={}",
                            m.revision, m.fatal_error, m.crash_marker, m.uptime));
    }
    void on_platform_error_metrics(const Velka::KorvanePlatformErrorMetrics& m) override
    {
        report_(fmt::format("platform_error_metrics {}={}", m.name, m.count));
    }
    void on_new_framing(Velka::CameraPipeline pipeline, const Velka::Framing& f) override
    {
        report_("framing " + describe_framing(static_cast<int>(pipeline), f.lens, f.pan, f.tilt, f.hfov, f.roll));
    }
    void on_face_count(int count) override { report_(fmt::format("face_count {}", count)); }
    void on_ultrasound_level(float level) override { report_(fmt::format("ultrasound_level {:.2f}", level)); }
    void on_status(const Velka::KorvaneStatus& s) override
    {
        report_(fmt::format("status standby={} sensors_on={}", s.standby, s.sensors_on));
    }
    void on_director_state(Velka::DirectorState state) override
    {
        report_(fmt::format("director_state {}", director_state_name(state)));
    }
    void on_face_thumbnails(const Velka::FaceRecThumbnails& t) override
    {
        report_(fmt::format("face_thumbnails {}", t.thumbnails.size()));
    }
    void on_head_detect_request(int request, const std::vector<unsigned char>& image) override
    {
        // Only the image's size is reported, not its bytes.
        report_(fmt::format("head_detect_request {} bytes={}", request, image.size()));
    }
    void on_camera_lighting_conditions(Velka::LightingConditions conditions) override
    {
        report_(fmt::format("lighting {}", lighting_name(conditions)));
    }
    void on_metadata(const std::string& metadata) override { report_("metadata " + describe_metadata(metadata)); }
    void on_snapshot(const std::string& first, const std::string& second) override
    {
        report_(fmt::format("snapshot '{}' bytes={}", first, second.size()));
    }

private:
    CodecLink::Report report_;
};

// Its lines begin with "update", which tells them apart from the control lines that go to the same
// report function.
class UpdateObserver : public Velka::SoftwareUpdateObserver {
public:
    explicit UpdateObserver(CodecLink::Report report) : report_(std::move(report)) {}

    void on_subscribe(const std::string& text) override { report_("update subscribed " + text); }
    void do_upgrade_peripheral() override { report_("update do_upgrade_peripheral"); }
    void on_download_succeeded() override { report_("update download_succeeded"); }
    void on_download_failed(int code, const std::string& text, int detail) override
    {
        report_(fmt::format("update download_failed {} '{}' {}", code, text, detail));
    }
    void on_verification_failed(const std::string& text) override
    {
        report_("update verification_failed '" + text + "'");
    }
    void on_download_paused(const std::string& text) override { report_("update download_paused " + text); }
    void on_download_resumed(const std::string& text) override { report_("update download_resumed " + text); }
    void on_install_progress(int progress) override { report_(fmt::format("update install_progress {}", progress)); }
    void on_install_failed(const std::string& text) override { report_("update install_failed '" + text + "'"); }
    void on_chunk_stored(int chunk) override { report_(fmt::format("update chunk_stored {}", chunk)); }

private:
    CodecLink::Report report_;
};

} // namespace

// The context takes its own reference on the key, so the caller still owns, and must free, the one
// it passed in. Null comes back for a null key, or when the context, the minimum version or the
// extra reference cannot be had. Release the result with free_pinned_client_context(), because
// SSL_CTX_free() alone would leave the key's reference behind.
SSL_CTX* pinned_client_context(EVP_PKEY* camera_key)
{
    if (!camera_key)
        return nullptr;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return nullptr;
    // The reference is taken last, so on either failure there is none to give back and freeing the
    // context is enough.
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 || EVP_PKEY_up_ref(camera_key) != 1) {
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_app_data(context, camera_key);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verify_pinned);
    // The camera may close without close_notify; that is a plain disconnect.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    return context;
}

// Call this only when no connection will do another handshake with the context: a connection keeps
// the context alive but not the key that verify_pinned() reads from it.
void free_pinned_client_context(SSL_CTX* context)
{
    if (!context)
        return;
    // The key has to be fetched while the context still exists.
    EVP_PKEY_free(static_cast<EVP_PKEY*>(SSL_CTX_get_app_data(context)));
    SSL_CTX_free(context);
}

// Only the offered types are added to the bus, and this happens before connect() can open a
// session. Control and update are independent: a link may offer both, one or neither.
CodecLink::CodecLink(socklib::Listener& reactor, const netaddr::netaddr& camera, SSL_CTX* context, Report report,
                     Offer offer)
    : reactor_(reactor), report_(std::move(report)), offer_(offer), transport_(reactor, camera, context),
      bus_(transport_), retry_(reactor), observer_(std::make_shared<Observer>(report_)),
      update_observer_(std::make_shared<UpdateObserver>(report_))
{
    if (offer_.control) {
        bus_.addTransmitType(velka::internal::typeIdKorvaneController());
        bus_.addReceiveType(velka::internal::typeIdKorvaneObserver());
    }
    if (offer_.update) {
        bus_.addTransmitType(velka::internal::typeIdSoftwareUpdater());
        bus_.addReceiveType(velka::internal::typeIdSoftwareUpdateObserver());
    }
}

CodecLink::~CodecLink()
{
    // The timer and the bus callbacks capture this, so both are shut off before the members go.
    retry_.disarm();
    bus_.disconnect();
}

void CodecLink::connect(bool reconnect)
{
    // Remembered for session_down(), which decides by it whether to try again.
    reconnect_ = reconnect;
    bus_.connect([this] { session_up(); }, [this] { session_down("error"); }, [this] { session_down("closed"); });
}

void CodecLink::disconnect()
{
    // Cleared before the bus is closed, so that a session_down() arriving from here on does not
    // arm the timer again.
    reconnect_ = false;
    retry_.disarm();
    bus_.disconnect();
    // An attempt that had not come up yet is dropped here without being counted or reported.
    if (up_) {
        up_ = false;
        ++downs;
        report_("link down (closed by the codec)");
    }
}

// Gives null without a session, when the session cannot transmit the type, or when the stub is not
// an I. Callers must check, since a link that is up may still lack one of the two interfaces.
template <typename I>
std::shared_ptr<I> CodecLink::stub(const std::string& type)
{
    const auto& session = bus_.getSession();
    if (!session || !session->canTransmit(type))
        return nullptr;
    return std::dynamic_pointer_cast<I>(session->getStub(type, 1, &velka::internal::VelkaTypeTraits<I>::createStub));
}

std::shared_ptr<Velka::KorvaneController> CodecLink::controller()
{
    return stub<Velka::KorvaneController>(velka::internal::typeIdKorvaneController());
}

std::shared_ptr<Velka::SoftwareUpdater> CodecLink::updater()
{
    return stub<Velka::SoftwareUpdater>(velka::internal::typeIdSoftwareUpdater());
}

void CodecLink::session_up()
{
    // The state and the count change first, so that code called from the report or from on_up
    // already finds the link up.
    up_ = true;
    ++ups;
    auto control = controller();
    auto update = updater();
    report_(fmt::format("link up control={} update={}", control != nullptr, update != nullptr));
    if (update)
        update->subscribe(update_observer_);
    if (control)
        control->subscribe(observer_);
    // Comes last, when the subscriptions have already been asked for.
    if (on_up)
        on_up();
}

// Serves both a lost session and an attempt that never came up; up_ tells them apart. Both add to
// downs, so it can exceed ups: two failed attempts followed by one session that is lost give ups 1
// and downs 3.
void CodecLink::session_down(const char* why)
{
    if (up_) {
        up_ = false;
        ++downs;
        report_(fmt::format("link down ({})", why));
    } else {
        ++downs;
        report_(fmt::format("link failed ({})", why));
    }
    // Passing true keeps the flag set, so a retry that fails arms the next one until disconnect()
    // is called. The timer also lets the current bus callback return before a new connect begins.
    if (reconnect_)
        retry_.arm(1000, [this] { connect(true); });
}

std::string describe_framing(int pipeline, char lens, float pan, float tilt, float hfov, float roll)
{
    std::string text = fmt::format("{} lens={} pan={:.3f} tilt={:.3f} hfov={:.3f} roll={:.3f}", pipeline_name(pipeline),
                                   lens, pan, tilt, hfov, roll);
    const std::string letters = "WCLR";
    // The crop is worked out only for a known lens letter, finite angles and a positive field of
    // view. Other input, such as lens X or a field of view of 0, still gets its raw values
    // printed, without a crop.
    if (letters.find(lens) == std::string::npos || !std::isfinite(pan) || !std::isfinite(tilt) ||
        !std::isfinite(hfov) || hfov <= 0)
        return text;
    const director::CameraTraits& camera = director::korvaneConfig().getCameraById(lens);
    const director::Crop crop =
        director::Framing(director::CameraCoordinate(pan, tilt, 5.0f), hfov, camera, director::NoType, roll).toCrop();
    return text + fmt::format(" crop=x:{:.3f} y:{:.3f} w:{:.3f}", crop.centerX(), crop.centerY(), crop.width());
}

// Builds one line from a metadata buffer: its size, then the decoded packets in their order, then
// a note if decoding failed. At most eight packets are shown, the room given to the decoder.
std::string describe_metadata(const std::string& bytes)
{
    std::vector<metadata_packet> packets(8);
    size_t decoded = 0;
    MetaDataDecodeStatus status = METADATA_DECODE_OK;
    const bool ok = metadata_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), packets.data(),
                                    packets.size(), &decoded, &status);
    std::string text = fmt::format("bytes={}", bytes.size());
    for (size_t i = 0; i < decoded; ++i) {
        const metadata_packet& p = packets[i];
        if (p.type == METADATA_TYPE_CROPS) {
            text += fmt::format(" crops(seq={}", p.seq);
            // The count comes from the packet, so the second condition keeps the index below the
            // maximum whatever the count says.
            for (uint32_t c = 0; c < p.crops.count && c < METADATA_MAX_CROPS; ++c) {
                const metadata_crop& crop = p.crops.crops[c];
                text += fmt::format(" [camera={} type={} x={:.3f} y={:.3f} w={:.3f} h={:.3f} roll={:.2f}]", crop.camera,
                                    crop.croptype, crop.coord.cx, crop.coord.cy, crop.coord.w, crop.coord.h, crop.roll);
            }
            text += ")";
        } else if (p.type == METADATA_TYPE_ROIS) {
            text += fmt::format(" rois(seq={} complete={} audio={}", p.seq, p.rois.complete, p.rois.audio_tracking);
            for (uint32_t r = 0; r < p.rois.entries && r < METADATA_MAX_ROIS; ++r) {
                const metadata_roi& roi = p.rois.rois[r];
                // Only the low byte of the id is printed, here and for a deletion, so the two can
                // be matched up in the text: 0x103 appears as 3 in both.
                text += fmt::format(" [id={} speaking={} visible={} x={:.3f} y={:.3f} w={:.3f} h={:.3f} dist={:.2f}]",
                                    roi.id & 0xff, roi.speaking, roi.visible, roi.coord.cx, roi.coord.cy, roi.coord.w,
                                    roi.coord.h, roi.dist);
            }
            text += ")";
        } else if (p.type == METADATA_TYPE_ROIS_DELETE) {
            text += fmt::format(" delete(id={})", p.rois_delete.id & 0xff);
        }
    }
    // Added after the loop, so packets decoded before the error are still shown.
    if (!ok)
        text += fmt::format(" undecodable(status={})", static_cast<int>(status));
    return text;
}

} // namespace codecsim
