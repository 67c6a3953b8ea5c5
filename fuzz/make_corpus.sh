#!/usr/bin/env bash
# Rebuilds the seed corpora in fuzz/corpus/<target>/ from the test fixtures and the examples
# (copied, station elements cut out of setup files) and from the simulator's generator
# (fuzz_seed_writer, built in build/). The fuzzers add what they find in build-fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
corpus=fuzz/corpus
data=tests/data

seed() { # seed TARGET FILE...
  local target=$1; shift
  mkdir -p "$corpus/$target"
  for f in "$@"; do cp "$f" "$corpus/$target/$(basename "$f")"; done
}

# Each STATION element of a setup file as a document of its own (the compiler's input).
stations() { # stations TARGET PREFIX FILE
  mkdir -p "$corpus/$1"
  awk -v out="$corpus/$1/$2" '
    /<STATION[ >]/ {
      inside = 1; n++; file = out "_" n ".xml"; print > file
      if (/\/>[ \t]*$/ || /<\/STATION>/) { inside = 0; close(file) }
      next
    }
    inside { print > file; if (/<\/STATION>/) { inside = 0; close(file) } }' "$3"
}

seed calibration_fuzz $data/fluorometry/calibrat.dat
stations configuration_compiler_fuzz example examples/setup.xml
stations configuration_compiler_fuzz compile_errors $data/configuration/compile_errors.xml
stations configuration_compiler_fuzz two_lists $data/setup/two_stations_lists.xml
seed firmware_file_fuzz examples/firmware.xml $data/firmware/*.xml
seed flash_decoder_fuzz $data/measurement/every_kind.bin
seed measurement_reader_fuzz $data/measurement/every_kind.xml $data/measurement/ppb_input.xml
# A measurement file followed by a zero byte and a filter (the reader's second input).
for filter in match positional; do
  { cat $data/measurement/every_kind.xml; printf '\0'; cat $data/measurement/filter_$filter.xml; } \
    > "$corpus/measurement_reader_fuzz/every_kind_filter_$filter"
done
seed custom_filter_fuzz $data/measurement/filter_match.xml $data/measurement/filter_positional.xml
seed setup_file_fuzz examples/setup.xml $data/setup/*.xml
seed xml_fuzz examples/setup.xml examples/firmware.xml $data/measurement/filter_match.xml \
  $data/configuration/compile_errors.xml $data/setup/malformed.xml

cmake --build build --target fuzz_seed_writer >/dev/null
build/bin/fuzz_seed_writer "$corpus"

# Dictionaries of the XML formats: the element and attribute names of the seeds and of the
# readers' sources, as "<NAME" and "name=\"" tokens. The byte formats' dictionaries are written
# by hand (line.dict, calibration_fuzz.dict).
xml_dict() { # xml_dict TARGET SOURCE...
  local target=$1; shift
  {
    cat "$corpus/$target"/* 2>/dev/null | grep -ao '<[A-Za-z_][A-Za-z0-9_]*' | sed 's/^<//'
    if [ $# -gt 0 ]; then grep -ho '"[A-Z][A-Z0-9_]\{2,\}"' "$@" | tr -d '"'; fi
  } | sort -u | sed 's/.*/"<&"/' > "fuzz/$target.dict.tmp"
  {
    cat "$corpus/$target"/* 2>/dev/null | grep -ao '[A-Za-z_][A-Za-z0-9_]*="' | sed 's/="$//'
    if [ $# -gt 0 ]; then grep -ho '"[a-z][a-z0-9_]\{1,\}"' "$@" | tr -d '"'; fi
  } | sort -u | sed 's/.*/"&=\\""/' >> "fuzz/$target.dict.tmp"
  printf '"/>"\n"</"\n"<?xml version=\\"1.0\\"?>"\n"<!--"\n"-->"\n"<![CDATA["\n"&amp;"\n' \
    >> "fuzz/$target.dict.tmp"
  mv "fuzz/$target.dict.tmp" "fuzz/$target.dict"
}
xml_dict configuration_compiler_fuzz src/configuration/*.cpp
xml_dict setup_file_fuzz src/application/setup.cpp src/configuration/*.cpp
xml_dict firmware_file_fuzz src/firmware/firmware_file.cpp
xml_dict measurement_reader_fuzz src/measurement/xml_parser.cpp src/measurement/result_table.cpp
xml_dict custom_filter_fuzz src/measurement/result_table.cpp
xml_dict xml_fuzz
