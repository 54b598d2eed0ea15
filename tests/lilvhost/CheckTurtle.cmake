# The bundle's Turtle against the LV2 schemas that Debian's lv2-dev installs (sord_validate),
# and the plug-in as lilv reads it (lv2info): no error, no warning.
find_program(SORD_VALIDATE sord_validate REQUIRED)
find_program(LV2INFO lv2info REQUIRED)

# The bundles of the LV2 extensions and the schemas they rest on; not the plug-in bundles beside them.
set(lv2_extensions atom buf-size core data-access dynmanifest event instance-access log midi morph
    options parameters patch port-groups port-props presets resize-port schemas state time ui units
    uri-map urid worker)
set(schema_files)
foreach(extension IN LISTS lv2_extensions)
    file(GLOB files "${LV2_SYSTEM_DIR}/${extension}.lv2/*.ttl")
    list(APPEND schema_files ${files})
endforeach()
if(NOT schema_files)
    message(FATAL_ERROR "no LV2 schemas in ${LV2_SYSTEM_DIR} (apt-get install lv2-dev)")
endif()

file(GLOB bundle_files "${BUNDLE}/*.ttl")
execute_process(COMMAND "${SORD_VALIDATE}" ${schema_files} ${bundle_files}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT "${out}${err}" MATCHES "Found 0 errors")
    message(FATAL_ERROR "sord_validate (exit ${result}): ${out}${err}")
endif()
message(STATUS "sord_validate: ${out}${err}")

# And with lv2_validate, the validator the LV2 project ships, as a packager runs it.
find_program(LV2_VALIDATE lv2_validate REQUIRED)
execute_process(COMMAND "${LV2_VALIDATE}" ${bundle_files} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT "${out}${err}" MATCHES "Found 0 errors")
    message(FATAL_ERROR "lv2_validate (exit ${result}): ${out}${err}")
endif()

get_filename_component(bundle_parent "${BUNDLE}" DIRECTORY)
set(ENV{LV2_PATH} "${bundle_parent}")
execute_process(COMMAND "${LV2INFO}" "${URI}" OUTPUT_VARIABLE info ERROR_VARIABLE err RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "lv2info: exit ${result}: ${err}")
endif()

# What hosts show: the vendor, no empty home page, the version, the units and the names.
foreach(expected "Author: +Studio Quarn" "Default")
    if(NOT info MATCHES "${expected}")
        message(FATAL_ERROR "lv2info does not show '${expected}':\n${info}")
    endif()
endforeach()
file(READ "${BUNDLE}/dsp.ttl" dsp)
file(READ "${BUNDLE}/manifest.ttl" manifest)
# The parameters are control ports, the only kind that every host drives; nothing is required,
# and the map that saving, restoring and the block length need is named as optional.
foreach(expected "doap:revision \"${VERSION}\"" "lv2:minorVersion ${MINOR} ;" "lv2:microVersion ${MICRO} ;" "lv2:symbol \"tone\"" "lv2:symbol \"amount\"" "lv2:symbol \"output\""
                 "lv2:symbol \"bypass\"" "units:unit units:db" "lv2:portProperty lv2:integer , lv2:enumeration"
                 "lv2:portProperty lv2:toggled ;" "rdfs:label \"C#\"" "rdfs:label \"B\"" "rdfs:label \"On\""
                 "lv2:optionalFeature [^;]*urid:map")
    if(NOT dsp MATCHES "${expected}")
        message(FATAL_ERROR "dsp.ttl has no '${expected}'")
    endif()
endforeach()
foreach(unexpected "lv2:Parameter" "patch:writable" "patch:Message" "lv2:requiredFeature")
    if(dsp MATCHES "${unexpected}")
        message(FATAL_ERROR "dsp.ttl still has '${unexpected}'")
    endif()
endforeach()
if(NOT manifest MATCHES "pset:value")
    message(FATAL_ERROR "the presets in manifest.ttl carry no port values")
endif()
foreach(port tone amount output bypass)
    if(NOT info MATCHES "Symbol: +${port}\n")
        message(FATAL_ERROR "lv2info shows no port '${port}':\n${info}")
    endif()
endforeach()
if(dsp MATCHES "foaf:homepage <>" OR dsp MATCHES "foaf:mbox <>")
    message(FATAL_ERROR "dsp.ttl names an empty address")
endif()
