// The second board's GPIO lines through sysfs ("/sys/class/gpio"): the lens
// motors' photo-interrupter LEDs, the sensor-board EEPROMs' write protection,
// the HDMI PHY enable, the red watchdog LED, the factory-reset button and the
// 12 V sense inputs. Value setters return 1 on success and 0 on failure;
// export and init calls 0 and -1.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

const char* gpio_as_str(int gpio);
int gpio_set_value(int gpio, int value);
int gpio_get_value(int gpio, uint8_t* value);

int gpio_utils_sensorboard_init(void);
int gpio_utils_sensorboard_exit(void);

void gpio_phy_hdmi_enable(void);
void gpio_phy_hdmi_disable(void);
int gpio_phy_hdmi_enabled(void);
void gpio_red_led_watchdog_enable(void);
void gpio_red_led_watchdog_disable(void);
int gpio_factory_reset_button(void);
int gpio_12v_sense_visca(void);
int gpio_12v_sense_poe(void);
int gpio_12v_sense_jack(void);

// LED 0 focus, 1 iris, 2 zoom.
int gpio_pi_led_enable(int led);
int gpio_pi_led_disable(int led);
int gpio_pi_led_enabled(int led);
// EEPROM 0 is the PCA9500, 1 the AT24C512.
int gpio_eeprom_wp_enable(int id);
int gpio_eeprom_wp_disable(int id);
int gpio_eeprom_wp_enabled(int id);

#ifdef __cplusplus
}
#endif
