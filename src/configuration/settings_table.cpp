/*
 * Maps each element name of a CONFIGURATION page to a record tag and an encoder, and hands an
 * element to the encoder its name selects. The encoder writes the record into the EEPROM image.
 * Several names are aliases that share a tag and an encoder, such as COM_CONFIG with GSM_CONFIG,
 * HTTP_URL with GPRS_URL and ACQ_STEP with ACQ_INTERVAL1. M_BUS_FILTER and OBIS_FILTER share
 * TAG_DATA_FILTER but use different encoders. Numbered series such as SMS_NUMBER_1..7 take their
 * tags as a base tag plus an offset.
 */
#include "configuration/record_tags.h"
#include "configuration/settings_encoders.h"

#include <array>
#include <string_view>

namespace {

// One table row: the element name to match, the record tag to write and the encoder that builds
// the record.
struct Tsetting_row {
    std::string_view name;
    std::uint8_t tag;
    // Receives the row's tag as its last argument, so one encoder such as text_element serves many
    // tags.
    settings::Tencoder encode;
};

using namespace settings;

// Every settings element of a CONFIGURATION page. Names are compared with case.
constexpr std::array setting_rows{
    Tsetting_row{"SMS_NUMBER", TAG_SMS_NUMBER, text_element},
    Tsetting_row{"PHONE_NUMBER", TAG_PHONE_NUMBER, text_element},
    Tsetting_row{"SMS_TEXT_ACQ", TAG_SMS_TEXT_ACQ, text_element},
    Tsetting_row{"SMS_TEXT_EOL", TAG_SMS_TEXT_EOL, text_element},
    Tsetting_row{"SNR_TEXT", TAG_SNR_TEXT, snr_text},
    Tsetting_row{"SYSTEM_CONFIG", TAG_SYSTEM_CONFIG, system_config},
    Tsetting_row{"ACQUISITION_SEQUENCE", TAG_SEQUENCE_0, acquisition_sequence},
    Tsetting_row{"SNR_VALUE_THRESHOLD_LIST", TAG_SNR_VALUE_THRESHOLD_LIST,
                 snr_value_threshold_list},
    Tsetting_row{"TASK_CONFIGURATION", TAG_TASK_CONFIGURATION, task_configuration},
    Tsetting_row{"GSM_CONFIG", TAG_GSM_CONFIG, gsm_config},
    Tsetting_row{"COM_CONFIG", TAG_GSM_CONFIG, gsm_config},
    Tsetting_row{"M_BUS_FILTER", TAG_DATA_FILTER, m_bus_filter},
    Tsetting_row{"OBIS_FILTER", TAG_DATA_FILTER, obis_filter},
    Tsetting_row{"RADIO_CONFIG", TAG_RADIO_CONFIG, radio_config},
    Tsetting_row{"ALARM_INPUT", TAG_ALARM_INPUT_0, alarm_input},
    Tsetting_row{"ETHERNET_IP", TAG_ETHERNET_IP, ethernet_ip},
    Tsetting_row{"SMS_NUMBER_1", TAG_SMS_NUMBER_1 + 0, text_element},
    Tsetting_row{"SMS_NUMBER_2", TAG_SMS_NUMBER_1 + 1, text_element},
    Tsetting_row{"SMS_NUMBER_3", TAG_SMS_NUMBER_1 + 2, text_element},
    Tsetting_row{"SMS_NUMBER_4", TAG_SMS_NUMBER_1 + 3, text_element},
    Tsetting_row{"SMS_NUMBER_5", TAG_SMS_NUMBER_1 + 4, text_element},
    Tsetting_row{"SMS_NUMBER_6", TAG_SMS_NUMBER_1 + 5, text_element},
    Tsetting_row{"SMS_NUMBER_7", TAG_SMS_NUMBER_1 + 6, text_element},
    Tsetting_row{"SERVER_IP", TAG_SERVER_IP, server_ip},
    Tsetting_row{"SMS_TEXT_1", TAG_SMS_TEXT_1 + 0, text_element},
    Tsetting_row{"SMS_TEXT_2", TAG_SMS_TEXT_1 + 1, text_element},
    Tsetting_row{"SMS_TEXT_3", TAG_SMS_TEXT_1 + 2, text_element},
    Tsetting_row{"SMS_TEXT_4", TAG_SMS_TEXT_1 + 3, text_element},
    Tsetting_row{"GPRS_TCP", TAG_GPRS_TCP, gprs_tcp},
    Tsetting_row{"GPRS_URL", TAG_GPRS_URL, text_element},
    Tsetting_row{"HTTP_URL", TAG_GPRS_URL, text_element},
    Tsetting_row{"USERNAME", TAG_USERNAME, text_element},
    Tsetting_row{"PASSWORD", TAG_PASSWORD, text_element},
    Tsetting_row{"GPRS_APN_USERNAME", TAG_GPRS_APN_USERNAME, text_element},
    Tsetting_row{"GPRS_APN_PASSWORD", TAG_GPRS_APN_PASSWORD, text_element},
    Tsetting_row{"GPRS_APN_NAME", TAG_GPRS_APN_NAME, text_element},
    Tsetting_row{"HTTP_HOST", TAG_HTTP_HOST, http_host},
    Tsetting_row{"SNR_LIST", TAG_SNR_LIST, snr_list},
    Tsetting_row{"SECURITY_CONFIG", TAG_SECURITY_CONFIG, security_config},
    Tsetting_row{"STATION_ID", TAG_STATION_ID, station_id},
    Tsetting_row{"PIN_CODE", TAG_PIN_CODE, pin_code},
    Tsetting_row{"SYSCTRL", TAG_SYSCTRL, sysctrl},
    Tsetting_row{"ACQ_INTERVAL0", TAG_ACQ_INTERVAL, number_element},
    Tsetting_row{"ACQ_INTERVAL", TAG_ACQ_INTERVAL, number_element},
    Tsetting_row{"GSM_INTERVAL", TAG_GSM_INTERVAL, number_element},
    Tsetting_row{"GSM_DURATION", TAG_GSM_DURATION, number_element},
    Tsetting_row{"ACQ_INTERVAL1", TAG_ACQ_INTERVAL1, number_element},
    Tsetting_row{"ACQ_STEP", TAG_ACQ_INTERVAL1, number_element},
    Tsetting_row{"GSM_SMS_DURATION", TAG_GSM_SMS_DURATION, number_element},
    Tsetting_row{"GPRS_MAX_DATA_SIZE", TAG_GPRS_MAX_DATA_SIZE, number_element},
    Tsetting_row{"GSM_STEP", TAG_GSM_STEP, number_element},
    Tsetting_row{"SECURITY_KEY_0", TAG_SECURITY_KEY_0, security_key},
    Tsetting_row{"SECURITY_KEY_1", TAG_SECURITY_KEY_1, security_key},
    Tsetting_row{"SECURITY_KEY_2", TAG_SECURITY_KEY_2, security_key},
};

} // namespace

// Returns true when a row matched and its encoder ran; returns false for an element without a name
// or with a name no row holds, and then nothing is written.
bool encode_setting(Teeprom_configurer& image, Txml_node* element) {
    const char* name = element_name(element);
    if (name == nullptr) return false;
    const std::string_view wanted{name};
    // Linear search in table order; the first row with an equal name wins. No name appears twice,
    // so the order does not change the result.
    for (const Tsetting_row& row : setting_rows) {
        if (row.name == wanted) {
            // The row's tag, not the encoder, decides the record: SMS_NUMBER_3 passes
            // TAG_SMS_NUMBER_1 + 2 to the same text_element as SMS_NUMBER_1.
            row.encode(image, element, row.tag);
            return true;
        }
    }
    return false;
}
