/*
 * Builds a STATION document whose CONFIGURATION page 7 holds STATION_ID n, then compiles it
 * through configuration and returns the compiler's result.
 */
#include "application/snr_programming.h"

#include "framework/xml.h"

int build_snr_configuration(std::uint32_t n, Teeprom_configurer& configuration) {
    myXMLdocument document("STATION");
    Txml_node* page = new_element(document.root(), "CONFIGURATION");
    set_attribute_int(page, "value", 7);
    Txml_node* id = new_element(page, "STATION_ID");
    set_attribute_uint(id, "value", n);
    return configuration.compile_station(document.root(), 0, nullptr, INSTRUCTION_SET_STANDARD);
}
