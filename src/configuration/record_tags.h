// Tags of the EEPROM records (the first byte of a record).
#pragma once

#include <cstdint>

inline constexpr std::uint8_t TAG_SMS_NUMBER = 0x01;
inline constexpr std::uint8_t TAG_PHONE_NUMBER = 0x02;
inline constexpr std::uint8_t TAG_SMS_TEXT_ACQ = 0x03;
inline constexpr std::uint8_t TAG_SMS_TEXT_EOL = 0x04;
inline constexpr std::uint8_t TAG_SNR_TEXT = 0x05;
inline constexpr std::uint8_t TAG_SYSTEM_CONFIG = 0x07;
// Acquisition sequences 0, 1 and 2.
inline constexpr std::uint8_t TAG_SEQUENCE_0 = 0x08;
inline constexpr std::uint8_t TAG_SEQUENCE_1 = 0x09;
inline constexpr std::uint8_t TAG_SEQUENCE_2 = 0x0A;
inline constexpr std::uint8_t TAG_SNR_VALUE_THRESHOLD_LIST = 0x0D;
inline constexpr std::uint8_t TAG_TASK_CONFIGURATION = 0x0E;
inline constexpr std::uint8_t TAG_GSM_CONFIG = 0x0F;
// One tag serves both the M_BUS_FILTER and the OBIS_FILTER element.
inline constexpr std::uint8_t TAG_DATA_FILTER = 0x27; // M_BUS_FILTER and OBIS_FILTER
inline constexpr std::uint8_t TAG_RADIO_CONFIG = 0x28;
// alarm_input adds the input number 0..3 to this tag, so only 0x50..0x53 are written. When the
// value attribute is absent, the input is 0.
inline constexpr std::uint8_t TAG_ALARM_INPUT_0 = 0x50; // 0x50..0x53
inline constexpr std::uint8_t TAG_ETHERNET_IP = 0x57;
// The sms_numbers table in settings_elements.cpp maps SMS_NUMBER_1..SMS_NUMBER_7 to 0x61..0x67.
// Alarm records store one of these bytes as their second SMS number.
inline constexpr std::uint8_t TAG_SMS_NUMBER_1 = 0x61; // 0x61..0x67
inline constexpr std::uint8_t TAG_SERVER_IP = 0x68;
// The sms_texts table maps SMS_TEXT_1..SMS_TEXT_4 to 0x71..0x74 for alarm records.
inline constexpr std::uint8_t TAG_SMS_TEXT_1 = 0x71; // 0x71..0x74
inline constexpr std::uint8_t TAG_GPRS_TCP = 0x75;
inline constexpr std::uint8_t TAG_GPRS_URL = 0x76;
inline constexpr std::uint8_t TAG_USERNAME = 0x77;
inline constexpr std::uint8_t TAG_PASSWORD = 0x78;
inline constexpr std::uint8_t TAG_GPRS_APN_USERNAME = 0x79;
inline constexpr std::uint8_t TAG_GPRS_APN_PASSWORD = 0x7A;
inline constexpr std::uint8_t TAG_GPRS_APN_NAME = 0x7B;
inline constexpr std::uint8_t TAG_HTTP_HOST = 0x7C;
inline constexpr std::uint8_t TAG_SNR_LIST = 0x7D;
inline constexpr std::uint8_t TAG_SECURITY_CONFIG = 0x7E;
inline constexpr std::uint8_t TAG_STATION_ID = 0x82;
inline constexpr std::uint8_t TAG_PIN_CODE = 0x83; // also SECURITY_KEY_1
inline constexpr std::uint8_t TAG_SYSCTRL = 0x84;
inline constexpr std::uint8_t TAG_ACQ_INTERVAL = 0x85;
inline constexpr std::uint8_t TAG_GSM_INTERVAL = 0x86;
inline constexpr std::uint8_t TAG_GSM_DURATION = 0x87;
inline constexpr std::uint8_t TAG_ACQ_INTERVAL1 = 0x88; // also ACQ_STEP
inline constexpr std::uint8_t TAG_GSM_SMS_DURATION = 0x8A;
inline constexpr std::uint8_t TAG_GPRS_MAX_DATA_SIZE = 0x8C;
inline constexpr std::uint8_t TAG_GSM_STEP = 0x9D;
inline constexpr std::uint8_t TAG_SECURITY_KEY_0 = 0xA6;
// This has the same value as TAG_PIN_CODE, so the PIN record and security key 1 are written under
// one tag byte.
inline constexpr std::uint8_t TAG_SECURITY_KEY_1 = 0x83;
inline constexpr std::uint8_t TAG_SECURITY_KEY_2 = 0xA7;
