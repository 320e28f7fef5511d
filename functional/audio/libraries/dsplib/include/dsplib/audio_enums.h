// Texts of the audio configuration vocabulary, parsers back to values, and
// the identity record of an audio connector. Stateless; every returned text
// is a static constant.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    AUD_CONNECTOR_DIRECTION_ANY = 2,
    AUD_CONNECTOR_VARIANT_MIC = 0,
    AUD_CONNECTOR_VARIANT_ANY = 14,
};
#define AUD_CONNECTOR_INDEX_ANY 0xFFFFFFFFu

typedef struct AudConnectorId {
    uint32_t direction; // 0 in, 1 out; 2 matches any in a pattern
    uint32_t variant;   // 0 to 13; 14 matches any in a pattern
    uint32_t index;     // 0xFFFFFFFF matches any in a pattern
    uint32_t subindex;  // 0xFFFFFFFF matches any in a pattern
} AudConnectorId;

// Value to text. The value is taken as unsigned; what happens outside the
// range is part of each function's contract: "undef", "" or an abort for a
// caller's programming error.
const char* getCrossfadeModeStr(int value);         // "undef" outside
const char* getAudConnectorVariantStr(int value);   // abort outside 0..14
const char* getAudConnectorDirectionStr(int value); // "undef" outside 0..1
const char* getToneRoleStr(int value);              // abort outside
const char* getAudioContentStr(int value);          // abort outside
const char* getSpeakerarrayVariantStr(int value);   // abort outside
const char* getAudStdTypeStr(int value);            // abort outside
const char* getAudFormatTypeStr(int value);         // abort outside
const char* getGatetypeStr(int value);              // abort outside
const char* getAudDtmfVariantTypeStr(int value);    // abort outside
const char* getInternalSpeakerModeStr(int value);   // abort outside
const char* getAlEchoctrlcnfStr(int value);         // "" outside
const char* getAlSpatialposStr(int value);          // "" outside
const char* getAlModeInStr(int value);              // "" outside
const char* getAlMixerModeStr(int value);           // "" outside
const char* getAlAgcModeStr(int value);             // "" outside

// Text to value; a text matching no name gives the catch-all value.
int getAudConnectorDirectionEnum(const char* text);
int getAudConnectorVariantEnum(const char* text);
int getAudConnectorSpatialPosEnum(const char* text);
int getSpeakerarrayVariantEnum(const char* text);
// These three accept any text that begins with a name.
int getCrossfadeModeEnum(const char* text);
int getToneRoleEnum(const char* text);
int getAudioContentEnum(const char* text);

// Copies src into dst (size bytes), replacing the first occurrence of
// pattern with name(0)|name(1)|...|name(count-1). 0 on success, -1 when dst
// was too small (it then holds as much as fitted, NUL-terminated).
int expandVariants(char* dst, int size, const char* src, const char* pattern, const char* (*name)(int), int count);
int expandConnectorVariants(char* dst, int size, const char* src, const char* pattern);
int expandCrossfadeModeVariants(char* dst, int size, const char* src, const char* pattern);
int expandToneRoleVariants(char* dst, int size, const char* src, const char* pattern);
int expandAudioContentVariants(char* dst, int size, const char* src, const char* pattern);
int expandSpeakerarrayVariants(char* dst, int size, const char* src, const char* pattern);

void setAudConnectorId(AudConnectorId* id, uint32_t direction, uint32_t variant, uint32_t index, uint32_t subindex);
int audConnectorIdsAreEqual(const AudConnectorId* a, const AudConnectorId* b);
int compareAudConnectorIds(const AudConnectorId* a, const AudConnectorId* b);
int audConnectorVariantIsMic(uint32_t variant);
int audConnectorIdSupportsEc(const AudConnectorId* id, int flag);
unsigned countMatchingConnectors(const AudConnectorId* ids, unsigned count, AudConnectorId pattern);
int input_port_id_first_input(int value);

// The audio publish/subscribe pipe: not provided in this system; every
// operation does nothing.
typedef struct audpipe audpipe;
typedef void (*audpipe_callback)(void* context, const void* data, unsigned size);
audpipe* audpipe_create(const char* name, ...);
int audpipe_has_subscriptions(audpipe* pipe);
void audpipe_publish(audpipe* pipe, const void* data, unsigned size);
int audpipe_subscribe(const char* name, audpipe_callback callback, void* context);
int audpipe_unsubscribe(const char* name, audpipe_callback callback, void* context);
int audpipe_unsubscribe_all(const char* name);
void audpipe_print_subscriptions(void);
int audpipe_list_publishers(void);
void audpipe_destroy(audpipe* pipe);
const char* audpipe_strerror(int error);

#ifdef __cplusplus
}
#endif
