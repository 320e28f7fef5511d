// The camera application's EEPROMs are the main board's.
#include "eeprom/eeprom.h"

struct eeprom_device* eeprom_get_array(void)
{
    return eeproms_korvane;
}
