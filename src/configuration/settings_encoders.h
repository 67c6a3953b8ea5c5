// The encoders of the settings elements of a CONFIGURATION page, and the one table that maps
// element names to them (settings_table.cpp).
#pragma once

#include "configuration/eeprom_configurer.h"
#include "framework/xml.h"

#include <cstdint>
#include <span>

// Runs the encoder of the element's name (compared with case); false for an unknown name.
bool encode_setting(Teeprom_configurer& image, Txml_node* element);

namespace settings {

using Tencoder = void (*)(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);

// A record assembled whole, pushed byte by byte: bytes that do not fit are lost (overflow).
void push_record(Teeprom_configurer& image, std::span<const std::uint8_t> record);

// General settings.
void text_element(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void number_element(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void station_id(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void pin_code(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void security_key(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void sysctrl(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void system_config(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void gsm_config(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void alarm_input(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void acquisition_sequence(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);

// Meter, network and security settings.
void task_configuration(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void snr_text(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void snr_list(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void snr_value_threshold_list(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void m_bus_filter(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void obis_filter(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void radio_config(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void ethernet_ip(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void server_ip(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void gprs_tcp(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void http_host(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);
void security_config(Teeprom_configurer& image, Txml_node* element, std::uint8_t tag);

} // namespace settings
