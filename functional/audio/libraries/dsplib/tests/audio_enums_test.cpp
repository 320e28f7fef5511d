/*
 * Calls the C interface of audio_enums.h with fixed inputs and compares the results with texts and
 * numbers written out here, so a renamed or reordered value makes a row fail. The conversions in
 * both directions run from tables whose rows carry the function to call; expansion and connector
 * matching run step by step on local buffers and records. The tests share no data, so they can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dsplib/audio_enums.h"
#include "eventlog/eventlog.h"

namespace {

TEST(AudioEnums, ValueToText)
{
    struct Case {
        const char* (*fn)(int);
        int value;
        const char* want;
    };
    // The rows sit mostly at range edges. For the crossfade modes, 4 is the catch-all that the
    // parser also returns, while 7 and -1 lie outside; the three give the same "undef".
    const Case cases[] = {
        {getCrossfadeModeStr, 2, "rampin"},
        {getCrossfadeModeStr, 4, "undef"},
        {getCrossfadeModeStr, 7, "undef"},
        {getCrossfadeModeStr, -1, "undef"},
        {getAudConnectorVariantStr, 13, "ethernet"},
        {getAudConnectorVariantStr, 14, "undef"},
        {getAudConnectorDirectionStr, 1, "out"},
        {getAudConnectorDirectionStr, 2, "undef"},
        {getAudConnectorDirectionStr, 5, "undef"},
        {getToneRoleStr, 1, "pairing"},
        {getAudioContentStr, 6, "explicitly_positioned"},
        {getSpeakerarrayVariantStr, 0, "none"},
        {getSpeakerarrayVariantStr, 28, "undef"},
        {getAudStdTypeStr, 27, "Comfort noise"},
        {getAudStdTypeStr, 38, "M2TS_PCM16"},
        {getAudStdTypeStr, 41, "UNDEF"},
        {getAudFormatTypeStr, 13, "AACLD Fixed"},
        {getAudFormatTypeStr, 17, "undef"},
        {getGatetypeStr, 4, "Tone Input"},
        {getAudDtmfVariantTypeStr, 1, "RFC2833-DTMF"},
        {getInternalSpeakerModeStr, 4, "undefined"},
        {getAlEchoctrlcnfStr, 2, "on+nr"},
        {getAlEchoctrlcnfStr, 5, ""},
        {getAlSpatialposStr, 3, "centre"},
        {getAlSpatialposStr, -3, ""},
        {getAlModeInStr, 2, "undef"},
        {getAlMixerModeStr, 3, "Ombra"},
        {getAlMixerModeStr, 7, ""},
        {getAlAgcModeStr, 3, "musicMode"},
        {getAlAgcModeStr, 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.fn(c.value), c.want) << c.want;
}

TEST(AudioEnums, TextToValue)
{
    struct Case {
        int (*fn)(const char*);
        const char* text;
        int want;
    };
    // The connector and speaker array parsers need the whole name: "micro" gives 14 although it
    // starts with "mic", and "inout" gives 2. The crossfade, tone role and content parsers take a
    // name as a prefix, so "nonexyz" gives 3, but "norma" is shorter than "normal" and falls to
    // the catch-all 2.
    const Case cases[] = {
        {getAudConnectorVariantEnum, "ethernet", 13},
        {getAudConnectorVariantEnum, "mic", 0},
        {getAudConnectorVariantEnum, "Mic", 14},
        {getAudConnectorVariantEnum, "undef", 14},
        {getAudConnectorVariantEnum, "micro", 14},
        {getAudConnectorDirectionEnum, "out", 1},
        {getAudConnectorDirectionEnum, "in", 0},
        {getAudConnectorDirectionEnum, "inout", 2},
        {getAudConnectorSpatialPosEnum, "unused", 6},
        {getAudConnectorSpatialPosEnum, "undef", 7},
        {getSpeakerarrayVariantEnum, "none", 0},
        {getSpeakerarrayVariantEnum, "spkarray-27", 27},
        {getSpeakerarrayVariantEnum, "undef", 28},
        {getCrossfadeModeEnum, "nonexyz", 3},
        {getCrossfadeModeEnum, "rampin_fast", 2},
        {getCrossfadeModeEnum, "undef", 4},
        {getToneRoleEnum, "norma", 2},
        {getToneRoleEnum, "pairing-anything", 1},
        {getAudioContentEnum, "presentation2", 3},
        {getAudioContentEnum, "", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.text), c.want) << c.text;
}

TEST(AudioEnums, ExpandsPatterns)
{
    char buf[64];
    EXPECT_EQ(expandCrossfadeModeVariants(buf, sizeof buf, "mode=$;", "$"), 0);
    EXPECT_STREQ(buf, "mode=default|minimal|rampin|none;");
    // The second <R> must survive, because expansion stops after the first occurrence.
    EXPECT_EQ(expandToneRoleVariants(buf, sizeof buf, "<R> and <R>", "<R>"), 0);
    EXPECT_STREQ(buf, "normal|pairing and <R>");
    // With a count of 0 the pattern is removed and nothing takes its place, not even a separator.
    EXPECT_EQ(expandVariants(buf, sizeof buf, "a$b", "$", getToneRoleStr, 0), 0);
    EXPECT_STREQ(buf, "ab");

    // This text has 33 characters, so 34 bytes is the smallest size that succeeds.
    const std::string full = "mode=default|minimal|rampin|none;";
    // One byte more than the text fits; one byte less is cut, NUL-terminated.
    char exact[64];
    EXPECT_EQ(expandCrossfadeModeVariants(exact, int(full.size() + 1), "mode=$;", "$"), 0);
    EXPECT_EQ(exact, full);
    for (size_t size = 1; size <= full.size(); ++size) {
        // The fill wipes the preceding call's text, which would otherwise reach the byte checked
        // below. With size 5, for example, the result is "mode" with its NUL at index 4, and index
        // 5 must still be 'Z'.
        std::memset(exact, 'Z', sizeof exact);
        EXPECT_EQ(expandCrossfadeModeVariants(exact, int(size), "mode=$;", "$"), -1) << size;
        EXPECT_EQ(std::string(exact), full.substr(0, size - 1)) << size;
        EXPECT_EQ(exact[size], 'Z') << size;
    }
    // Size 0 leaves no room even for the NUL; the call reports -1 and the buffer's content is not
    // examined.
    EXPECT_EQ(expandCrossfadeModeVariants(exact, 0, "mode=$;", "$"), -1);

    // Without the pattern a copy that only just fits is reported as cut.
    EXPECT_EQ(expandConnectorVariants(exact, 4, "abc", "$"), -1);
    EXPECT_STREQ(exact, "abc");
    // One spare byte beyond the NUL turns the result into 0. A -1 for a text without the pattern
    // therefore does not prove that characters were lost.
    EXPECT_EQ(expandConnectorVariants(exact, 5, "abc", "$"), 0);

    char big[512];
    // The list ends at value 13: the catch-all 14 has the text "undef" but is not offered as a
    // choice. The content and speaker array lists below likewise stop before their catch-alls 7
    // and 28.
    EXPECT_EQ(expandConnectorVariants(big, sizeof big, "$", "$"), 0);
    EXPECT_STREQ(big, "mic|hdmi|intspkr|line|usbheadset|usbhandset|beamformer|speakerarray|"
                      "headset|bluetooth|arc|usb|software|ethernet");
    EXPECT_EQ(expandAudioContentVariants(big, sizeof big, "[$]", "$"), 0);
    EXPECT_STREQ(big, "[default|ultrasound|activespeaker|presentation|offscreen|ringtone|"
                      "explicitly_positioned]");
    EXPECT_EQ(expandSpeakerarrayVariants(big, sizeof big, "$", "$"), 0);
    EXPECT_TRUE(std::string(big).starts_with("none|spkarray-1|"));
    EXPECT_TRUE(std::string(big).ends_with("|spkarray-27"));
}

TEST(AudioEnums, ConnectorIdentities)
{
    AudConnectorId a, b;
    setAudConnectorId(&a, 0, 0, 0, 0);
    // The index is compared as unsigned, so 0xFFFFFFFF sorts after 0; a signed comparison would
    // see -1 and reverse the order. Equality gives this value no wildcard meaning either.
    setAudConnectorId(&b, 0, 0, 0xFFFFFFFF, 0);
    EXPECT_EQ(compareAudConnectorIds(&a, &b), -1);
    EXPECT_EQ(compareAudConnectorIds(&b, &a), 1);
    EXPECT_EQ(compareAudConnectorIds(&a, &a), 0);
    EXPECT_EQ(audConnectorIdsAreEqual(&a, &b), 0);
    EXPECT_EQ(audConnectorIdsAreEqual(&b, &b), 1);
    setAudConnectorId(&b, 0, 1, 0, 0);
    EXPECT_EQ(compareAudConnectorIds(&a, &b), -1);

    struct Ec {
        uint32_t direction, variant, subindex;
        int flag, want;
    };
    // An output gives 0 even for variant 4, and so does direction 2 for a mic. For a mic input the
    // flag matters: subindex 1 gives 1 with flag 0 but 0 with flag 1, while subindex 0 with flag 1
    // gives 1.
    const Ec ec[] = {{1, 4, 0, 0, 0}, {0, 4, 0, 0, 1}, {0, 5, 3, 1, 1}, {0, 8, 0, 1, 1}, {0, 13, 0, 0, 1},
                     {0, 0, 1, 0, 1}, {0, 0, 1, 1, 0}, {0, 0, 0, 1, 1}, {0, 1, 0, 0, 0}, {2, 0, 0, 0, 0}};
    for (const auto& c : ec) {
        AudConnectorId id;
        setAudConnectorId(&id, c.direction, c.variant, 0, c.subindex);
        EXPECT_EQ(audConnectorIdSupportsEc(&id, c.flag), c.want)
            << c.direction << " " << c.variant << " " << c.subindex << " " << c.flag;
    }
    EXPECT_EQ(audConnectorVariantIsMic(0), 1);
    EXPECT_EQ(audConnectorVariantIsMic(8), 0);

    AudConnectorId ids[4];
    setAudConnectorId(&ids[0], 0, 0, 0, 0);
    setAudConnectorId(&ids[1], 0, 0, 0, 1);
    setAudConnectorId(&ids[2], 1, 1, 2, 0);
    setAudConnectorId(&ids[3], 0, 8, 1, 0);
    AudConnectorId any;
    setAudConnectorId(&any, 2, 14, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(countMatchingConnectors(ids, 4, any), 4u);
    EXPECT_EQ(countMatchingConnectors(ids, 0, any), 0u);
    AudConnectorId inputs_sub0;
    // Direction and subindex are fixed, variant and index are wildcards. ids[0] and ids[3] match;
    // ids[1] fails on its subindex and ids[2] on its direction.
    setAudConnectorId(&inputs_sub0, 0, 14, 0xFFFFFFFF, 0);
    EXPECT_EQ(countMatchingConnectors(ids, 4, inputs_sub0), 2u);
    // A record without wildcard values serves as a pattern for itself.
    AudConnectorId exact = ids[2];
    EXPECT_EQ(countMatchingConnectors(ids, 4, exact), 1u);

    EXPECT_EQ(input_port_id_first_input(6), 0);
    EXPECT_EQ(input_port_id_first_input(5), 2);
}

TEST(AudioEnums, PipeIsNotProvided)
{
    // Creation gives null, and the query on the next line accepts that null, so a caller may pass
    // the result on without testing it.
    EXPECT_EQ(audpipe_create("x", 1, 2), nullptr);
    EXPECT_EQ(audpipe_has_subscriptions(nullptr), 0);
    EXPECT_EQ(audpipe_subscribe("x", nullptr, nullptr), 0);
    EXPECT_EQ(audpipe_unsubscribe_all("x"), 0);
    EXPECT_STREQ(audpipe_strerror(-5), "Not implemented");
}

TEST(AudioEnumsDeathTest, OutOfRangeValuesAreProgrammingErrors)
{
    // EXPECT_DEATH matches its pattern against the child's standard error, so the assertion text
    // has to be sent there first.
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    // 15, 42 and 5 are each one past a catch-all that still has a text. -1 is taken as unsigned
    // and so becomes a huge value beyond the range.
    EXPECT_DEATH(getAudConnectorVariantStr(15), "Assertion");
    EXPECT_DEATH(getToneRoleStr(-1), "Assertion");
    EXPECT_DEATH(getAudStdTypeStr(42), "Assertion");
    EXPECT_DEATH(getInternalSpeakerModeStr(5), "Assertion");
}

} // namespace
