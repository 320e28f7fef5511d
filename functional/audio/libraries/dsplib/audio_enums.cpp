/*
 * Translates between integer codes and text names through constant tables in which a code is the
 * index of its name. The name getters either return a fallback for a code outside the table or
 * treat it as a caller error, while the parsers search the same tables and return the index of
 * "undef" when nothing matches. The expand functions combine both ideas: they replace a
 * placeholder in a string with the joined names that one getter supplies. Further down, connector
 * ids are compared, classified and counted as four plain integers, and the audpipe functions are
 * inert, returning fixed results and keeping no state.
 */
#include "dsplib/audio_enums.h"

#include <cstdio>
#include <cstring>

#include "dsp_require.h"

namespace {

// The size is part of the type, so or_default can deduce it and sizeof can count the entries. It
// has to equal the number of names listed: a larger size would leave null pointers at the end,
// which a lookup would hand out as names.
template <size_t N>
using Table = const char* const[N];

// The order of the names is the numbering, so inserting or moving one changes the code of those
// after it as well as the hard-coded counts passed to the finders and expanders below.
Table<5> kCrossfadeMode = {"default", "minimal", "rampin", "none", "undef"};
Table<15> kConnectorVariant = {"mic",        "hdmi",       "intspkr",      "line",     "usbheadset",
                               "usbhandset", "beamformer", "speakerarray", "headset",  "bluetooth",
                               "arc",        "usb",        "software",     "ethernet", "undef"};
Table<3> kConnectorDirection = {"in", "out", "undef"};
Table<3> kToneRole = {"normal", "pairing", "undef"};
Table<8> kAudioContent = {"default",   "ultrasound", "activespeaker",         "presentation",
                          "offscreen", "ringtone",   "explicitly_positioned", "undef"};
Table<29> kSpeakerarrayVariant = {"none",        "spkarray-1",  "spkarray-2",  "spkarray-3",  "spkarray-4",
                                  "spkarray-5",  "spkarray-6",  "spkarray-7",  "spkarray-8",  "spkarray-9",
                                  "spkarray-10", "spkarray-11", "spkarray-12", "spkarray-13", "spkarray-14",
                                  "spkarray-15", "spkarray-16", "spkarray-17", "spkarray-18", "spkarray-19",
                                  "spkarray-20", "spkarray-21", "spkarray-22", "spkarray-23", "spkarray-24",
                                  "spkarray-25", "spkarray-26", "spkarray-27", "undef"};
// The last three entries are distinct codes: 39 gives "undef", 40 gives "LAST" and 41 gives
// "UNDEF".
Table<42> kAudStdType = {"off",
                         "uncomp8",
                         "g711MU_48",
                         "g711MU_56",
                         "g711MU_64",
                         "g711A_48",
                         "g711A_56",
                         "g711A_64",
                         "g722_48",
                         "g722_56",
                         "g722_64",
                         "g722_1_16",
                         "g722_1_24",
                         "g722_1_32",
                         "g722_1_24_32000",
                         "g722_1_32_32000",
                         "g722_1_48_32000",
                         "g728",
                         "g723_1",
                         "g729",
                         "g729A",
                         "g729AB",
                         "AACLD_48",
                         "AACLD_56",
                         "AACLD_64",
                         "AACLD_128",
                         "PCM16_256",
                         "Comfort noise",
                         "AACLC_48",
                         "AACLC_56",
                         "AACLC_64",
                         "AACLC_96",
                         "AACLC_128",
                         "RFC2833EVENT",
                         "L16_768",
                         "AACLC_48_44kHz",
                         "AACLD_FIXED_64",
                         "Opus",
                         "M2TS_PCM16",
                         "undef",
                         "LAST",
                         "UNDEF"};
// The repeated "undef" entries keep codes 15 to 17 inside the table, so they get a name instead of
// failing the range check. kGatetype and kDtmfVariant end in the same way.
Table<18> kAudFormatType = {"off",   "g711MU",      "g711A",  "g722",      "g722_1",    "g728",
                            "g729",  "g729A",       "g729AB", "PCM_Float", "PCM_Fixed", "PCM_M2ts",
                            "AACLD", "AACLD Fixed", "Opus",   "undef",     "undef",     "undef"};
Table<7> kGatetype = {"Remote Input", "Remote Output", "Local Input", "Local Output", "Tone Input", "undef", "undef"};
Table<4> kDtmfVariant = {"Audio-DTMF", "RFC2833-DTMF", "undef", "undef"};
Table<8> kSpatialPos = {"mono", "left", "right", "centre", "rearleft", "rearright", "unused", "undef"};
Table<5> kEchoctrlcnf = {"off", "on", "on+nr", "nr", "undef"};
Table<3> kModeIn = {"off", "on", "undef"};
Table<7> kMixerMode = {"fixed", "auto", "ZW", "Ombra", "EXT", "beam", "undef"};
Table<5> kAgcMode = {"off", "on", "onMax1", "musicMode", "undef"};
Table<5> kInternalSpeakerMode = {"off", "on", "ultrasound only", "headset", "undefined"};

template <size_t N>
const char* or_default(const Table<N>& t, int value, const char* fallback)
{
    // The cast turns a negative value into a very large one, so a single comparison rejects both
    // ends: -1 becomes 4294967295 and yields the fallback.
    return unsigned(value) < N ? t[unsigned(value)] : fallback;
}

// An out-of-range value here is a caller's programming error.
#define TABLE_OR_ABORT(t, value)                                                                                       \
    (DSP_REQUIRE(unsigned(value) < sizeof(t) / sizeof((t)[0]), "value in range of " #t), (t)[unsigned(value)])

// Whole-text match against names 0..count-1; `count` when none matches.
int find_exact(const char* const* t, int count, const char* text)
{
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(text, t[i]) == 0)
            return i;
    }
    // Callers pass the table length less one, so this result is the index of the closing "undef".
    // The text "undef" itself gives the same number, and a caller can't tell it from an unknown
    // name.
    return count;
}

// Matches when the text begins with a table name, so trailing characters are ignored: for the
// crossfade modes "minimal:20" gives 1, but the shorter "mini" gives 4, the count. The first hit
// wins, so a name that is the beginning of another would have to come after it.
int find_prefix(const char* const* t, int count, const char* text)
{
    for (int i = 0; i < count; ++i) {
        if (std::strncmp(text, t[i], std::strlen(t[i])) == 0)
            return i;
    }
    return count;
}

// Fills dst with the first size - 1 characters of src and returns the callers' "cut" result. It
// reads size bytes from src whatever its length, so src must hold at least that many including its
// terminator, and size must be positive; expandVariants checks both before it calls.
int cut(char* dst, int size, const char* src)
{
    std::memcpy(dst, src, size_t(size));
    dst[size - 1] = '\0';
    return -1;
}

} // namespace

extern "C" {

const char* getCrossfadeModeStr(int value)
{
    return or_default(kCrossfadeMode, value, "undef");
}
const char* getAudConnectorVariantStr(int value)
{
    // The range check runs before the lookup, and the table must be passed as an array, not a
    // pointer, because the macro takes its length with sizeof.
    return TABLE_OR_ABORT(kConnectorVariant, value);
}
const char* getAudConnectorDirectionStr(int value)
{
    // Any value but 0 and 1, negative ones included, gives "undef" without a range failure, unlike
    // the variant getter above.
    return unsigned(value) < 2 ? kConnectorDirection[value] : "undef";
}
const char* getToneRoleStr(int value)
{
    return TABLE_OR_ABORT(kToneRole, value);
}
const char* getAudioContentStr(int value)
{
    return TABLE_OR_ABORT(kAudioContent, value);
}
const char* getSpeakerarrayVariantStr(int value)
{
    return TABLE_OR_ABORT(kSpeakerarrayVariant, value);
}
const char* getAudStdTypeStr(int value)
{
    return TABLE_OR_ABORT(kAudStdType, value);
}
const char* getAudFormatTypeStr(int value)
{
    return TABLE_OR_ABORT(kAudFormatType, value);
}
const char* getGatetypeStr(int value)
{
    return TABLE_OR_ABORT(kGatetype, value);
}
const char* getAudDtmfVariantTypeStr(int value)
{
    return TABLE_OR_ABORT(kDtmfVariant, value);
}
const char* getInternalSpeakerModeStr(int value)
{
    return TABLE_OR_ABORT(kInternalSpeakerMode, value);
}
const char* getAlEchoctrlcnfStr(int value)
{
    return or_default(kEchoctrlcnf, value, "");
}
const char* getAlSpatialposStr(int value)
{
    return or_default(kSpatialPos, value, "");
}
const char* getAlModeInStr(int value)
{
    return or_default(kModeIn, value, "");
}
const char* getAlMixerModeStr(int value)
{
    return or_default(kMixerMode, value, "");
}
const char* getAlAgcModeStr(int value)
{
    return or_default(kAgcMode, value, "");
}

int getAudConnectorDirectionEnum(const char* text)
{
    if (std::strcmp(text, "out") == 0)
        return 1;
    if (std::strcmp(text, "in") == 0)
        return 0;
    // Unknown text maps to 2, which getAudConnectorDirectionStr turns back into "undef".
    return 2;
}
int getAudConnectorVariantEnum(const char* text)
{
    // 14 leaves out the closing "undef" at index 14, so a miss returns that index. The count must
    // follow the table if a name is added.
    return find_exact(kConnectorVariant, 14, text);
}
int getAudConnectorSpatialPosEnum(const char* text)
{
    return find_exact(kSpatialPos, 7, text);
}
int getSpeakerarrayVariantEnum(const char* text)
{
    return find_exact(kSpeakerarrayVariant, 28, text);
}
int getCrossfadeModeEnum(const char* text)
{
    return find_prefix(kCrossfadeMode, 4, text);
}
int getToneRoleEnum(const char* text)
{
    return find_prefix(kToneRole, 2, text);
}
int getAudioContentEnum(const char* text)
{
    return find_prefix(kAudioContent, 7, text);
}

// Copies src to dst with the first occurrence of pattern replaced by the names 0 to count - 1,
// joined with "|". Returns 0 on success and -1 when the text was cut or size is not positive; in
// the latter case dst is left untouched. With the tone roles, "a_%v_b" and pattern "%v" become
// "a_normal|pairing_b", 18 characters, so size must be at least 19. dst must not overlap src,
// which is still read after dst has been written.
int expandVariants(char* dst, int size, const char* src, const char* pattern, const char* (*name)(int), int count)
{
    if (size <= 0)
        return -1;
    const char* found = std::strstr(src, pattern);
    if (found == nullptr) {
        // Reported as cut even when the copy just fits; callers rely on a
        // spare byte.
        if (std::strlen(src) + 1 < size_t(size)) {
            // The strict comparison above means that "abcd" needs a size of 6 to get here; with 5
            // it is copied whole but still returns -1.
            std::strcpy(dst, src);
            return 0;
        }
        return cut(dst, size, src);
    }
    const size_t n = size_t(found - src);
    if (n + 1 >= size_t(size))
        return cut(dst, size, src);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
    // Offsets rather than pointers: a cut write reports more than it stored.
    const size_t room = size_t(size);
    size_t used = n;
    for (int i = 0; i < count; ++i) {
        used += size_t(std::snprintf(dst + used, room - used, "%s", name(i)));
        // snprintf returns the length it wanted to write, so used can pass room. Stopping here
        // keeps room - used from wrapping round to a huge size in the next call; dst already holds
        // terminated, shortened text.
        if (used >= room)
            return -1;
        if (i + 1 < count) {
            used += size_t(std::snprintf(dst + used, room - used, "|"));
            if (used >= room)
                return -1;
        }
    }
    const char* rest = found + std::strlen(pattern);
    used += size_t(std::snprintf(dst + used, room - used, "%s", rest));
    // used excludes the terminator, so used equal to room means that the last character was lost.
    return used < room ? 0 : -1;
}

// This and the wrappers below pass a count that stops before the table's "undef", which keeps it
// out of the expanded list and keeps each index within the range its getter accepts.
int expandConnectorVariants(char* dst, int size, const char* src, const char* pattern)
{
    return expandVariants(dst, size, src, pattern, getAudConnectorVariantStr, 14);
}
int expandCrossfadeModeVariants(char* dst, int size, const char* src, const char* pattern)
{
    return expandVariants(dst, size, src, pattern, getCrossfadeModeStr, 4);
}
int expandToneRoleVariants(char* dst, int size, const char* src, const char* pattern)
{
    return expandVariants(dst, size, src, pattern, getToneRoleStr, 2);
}
int expandAudioContentVariants(char* dst, int size, const char* src, const char* pattern)
{
    return expandVariants(dst, size, src, pattern, getAudioContentStr, 7);
}
int expandSpeakerarrayVariants(char* dst, int size, const char* src, const char* pattern)
{
    return expandVariants(dst, size, src, pattern, getSpeakerarrayVariantStr, 28);
}

// The values are stored unchecked, so the ANY constants can be set here to build a pattern for
// countMatchingConnectors.
void setAudConnectorId(AudConnectorId* id, uint32_t direction, uint32_t variant, uint32_t index, uint32_t subindex)
{
    id->direction = direction;
    id->variant = variant;
    id->index = index;
    id->subindex = subindex;
}

int audConnectorIdsAreEqual(const AudConnectorId* a, const AudConnectorId* b)
{
    return compareAudConnectorIds(a, b) == 0 ? 1 : 0;
}

// Orders ids by direction, then variant, index and subindex; the first differing field decides. So
// (0, 4, 0, 0) sorts after (0, 3, 9, 9). Fields are compared rather than subtracted because an
// unsigned difference would wrap.
int compareAudConnectorIds(const AudConnectorId* a, const AudConnectorId* b)
{
    const uint32_t fa[] = {a->direction, a->variant, a->index, a->subindex};
    const uint32_t fb[] = {b->direction, b->variant, b->index, b->subindex};
    for (int i = 0; i < 4; ++i) {
        if (fa[i] != fb[i])
            return fa[i] < fb[i] ? -1 : 1;
    }
    return 0;
}

int audConnectorVariantIsMic(uint32_t variant)
{
    return variant == AUD_CONNECTOR_VARIANT_MIC ? 1 : 0;
}

// Direction 0 is "in", and any other direction gives 0. For the four headset, handset and ethernet
// variants the flag and subindex play no part; they matter for variant 0 alone.
int audConnectorIdSupportsEc(const AudConnectorId* id, int flag)
{
    if (id->direction != 0)
        return 0;
    switch (id->variant) {
    case 4:  // usbheadset
    case 5:  // usbhandset
    case 8:  // headset
    case 13: // ethernet
        return 1;
    case 0: // mic: with the flag set only its first capsule
        return (flag == 0 || id->subindex == 0) ? 1 : 0;
    default: return 0;
    }
}

// Each ANY field in the pattern accepts whatever the id holds there, so a pattern of four ANY
// values returns count. The wildcard works one way: an ANY value stored in ids is compared as an
// ordinary number. With count 0 ids is not read.
unsigned countMatchingConnectors(const AudConnectorId* ids, unsigned count, AudConnectorId pattern)
{
    unsigned matches = 0;
    for (unsigned i = 0; i < count; ++i) {
        const AudConnectorId& id = ids[i];
        if ((pattern.direction == AUD_CONNECTOR_DIRECTION_ANY || pattern.direction == id.direction) &&
            (pattern.variant == AUD_CONNECTOR_VARIANT_ANY || pattern.variant == id.variant) &&
            (pattern.index == AUD_CONNECTOR_INDEX_ANY || pattern.index == id.index) &&
            (pattern.subindex == AUD_CONNECTOR_INDEX_ANY || pattern.subindex == id.subindex))
            ++matches;
    }
    return matches;
}

int input_port_id_first_input(int value)
{
    return value == 6 ? 0 : 2;
}

// Null is the normal result here, and the functions below ignore their arguments, so that null can
// be passed on to them. Subscribing returns 0 but does not keep the callback, which is therefore
// never called from here.
audpipe* audpipe_create(const char*, ...)
{
    return nullptr;
}
int audpipe_has_subscriptions(audpipe*)
{
    return 0;
}
void audpipe_publish(audpipe*, const void*, unsigned) {}
int audpipe_subscribe(const char*, audpipe_callback, void*)
{
    return 0;
}
int audpipe_unsubscribe(const char*, audpipe_callback, void*)
{
    return 0;
}
int audpipe_unsubscribe_all(const char*)
{
    return 0;
}
void audpipe_print_subscriptions(void) {}
int audpipe_list_publishers(void)
{
    return 0;
}
void audpipe_destroy(audpipe*) {}
const char* audpipe_strerror(int)
{
    return "Not implemented";
}
}
