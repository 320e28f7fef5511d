// Keeps the codec informed, in the camera metadata encoding, about the crop
// the camera shows and the people in it. Framing changes produce a report
// that is returned to the caller (video control passes it on); changes of
// the people go out through the send function. Between complete reports only
// what changed is sent, and a person's identity only when it is new to the
// codec. Lives on the reactor thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "camera-metadata-encdec/camera_metadata.h"
#include "director/Framing.h"
#include "director/RegionOfInterest.h"
#include "logging/logger.h"

namespace ConferenceControl {

class VoiceFollowMetaData {
public:
    enum ReportType { CropOnly = 0, Delta = 1, Complete = 2 };
    // Crop types are reported only while the codec shows this camera as its
    // main source.
    enum MainSourceStatus { NotMainSource = 0, MainSource = 1 };
    using SendFunction = std::function<void(std::vector<unsigned char>&)>;

    VoiceFollowMetaData(const director::Framing& initial, SendFunction send, logging::Logger& logger,
                        bool audio_tracking);
    VoiceFollowMetaData(const VoiceFollowMetaData&) = delete;
    VoiceFollowMetaData& operator=(const VoiceFollowMetaData&) = delete;

    // When running, the next list of regions produces a complete report.
    virtual void request_send_complete();
    virtual void set_transmit_identities_enabled(bool enabled);
    // `dummy` fills missing names and identities with generated ones.
    virtual void start(bool dummy);
    // Sends a last report without people, so the codec drops them all.
    virtual void stop();
    virtual ~VoiceFollowMetaData();

    // The report for a newly applied framing; empty when nothing changed or
    // the stream is stopped.
    std::vector<unsigned char> on_framing(const director::Framing& framing);
    void on_regions_of_interest(const std::vector<director::RegionOfInterest>& rois);
    void on_main_source_status(MainSourceStatus status);

private:
    using RoiMap = std::map<int, director::RegionOfInterest>;
    static constexpr size_t MAX_PACKETS = 21;
    static constexpr size_t BUFFER_SIZE = 1000;

    std::vector<unsigned char> generate_metadata(ReportType report);
    void fill_crops(metadata_packet& packet);
    bool fill_entry(metadata_roi& entry, const director::RegionOfInterest& region, ReportType report);
    void send_crops_and_rois();
    void send_rois();
    void send_complete();
    void store_new_roi(const std::vector<director::RegionOfInterest>& rois);
    bool calculate_deltas();
    bool significant_change(const director::RegionOfInterest& old_roi, const director::RegionOfInterest& new_roi) const;
    void add_roi_to_delta(const director::RegionOfInterest& roi);
    void add_roi_to_delete_delta(const director::RegionOfInterest& roi);
    void update_current_roi();
    void store_current_roi();
    void update_uuid_cache();
    void update_uuid_in_cache(int id, const std::string& uuid);
    bool id_and_uuid_exists_in_cache(int id, const std::string& uuid) const;
    std::string to_transmittable(const std::string& value, const std::string& dummy) const;
    // The region on the sensor of the current camera, or false (with a log
    // line) when it cannot travel: a coordinate outside the format's range
    // or not a number.
    bool sensor_coord(const director::RegionOfInterest& region, metadata_coord& coord) const;
    void reset();

    director::Framing current_framing;
    director::Framing initial_framing;
    SendFunction send;
    RoiMap current_rois;
    RoiMap new_rois;
    RoiMap delta_rois;
    RoiMap deleted_rois;
    uint32_t crop_seq = 0;
    uint32_t roi_seq = 0;
    logging::Logger& logger;
    std::map<int, std::string> uuid_cache;
    bool dummy_names = false;
    bool audio_tracking;
    uint32_t roi_report_count = 0;
    bool running = false;
    bool transmit_identities = true;
    MainSourceStatus main_source_status = MainSource;
    int dummy_uuid_seed;
    bool complete_requested = true;
    // A report is built and encoded in place; only the returned bytes are
    // allocated.
    std::array<metadata_packet, MAX_PACKETS> packets{};
    std::array<uint8_t, BUFFER_SIZE> buffer{};
};

} // namespace ConferenceControl
