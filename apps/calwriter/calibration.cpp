#include "calibration.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eeprom/eeprom.h"
#include "logging/hlog.h"
#include "tumbel_utils/gpio_utils.h"

namespace {

constexpr const char* DEVICE = "production";
constexpr const char* PARTITION = "calibdata";
constexpr unsigned SENSOR_BOARD_EEPROM = 1;
constexpr int REF_ROW = 14;
constexpr int GAIN_ROW = 23;
constexpr int IRIS_ROW = 26;
constexpr int GSNO_ROW = 29;
constexpr int PNO_ROW = 30;

// A value must fit its record and the 16-bit fields the readers keep.
constexpr long FIELD_MAX = 0xFFFF;
// Gains are formatted "%1.3f"; larger ones would not fit the record.
constexpr float GAIN_LIMIT = 1000.0f;

eeprom_partition rizero_part[] = {
    {"calibdata", 0, 0x400, 0, 0, EEPROM_FORMAT_ASCII},
    {nullptr, 0, 0, 0, 0, 0},
};

eeprom_device eeproms_tumbel[] = {
    {"production", nullptr, "/sys/class/i2c-dev/i2c-2/device/2-0050/eeprom", -1, 0, write_enable, write_disable,
     nullptr, rizero_part},
    {nullptr, nullptr, nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr},
};

// Stores the text under the row's key and caches it; the text was
// formatted by the caller into a buffer of the row's size.
int store(int row, const char* text)
{
    if (eeprom_set_ascii_value(DEVICE, PARTITION, eeprom_data_list[row].key, text) != 0)
        return -1;
    std::snprintf(eeprom_data_list[row].value, sizeof eeprom_data_list[row].value, "%s", text);
    return 0;
}

bool in_field(long value)
{
    return value >= 0 && value <= FIELD_MAX;
}

bool valid_gain(float gain)
{
    return std::isfinite(gain) && gain >= 0.0f && gain < GAIN_LIMIT;
}

// The number forms of the records.
unsigned long hex(const char* text, char** end)
{
    return std::strtoul(text, end, 16);
}

long decimal(const char* text, char** end)
{
    return std::strtol(text, end, 10);
}

float real(const char* text, char** end)
{
    return std::strtof(text, end);
}

// Decimal, or hexadecimal with its "0x".
unsigned long prefixed(const char* text, char** end)
{
    return std::strtoul(text, end, 0);
}

// Up to `count` comma-separated numbers of a text; false when it holds
// fewer.
template <typename T, typename Parse>
bool numbers(const char* text, T* out, int count, Parse parse)
{
    if (text == nullptr || *text == '\0')
        return false;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        out[i] = parse(text, &end);
        if (end == text || (i + 1 < count && *end != ','))
            return false;
        text = end + 1;
    }
    return true;
}

// The row's cached value as numbers; an unknown value ("?") has none.
template <typename T, typename Parse>
bool cached_numbers(int row, T* out, int count, Parse parse)
{
    return eeprom_data_list[row].value[0] != '?' && numbers(eeprom_data_list[row].value, out, count, parse);
}

// Inclusive; a NaN is never inside.
template <typename T>
bool inside(const T* value, const T* low, const T* high, int count)
{
    for (int i = 0; i < count; ++i)
        if (!(value[i] >= low[i] && value[i] <= high[i]))
            return false;
    return true;
}

template <typename T, typename Parse>
int verify_row(const eeprom_data_entry& entry, int count, Parse parse)
{
    T value[3], low[3], high[3];
    if (!numbers(entry.value, value, count, parse) || !numbers(entry.min, low, count, parse) ||
        !numbers(entry.max, high, count, parse))
        return -1;
    return inside(value, low, high, count) ? 0 : -1;
}

} // namespace

extern "C" {

eeprom_data_entry eeprom_data_list[CALIB_KEYS] = {
#define FOCUS(n)                                                                                                       \
    {                                                                                                                  \
        "f" #n, "?", "0x0fd8,0x1000", "0x23cc,0x131a", verify_focus_values                                             \
    }
    FOCUS(0),
    FOCUS(1),
    FOCUS(2),
    FOCUS(3),
    FOCUS(4),
    FOCUS(5),
    FOCUS(6),
    FOCUS(7),
    FOCUS(8),
    FOCUS(9),
    FOCUS(10),
    FOCUS(11),
    FOCUS(12),
    FOCUS(13),
#undef FOCUS
#define WB(key)                                                                                                        \
    {                                                                                                                  \
        key, "?", "0,0,0", "4095,4095,4095", verify_value_wb                                                           \
    }
    WB("ggp1"),
    WB("ggp2"),
    WB("ggp3"),
    WB("ginitp1"),
    WB("ginitp2"),
    WB("ginitp3"),
    WB("gcurrp1"),
    WB("gcurrp2"),
    WB("gcurrp3"),
#undef WB
    {"gainp1", "?", "0.50,0.50,0.50", "2.00,2.00,2.00", verify_value_wb},
    {"gainp2", "?", "0.50,0.50,0.50", "2.00,2.00,2.00", verify_value_wb},
    {"gainp3", "?", "0.50,0.50,0.50", "2.00,2.00,2.00", verify_value_wb},
    {"irisp0", "?", "0x1000", "0x1032", verify_value_wb},
    {"irisp1", "?", "0x1000", "0x1032", verify_value_wb},
    {"irisp2", "?", "0x1000", "0x1032", verify_value_wb},
    {"gsno", "?", "10000000", "99999999", verify_value_wb},
    {"pno", "?", "2", "15", verify_value_wb},
};

eeprom_device* eeprom_get_array(void)
{
    return eeproms_tumbel;
}

// A protection that could not be lifted must fail the write: the EEPROM
// would otherwise keep its old data while the load reports success.
int write_enable(eeprom_device*)
{
    return gpio_eeprom_wp_disable(SENSOR_BOARD_EEPROM) ? 0 : -1;
}

// Nor may a write pass for done when the protection could not be put back:
// the EEPROM would stay writable without anybody knowing.
int write_disable(eeprom_device*)
{
    return gpio_eeprom_wp_enable(SENSOR_BOARD_EEPROM) ? 0 : -1;
}

int set_focus_offset(int zone, int zoom_pos, int focus_pos)
{
    if (zone < 0 || zone >= CALIB_FOCUS_ZONES) {
        hlog_error("eeprom: focus offset out of range\n");
        return -1;
    }
    char text[sizeof eeprom_data_list[0].value];
    if (!in_field(zoom_pos) || !in_field(focus_pos) ||
        std::snprintf(text, sizeof text, "0x%04x,0x%04x", static_cast<unsigned>(zoom_pos),
                      static_cast<unsigned>(focus_pos)) >= static_cast<int>(sizeof text) ||
        store(zone, text) != 0) {
        hlog_error("eeprom: failed to set focus offset %d\n", zone);
        return -1;
    }
    return 0;
}

int get_focus_offset(int zone, unsigned* zoom_pos, unsigned* focus_pos)
{
    if (zone < 0 || zone >= CALIB_FOCUS_ZONES) {
        hlog_error("eeprom: focus offset out of range\n");
        return -1;
    }
    unsigned long values[2];
    if (!cached_numbers(zone, values, 2, hex)) {
        hlog_error("eeprom: failed to get focus offset %d\n", zone);
        return -1;
    }
    *zoom_pos = static_cast<unsigned>(values[0]);
    *focus_pos = static_cast<unsigned>(values[1]);
    return 0;
}

int set_white_calib_ref(int ref, int pos, const int rgb[3])
{
    const int row = REF_ROW + 3 * ref + pos;
    char text[sizeof eeprom_data_list[0].value];
    if (ref < 0 || ref > 2 || pos < 0 || pos > 2 || !in_field(rgb[0]) || !in_field(rgb[1]) || !in_field(rgb[2]) ||
        std::snprintf(text, sizeof text, "%4d,%4d,%4d", rgb[0], rgb[1], rgb[2]) >= static_cast<int>(sizeof text) ||
        store(row, text) != 0) {
        hlog_error("eeprom: failed to set white calib reference data ref%d pos%d\n", ref, pos);
        return -1;
    }
    return 0;
}

int get_white_calib_ref(int ref, int pos, int out[3])
{
    long values[3];
    if (ref < 0 || ref > 2 || pos < 0 || pos > 2 || !cached_numbers(REF_ROW + 3 * ref + pos, values, 3, decimal)) {
        hlog_error("eeprom: failed to get white calib reference data ref%d pos%d\n", ref, pos);
        return -1;
    }
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<int>(values[i] & 0xFFFF);
    return 0;
}

int set_white_calib_gain(int pos, const float gain[3])
{
    char text[sizeof eeprom_data_list[0].value];
    if (pos < 0 || pos > 2 || !valid_gain(gain[0]) || !valid_gain(gain[1]) || !valid_gain(gain[2]) ||
        std::snprintf(text, sizeof text, "%1.3f,%1.3f,%1.3f", static_cast<double>(gain[0]),
                      static_cast<double>(gain[1]), static_cast<double>(gain[2])) >= static_cast<int>(sizeof text) ||
        store(GAIN_ROW + pos, text) != 0) {
        hlog_error("eeprom: failed to set white calib gain data at pos%d\n", pos);
        return -1;
    }
    return 0;
}

int get_white_calib_gain(int pos, float out[3])
{
    if (pos < 0 || pos > 2 || !cached_numbers(GAIN_ROW + pos, out, 3, real)) {
        hlog_error("eeprom: failed to get white calib gain data at pos%d\n", pos);
        return -1;
    }
    return 0;
}

int set_white_calib_iris_pos(int pos, int iris)
{
    char text[sizeof eeprom_data_list[0].value];
    if (pos < 0 || pos > 2 || !in_field(iris) ||
        std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(iris)) >= static_cast<int>(sizeof text) ||
        store(IRIS_ROW + pos, text) != 0) {
        hlog_error("eeprom: failed to set white calib iris position %d value %d to eeprom", pos, iris);
        return -1;
    }
    return 0;
}

int get_white_calib_iris_pos(int pos, int* out)
{
    if (pos < 0 || pos > 2) {
        hlog_error("eeprom: failed to get white calib iris position %d value\n", pos);
        return -1;
    }
    if (eeprom_data_list[IRIS_ROW + pos].value[0] == '\0')
        return -1;
    unsigned long value;
    if (!cached_numbers(IRIS_ROW + pos, &value, 1, prefixed)) {
        hlog_error("eeprom: failed to get white calib iris position %d value\n", pos);
        return -1;
    }
    *out = static_cast<int>(value);
    return 0;
}

int set_white_calib_golden_sno(int sno)
{
    char text[sizeof eeprom_data_list[0].value];
    if (sno < 0 || std::snprintf(text, sizeof text, "%10d", sno) >= static_cast<int>(sizeof text) ||
        store(GSNO_ROW, text) != 0) {
        hlog_error("eeprom: failed to set serial number of white calibration golden sample\n");
        return -1;
    }
    return 0;
}

int get_white_calib_golden_sno(int* out)
{
    if (eeprom_data_list[GSNO_ROW].value[0] == '\0')
        return -1;
    long value;
    if (!cached_numbers(GSNO_ROW, &value, 1, decimal)) {
        hlog_error("eeprom: failed to get serial number of white calibration golden sample\n");
        return -1;
    }
    *out = static_cast<int>(value);
    return 0;
}

int set_white_calib_procedure_number(int n)
{
    char text[sizeof eeprom_data_list[0].value];
    if (std::snprintf(text, sizeof text, "%2d", n) >= static_cast<int>(sizeof text) || store(PNO_ROW, text) != 0) {
        hlog_error("eeprom: failed to set procedure number of white calibration\n");
        return -1;
    }
    return 0;
}

int get_white_calib_procedure_number(int* out)
{
    const char* text = eeprom_data_list[PNO_ROW].value;
    if (text[0] == '?') {
        hlog_error("eeprom: failed to get procedure number of white calibration\n");
        return -1;
    }
    *out = static_cast<int>(std::strtol(text, nullptr, 10));
    return 0;
}

int get_product_variant(int* out)
{
    *out = 0;
    return 0;
}

namespace {

constexpr size_t partition_text_size = 0x400 + 1;

// The ASCII records of the calibration partition, ended by a NUL inside
// the partition; false when it cannot be read as such.
bool read_partition_text(char (&data)[partition_text_size])
{
    std::memset(data, 0, sizeof data);
    eeprom_partition* part = get_partition(DEVICE, PARTITION);
    if (part == nullptr || part->format != EEPROM_FORMAT_ASCII)
        return false;
    const size_t size = part->size < 0x400 ? part->size : 0x400;
    return eeprom_read_partition_data(DEVICE, PARTITION, data, size) >= 0 && std::memchr(data, 0, size) != nullptr;
}

} // namespace

int eeprom_get_data_sb(void)
{
    char data[partition_text_size];
    if (!read_partition_text(data))
        return -1;
    for (eeprom_data_entry& entry : eeprom_data_list) {
        std::strcpy(entry.value, "?");
        char value[sizeof entry.value];
        if (eeprom_ascii_get(data, entry.key, value, sizeof value) == 1)
            std::snprintf(entry.value, sizeof entry.value, "%s", value);
    }
    return 0;
}

int eeprom_read_back_sb(int first_row, char* found, unsigned found_size)
{
    found[0] = '\0';
    char data[partition_text_size];
    if (!read_partition_text(data))
        return CALIB_KEYS;
    for (int row = first_row < 0 ? 0 : first_row; row < CALIB_KEYS; ++row) {
        const eeprom_data_entry& entry = eeprom_data_list[row];
        char value[sizeof entry.value];
        if (eeprom_ascii_get(data, entry.key, value, sizeof value) != 1)
            value[0] = '\0';
        if (std::strcmp(value, entry.value) != 0) {
            std::snprintf(found, found_size, "%s", value);
            return row;
        }
    }
    return -1;
}

const char* eeprom_verify_data_sb(void)
{
    static char message[128];
    message[0] = '\0';
    if (eeprom_get_data_sb() != 0) {
        std::snprintf(message, sizeof message, "Can not read from EEPROM");
        return message;
    }
    for (int row = 0; row < CALIB_FOCUS_ZONES; ++row) {
        if (eeprom_data_list[row].value[0] == '?') {
            std::snprintf(message, sizeof message, "Key \"%s\" not set.", eeprom_data_list[row].key);
            return message;
        }
    }
    for (int row = 0; row < CALIB_FOCUS_ZONES; ++row) {
        const eeprom_data_entry& entry = eeprom_data_list[row];
        if (entry.min == nullptr || entry.max == nullptr || entry.verify == nullptr) {
            std::snprintf(message, sizeof message, "Key \"%s\" minvalue/maxvalue/verify_value() is not set.",
                          entry.key);
            return message;
        }
        if (entry.verify(static_cast<unsigned>(row)) != 0) {
            std::snprintf(message, sizeof message, "Key \"%s\" [%s], outside min [%s] and/or max [%s].", entry.key,
                          entry.value, entry.min, entry.max);
            return message;
        }
    }
    return message;
}

int verify_focus_values(unsigned row)
{
    if (row >= CALIB_FOCUS_ZONES)
        return -1;
    return verify_row<unsigned long>(eeprom_data_list[row], 2, hex);
}

int verify_value_wb(unsigned row)
{
    if (row < REF_ROW || row >= CALIB_KEYS)
        return -1;
    const eeprom_data_entry& entry = eeprom_data_list[row];
    if (row < GAIN_ROW)
        return verify_row<long>(entry, 3, decimal);
    if (row < IRIS_ROW)
        return verify_row<float>(entry, 3, real);
    if (row < GSNO_ROW)
        return verify_row<unsigned long>(entry, 1, prefixed);
    return verify_row<long>(entry, 1, decimal);
}

} // extern "C"
