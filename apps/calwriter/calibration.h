// The lens calibration of the second board's sensor board: focus offsets
// per zone and white-balance references, gains, iris positions, golden
// sample and procedure number, each a key=value record of the ASCII
// partition "calibdata" of the EEPROM "production".
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define CALIB_FOCUS_ZONES 14
#define CALIB_KEYS 31

struct eeprom_data_entry {
    char key[10];
    char value[30]; // the cached text, "?" when unknown
    const char* min;
    const char* max;
    int (*verify)(unsigned row);
};

extern struct eeprom_data_entry eeprom_data_list[CALIB_KEYS];

int set_focus_offset(int zone, int zoom_pos, int focus_pos);
int get_focus_offset(int zone, unsigned* zoom_pos, unsigned* focus_pos);
int set_white_calib_ref(int ref, int pos, const int rgb[3]);
int get_white_calib_ref(int ref, int pos, int out[3]);
int set_white_calib_gain(int pos, const float gain[3]);
int get_white_calib_gain(int pos, float out[3]);
int set_white_calib_iris_pos(int pos, int iris);
int get_white_calib_iris_pos(int pos, int* out);
int set_white_calib_golden_sno(int sno);
int get_white_calib_golden_sno(int* out);
int set_white_calib_procedure_number(int n);
int get_white_calib_procedure_number(int* out);
int get_product_variant(int* out);

// Reloads every cached value from the EEPROM; 0 on success.
int eeprom_get_data_sb(void);
// Reads the partition back and compares the records of the rows from
// `first_row` on with the values last stored: the first row that does not
// read back as stored, -1 when all do, CALIB_KEYS when the partition cannot
// be read. `found` gets what was read for that row ("" when missing).
int eeprom_read_back_sb(int first_row, char* found, unsigned found_size);
// Empty when the focus keys are all set and inside their limits.
const char* eeprom_verify_data_sb(void);
int verify_focus_values(unsigned row);
int verify_value_wb(unsigned row);

int write_enable(struct eeprom_device* device);
int write_disable(struct eeprom_device* device);

#ifdef __cplusplus
}
#endif
