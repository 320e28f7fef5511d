#include "camcore/VoiceFollowMetaData.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <random>

#include "director/Crop.h"
#include "director/SensorArea.h"
#include "logging/pii.h"

namespace ConferenceControl {

namespace {

constexpr uint32_t MAX_ENTRIES = METADATA_MAX_ROIS;
constexpr size_t MAX_NAME = METADATA_NAME_SIZE;
constexpr size_t MAX_UUID = METADATA_UUID_SIZE - 1;
constexpr int STALE_TICKS = 119;
constexpr float SIGNIFICANT_MOVE = 0.1f;
constexpr float COORD_LIMIT = 30.0f;
constexpr uint32_t COMPLETE_EVERY = 100;

int camera_index(char letter)
{
    switch (letter) {
    case 'W': return 0;
    case 'L': return 1;
    case 'R': return 2;
    case 'C': return 3;
    default: return 0;
    }
}

int croptype_of(director::FramingType type)
{
    switch (type) {
    case director::NoType: return 0;
    case director::FullOverview: return 1;
    case director::LimitedOverview: return 1;
    case director::Widescope: return 2;
    case director::TraditionalCloseUp: return 3;
    case director::ConversationCloseUp: return 4;
    case director::ClusterCloseUp: return 5;
    case director::WhiteboardPreset: return 6;
    case director::CloseupPreset: return 7;
    case director::Manual: return 8;
    }
    return 0;
}

std::string make_dummy_name(int id)
{
    return "dummy-name-" + std::to_string(id);
}

std::string make_dummy_uuid(int seed, int id)
{
    std::string uuid = "01234567-89ab-cdef-1234-abcdabcdabcd";
    const std::string digits = std::to_string(seed);
    const size_t k = std::min<size_t>(digits.size(), 8);
    uuid.replace(0, k, digits, 0, k);
    const std::string tail = std::to_string(id);
    if (tail.size() <= uuid.size())
        uuid.replace(uuid.size() - tail.size(), tail.size(), tail);
    return uuid;
}

int draw_seed()
{
    std::random_device device;
    std::mt19937 generator(device());
    return std::uniform_int_distribution<int>(0, 2147483647)(generator);
}

// What the encoding can carry: 32 hexadecimal digits, dashes anywhere.
bool is_uuid_text(const std::string& text)
{
    size_t digits = 0;
    for (char c : text) {
        if (c == '-')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        ++digits;
    }
    return digits == 32;
}

// NaN fails both comparisons.
bool within_range(float v)
{
    return v >= -COORD_LIMIT && v <= COORD_LIMIT;
}

bool valid_coord(const metadata_coord& c)
{
    return within_range(c.cx) && within_range(c.cy) && within_range(c.w) && within_range(c.h);
}

metadata_coord coord_of(const director::SensorArea& area)
{
    return {area.centerX(), area.centerY(), area.width(), area.height()};
}

void zero(metadata_packet& packet)
{
    std::memset(static_cast<void*>(&packet), 0, sizeof packet);
}

} // namespace

VoiceFollowMetaData::VoiceFollowMetaData(const director::Framing& initial, SendFunction send, logging::Logger& logger,
                                         bool audio_tracking)
    : current_framing(initial), initial_framing(initial), send(std::move(send)), logger(logger),
      audio_tracking(audio_tracking), dummy_uuid_seed(draw_seed())
{
    logger.debug(9, "{}", "tx-metadata: VoiceFollowMetaData created");
}

VoiceFollowMetaData::~VoiceFollowMetaData() = default;

std::vector<unsigned char> VoiceFollowMetaData::on_framing(const director::Framing& framing)
{
    if (framing == current_framing)
        return {};
    const bool camera_changed = framing.getCameraId() != current_framing.getCameraId();
    current_framing = framing;
    if (!running)
        return {};
    logger.debug(3, "tx-metadata {} framing type {}", __func__, framing.getFramingTypeAsString());
    // Region positions are relative to the camera's sensor: on another camera
    // every region has moved.
    return generate_metadata(camera_changed ? Complete : CropOnly);
}

void VoiceFollowMetaData::on_regions_of_interest(const std::vector<director::RegionOfInterest>& rois)
{
    if (!running)
        return;
    logger.debug(9, "tx-metadata: {} roi_cnt {}  calc: {}", __func__, roi_report_count,
                 roi_report_count % COMPLETE_EVERY);
    store_new_roi(rois);
    if (roi_report_count % COMPLETE_EVERY == 0 || complete_requested) {
        send_complete();
    } else {
        if (calculate_deltas())
            send_rois();
        update_current_roi();
        update_uuid_cache();
    }
    ++roi_report_count;
}

void VoiceFollowMetaData::on_main_source_status(MainSourceStatus status)
{
    logger.debug(3, "tx-metadata {} status: {}", __func__, static_cast<int>(status));
    main_source_status = status;
    request_send_complete();
}

void VoiceFollowMetaData::request_send_complete()
{
    logger.debug(3, "tx-metadata: {} Running {}", __func__, running);
    if (running)
        complete_requested = true;
}

void VoiceFollowMetaData::set_transmit_identities_enabled(bool enabled)
{
    logger.debug(3, "tx-metadata {} is_running {}", __func__, running);
    transmit_identities = enabled;
    request_send_complete();
}

void VoiceFollowMetaData::start(bool dummy)
{
    logger.debug(3, "tx-metadata {} is_running {}", __func__, running);
    if (running)
        return;
    reset();
    dummy_names = dummy;
    running = true;
}

void VoiceFollowMetaData::stop()
{
    logger.debug(3, "tx-metadata {} is_running {}", __func__, running);
    if (!running)
        return;
    current_rois.clear();
    send_crops_and_rois();
    reset();
    running = false;
}

void VoiceFollowMetaData::reset()
{
    current_framing = initial_framing;
    current_rois.clear();
    new_rois.clear();
    uuid_cache.clear();
    crop_seq = 0;
    roi_seq = 0;
    roi_report_count = 0;
}

void VoiceFollowMetaData::send_complete()
{
    logger.debug(3, "tx-metadata: {} Running {}", __func__, running);
    store_current_roi();
    send_crops_and_rois();
    update_uuid_cache();
    complete_requested = false;
}

void VoiceFollowMetaData::send_crops_and_rois()
{
    logger.debug(3, "tx-metadata {}", __func__);
    std::vector<unsigned char> bytes = generate_metadata(Complete);
    send(bytes);
}

void VoiceFollowMetaData::send_rois()
{
    logger.debug(3, "tx-metadata {}", __func__);
    std::vector<unsigned char> bytes = generate_metadata(Delta);
    send(bytes);
}

bool VoiceFollowMetaData::sensor_coord(const director::RegionOfInterest& region, metadata_coord& coord) const
{
    coord = coord_of(region.toSensorArea(current_framing.getCameraTraits()));
    if (valid_coord(coord))
        return true;
    logger.warning("tx-metadata::{} roi id {} is outside the sensor range, left out: cx {} cy: {} w: {} h: {}",
                   __func__, region.getId(), coord.cx, coord.cy, coord.w, coord.h);
    return false;
}

void VoiceFollowMetaData::store_new_roi(const std::vector<director::RegionOfInterest>& rois)
{
    new_rois.clear();
    metadata_coord coord;
    for (const director::RegionOfInterest& roi : rois) {
        // A region the codec could not be told about is treated as absent,
        // so that it is deleted there and sent again once it is valid.
        if (!sensor_coord(roi, coord))
            continue;
        const int id = roi.getId();
        director::RegionOfInterest& stored = new_rois.insert_or_assign(id, roi).first->second;
        if (!dummy_names)
            continue;
        if (stored.getLabel().empty())
            stored.setLabel(make_dummy_name(id));
        if (stored.getUserId().empty())
            stored.setUserId(make_dummy_uuid(dummy_uuid_seed, id));
    }
}

void VoiceFollowMetaData::store_current_roi()
{
    current_rois = new_rois;
}

bool VoiceFollowMetaData::calculate_deltas()
{
    delta_rois.clear();
    deleted_rois.clear();
    for (const auto& [id, roi] : new_rois) {
        auto current = current_rois.find(id);
        if (current == current_rois.end() || significant_change(current->second, roi))
            add_roi_to_delta(roi);
    }
    for (const auto& [id, roi] : current_rois)
        if (!new_rois.count(id))
            add_roi_to_delete_delta(roi);
    return !delta_rois.empty() || !deleted_rois.empty();
}

bool VoiceFollowMetaData::significant_change(const director::RegionOfInterest& old_roi,
                                             const director::RegionOfInterest& new_roi) const
{
    if (old_roi.getLabel() != new_roi.getLabel() || old_roi.getUserId() != new_roi.getUserId() ||
        old_roi.isSpeaking() != new_roi.isSpeaking() || old_roi.isFaceVisible() != new_roi.isFaceVisible())
        return true;
    const director::CameraTraits& camera = current_framing.getCameraTraits();
    const director::SensorArea a = old_roi.toSensorArea(camera);
    const director::SensorArea b = new_roi.toSensorArea(camera);
    if (std::hypot(a.centerX() - b.centerX(), a.centerY() - b.centerY()) > SIGNIFICANT_MOVE)
        return true;
    return (old_roi.getTicksSinceFacedetect() > STALE_TICKS) != (new_roi.getTicksSinceFacedetect() > STALE_TICKS);
}

void VoiceFollowMetaData::add_roi_to_delta(const director::RegionOfInterest& roi)
{
    delta_rois.insert_or_assign(roi.getId(), roi);
}

void VoiceFollowMetaData::add_roi_to_delete_delta(const director::RegionOfInterest& roi)
{
    deleted_rois.insert_or_assign(roi.getId(), roi);
}

void VoiceFollowMetaData::update_current_roi()
{
    // A region compares against what was last sent, so that small movements
    // add up until they pass the threshold.
    RoiMap next;
    for (const auto& [id, roi] : new_rois) {
        auto previous = current_rois.find(id);
        if (previous != current_rois.end() && !delta_rois.count(id))
            next.emplace(id, previous->second);
        else
            next.emplace(id, roi);
    }
    current_rois.swap(next);
}

void VoiceFollowMetaData::update_uuid_cache()
{
    uuid_cache.clear();
    for (const auto& [id, roi] : new_rois)
        update_uuid_in_cache(id, roi.getUserId());
}

void VoiceFollowMetaData::update_uuid_in_cache(int id, const std::string& uuid)
{
    logger.debug(9, "tx-metadata {} id={} uuid={}", __func__, id, pii::Pii<std::string>(uuid));
    uuid_cache[id] = uuid;
}

bool VoiceFollowMetaData::id_and_uuid_exists_in_cache(int id, const std::string& uuid) const
{
    auto found = uuid_cache.find(id);
    return found != uuid_cache.end() && found->second == uuid;
}

std::string VoiceFollowMetaData::to_transmittable(const std::string& value, const std::string& dummy) const
{
    std::string result = transmit_identities ? value : std::string();
    if (result.empty() && dummy_names)
        return dummy;
    return result;
}

void VoiceFollowMetaData::fill_crops(metadata_packet& packet)
{
    packet.type = METADATA_TYPE_CROPS;
    packet.seq = static_cast<int32_t>(crop_seq++);
    packet.crops.count = 1;
    metadata_crop& crop = packet.crops.crops[0];
    crop.camera = camera_index(current_framing.getCameraId());
    crop.croptype = main_source_status == MainSource ? croptype_of(current_framing.getFramingType()) : 0;
    crop.assignment = 0;
    crop.coord = coord_of(current_framing.toCrop());
    crop.roll = current_framing.getRollAngle();
    logger.debug(3,
                 "tx-metadata::{} crop seq {} croptype: {} assignment: {} cx {:.3f} cy: {:.3f} w: {:.2f} h: {:.3f} "
                 "roll: {:.1f}",
                 __func__, packet.seq, crop.croptype, crop.assignment, crop.coord.cx, crop.coord.cy, crop.coord.w,
                 crop.coord.h, crop.roll);
    if (!std::isfinite(crop.roll)) {
        logger.warning("tx-metadata::{} crop roll {} is not a number, sent as 0", __func__, crop.roll);
        crop.roll = 0;
    }
    if (!valid_coord(crop.coord)) {
        // The regions still travel; the codec keeps the crop it knows.
        logger.warning("tx-metadata::{} crop is outside the sensor range, left out", __func__);
        packet.type = 0;
    }
}

bool VoiceFollowMetaData::fill_entry(metadata_roi& entry, const director::RegionOfInterest& region, ReportType report)
{
    std::memset(static_cast<void*>(&entry), 0, sizeof entry);
    if (!sensor_coord(region, entry.coord))
        return false;
    const int id = region.getId();
    entry.speaking = region.isSpeaking();
    entry.visible = region.isFaceVisible();
    entry.stale = region.getTicksSinceFacedetect() > STALE_TICKS;
    entry.dist = region.distance();
    entry.id = id;
    if (!std::isfinite(entry.dist)) {
        logger.warning("tx-metadata::{} roi id {} distance {} is not a number, sent as 0", __func__, id, entry.dist);
        entry.dist = 0;
    }
    std::string name = to_transmittable(region.getLabel(), make_dummy_name(id)).substr(0, MAX_NAME);
    std::string uuid = to_transmittable(region.getUserId(), make_dummy_uuid(dummy_uuid_seed, id)).substr(0, MAX_UUID);
    bool uuid_sendable = true;
    if (!uuid.empty() && !is_uuid_text(uuid)) {
        logger.warning("tx-metadata::{} uuid '{}' of id {} is not a uuid, sent without it", __func__,
                       pii::Pii<std::string>(uuid), id);
        uuid.clear();
        uuid_sendable = false;
    }
    // An identity the codec never received cannot be known there.
    if (report == Delta && uuid_sendable && !region.getUserId().empty() &&
        id_and_uuid_exists_in_cache(id, region.getUserId())) {
        name.clear();
        uuid.clear();
        entry.cached = true;
        logger.debug(3, "tx-metadata::{} uuid '{}' in cache, sending id only {}", __func__,
                     pii::Pii<std::string>(region.getUserId()), id);
    }
    std::memcpy(entry.name, name.data(), name.size());
    std::memcpy(entry.uuid, uuid.data(), uuid.size());
    entry.name_len = 0;
    logger.debug(3,
                 "tx-metadata::{} metadataRoi : seq {} id: {} speaking {} visible: {} stale {} cx {:.3f} cy: {:.3f} "
                 "w: {:.3f} h: {:.3f} dist: {:.2f} cached {} uuid '{}' name '{}'",
                 __func__, roi_seq - 1, id, entry.speaking, entry.visible, entry.stale, entry.coord.cx, entry.coord.cy,
                 entry.coord.w, entry.coord.h, entry.dist, entry.cached, pii::Pii<std::string>(uuid),
                 pii::Pii<std::string>(name));
    return true;
}

std::vector<unsigned char> VoiceFollowMetaData::generate_metadata(ReportType report)
{
    size_t count = 0;
    metadata_packet& crops = packets[count++];
    zero(crops);
    fill_crops(crops);

    const RoiMap* source = nullptr;
    if (report == Complete)
        source = &current_rois;
    else if (report == Delta && !delta_rois.empty())
        source = &delta_rois;
    if (source) {
        metadata_packet& packet = packets[count++];
        zero(packet);
        packet.type = METADATA_TYPE_ROIS;
        packet.seq = static_cast<int32_t>(roi_seq++);
        metadata_rois& rois = packet.rois;
        rois.complete = report == Complete;
        rois.audio_tracking = audio_tracking;
        logger.debug(3, "tx-metadata::{} Roi seq {} complete {} entries {} audio_tracking {}", __func__, packet.seq,
                     rois.complete, std::min<size_t>(source->size(), MAX_ENTRIES), rois.audio_tracking);
        uint32_t filled = 0;
        for (const auto& [id, region] : *source) {
            if (filled == MAX_ENTRIES) {
                logger.warning("{} {} exceeds max {} number of Rois truncating ({})", __func__,
                               report == Delta ? "delta" : "complete", MAX_ENTRIES, source->size());
                break;
            }
            if (fill_entry(rois.rois[filled], region, report))
                ++filled;
        }
        rois.entries = filled;
    }

    if (report == Delta) {
        for (const auto& [id, region] : deleted_rois) {
            if (count >= MAX_PACKETS) {
                logger.warning("tx-metadata::{} metadataRoiDelete max exceeded id: {} not deleted", __func__, id);
                continue;
            }
            metadata_packet& packet = packets[count++];
            zero(packet);
            packet.type = METADATA_TYPE_ROIS_DELETE;
            packet.seq = static_cast<int32_t>(roi_seq++);
            packet.rois_delete.id = id;
            logger.debug(3, "tx-metadata::{} metadataRoiDelete : seq {} id: {} n: {}", __func__, packet.seq, id, count);
        }
    }

    MetaDataEncodeStatus status = METADATA_ENCODE_OK;
    const size_t size = metadata_encode(buffer.data(), buffer.size(), packets.data(), count, &status);
    if (status != METADATA_ENCODE_OK)
        logger.error("tx-metadata encode failed, code: {}", static_cast<int>(status));
    return std::vector<unsigned char>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
}

} // namespace ConferenceControl
