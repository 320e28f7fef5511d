// Exposure's debug output: to the console session that enabled debug
// output and, while the file copy is on, to "/tmp/exposure.log".
#pragma once

void exposure_logger_debug_print(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void exposure_logger_error_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int exposure_logger_debug_get_level();
void exposure_logger_debug_set_level(int level);
void exposure_logger_file_store_start();
void exposure_logger_file_store_stop();
